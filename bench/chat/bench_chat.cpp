// Time to the first piece and pieces per second of a streamed answer, from the
// desktop client's request to AppState, through merrow-server and straight from
// the fake provider, in the same run.
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "RunningServer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPieces = 4000;

// The provider is declared before the server, so it exists when its address goes into the server's
// options and is destroyed after the server that points at it.
struct Loopback {
    FakeUpstream upstream;
    std::unique_ptr<RunningServer> server;

    Loopback()
    {
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = upstream.baseUrl();
        server = std::make_unique<RunningServer>(options);
    }
    std::string base(bool proxied) const { return proxied ? server->baseUrl() : upstream.origin(); }
};

// Built on first use and shared by both benchmarks, so each one sets its own answer on the
// provider before asking.
Loopback &loopback()
{
    static Loopback instance;
    return instance;
}

// One answer: when its first piece and its end reached the store.
struct Timing {
    Clock::duration firstPiece{};
    Clock::duration firstToEnd{};
    int pieces = 0;
};

// Asks one question and runs the event loop until its future finishes, while a listener on the
// store counts pieces and notes when the first came. If none comes, the durations and the count
// stay zero, and the callers' checks on the count report an error.
Timing answerOnce(DesktopUnderTest &desktop)
{
    Timing timing;
    std::optional<Clock::time_point> first;
    const auto connection =
        QObject::connect(&desktop.state, &AppState::currentStreamingResponseChanged, [&] {
            // A change outside streaming, or one that leaves the text empty, is not a piece.
            if (!desktop.state.isStreaming() || desktop.state.currentStreamingResponse().isEmpty())
                return;
            ++timing.pieces;
            if (!first) first = Clock::now();
        });
    const Clock::time_point asked = Clock::now();
    const QFuture<void> future =
        desktop.chat.askStreaming(u"Hi"_s, std::nullopt, u"bench-model"_s, u"Be brief."_s, {});
    // Sleeps until the next event instead of spinning, so the wait itself takes no processor time
    // from the other side.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Clock::time_point ended = Clock::now();
    // The listener refers to locals of this call, so it has to go before the return; going before
    // the clearing also keeps that change out of the count.
    QObject::disconnect(connection);
    if (first) {
        timing.firstPiece = *first - asked;
        timing.firstToEnd = ended - *first;
    }
    desktop.state.clearAllLocalOnly();
    return timing;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void BM_TimeToFirstPiece(benchmark::State &state)
{
    const bool proxied = state.range(0) != 0;
    loopback().upstream.setAnswer(FakeAnswer::streamOf({"Hello"}));
    DesktopUnderTest desktop(loopback().base(proxied));
    answerOnce(desktop); // opens the keep-alive connection, as a running app has
    for (auto _ : state) {
        const Timing timing = answerOnce(desktop);
        if (timing.pieces != 1) state.SkipWithError("the answer did not arrive");
        state.SetIterationTime(seconds(timing.firstPiece));
    }
    state.SetLabel(proxied ? "through merrow-server" : "provider read directly");
}

void BM_PiecesPerSecond(benchmark::State &state)
{
    const bool proxied = state.range(0) != 0;
    std::vector<std::string> pieces;
    // The digit cycles through 0 to 9, so i = 37 gives "tok7 ".
    for (int i = 0; i < kPieces; ++i)
        pieces.push_back("tok" + std::to_string(i % 10) + ' ');
    loopback().upstream.setAnswer(FakeAnswer::streamOf(pieces));
    DesktopUnderTest desktop(loopback().base(proxied));
    answerOnce(desktop);
    double totalPieces = 0;
    for (auto _ : state) {
        const Timing timing = answerOnce(desktop);
        if (timing.pieces != kPieces) state.SkipWithError("pieces were lost");
        totalPieces += timing.pieces;
        state.SetIterationTime(seconds(timing.firstToEnd));
    }
    // The total is divided by the summed manual time: two answers of 4000 pieces at 0.02 s each
    // give 8000 / 0.04 = 200,000 a second.
    state.counters["pieces_per_s"] = benchmark::Counter(totalPieces, benchmark::Counter::kIsRate);
    state.SetLabel(proxied ? "through merrow-server" : "provider read directly");
}

} // namespace

// Argument 0 reads the provider directly, 1 goes through the server.
BENCHMARK(BM_TimeToFirstPiece)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PiecesPerSecond)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
