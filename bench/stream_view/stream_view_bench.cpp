// A 32 KB answer streamed into the real conversation view, offscreen on the software
// scene graph, as fast as the pieces can be taken: the cost of each piece (parse, block
// model update, layout and render of the frame) with the block model reusing rows and
// with it rebuilding every row, and the worst frame of moving the finished answer into the
// history. Then the resident memory of a conversation of 50 such answers and after
// clearing it.
#include "core/AppState.h"
#include "platform/MemoryRelease.h"
#include "render/AnswerBlockModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kAnswerBytes = 32 * 1024;
constexpr qsizetype kPieceLength = 24; // a few tokens, as one network read brings them
constexpr int kAnswersInConversation = 50;
// Frames watched after an answer has finished: the hand-over and what it sets off.
constexpr int kFramesAfterFinish = 10;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double residentMegabytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
               ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : 0;
}

// The answer fixtures, one after another, until the text is 32 KB.
QString longAnswer()
{
    QString sample;
    for (const char *path :
         {MERROW_VIEW_ANSWERS_DIR "/every-block.md", MERROW_RENDER_ANSWERS_DIR "/viva.md",
          MERROW_RENDER_ANSWERS_DIR "/coding.md", MERROW_RENDER_ANSWERS_DIR "/maths.md"}) {
        QFile file(QString::fromUtf8(path));
        if (file.open(QIODevice::ReadOnly)) sample += QString::fromUtf8(file.readAll()) + u"\n\n"_s;
    }
    QString answer;
    while (!sample.isEmpty() && answer.toUtf8().size() < kAnswerBytes)
        answer += sample;
    return answer;
}

// The conversation view in an offscreen window on a fresh settings folder.
class StreamViewFixture {
public:
    StreamViewFixture()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_engine.addImportPath(u"qrc:/"_s);
        m_state = AppState::shared();
    }

    void show()
    {
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setSource(QUrl(u"qrc:/MerrowAI/AIResponseStreamView.qml"_s));
        m_view->resize(456, 520);
        m_view->show();
        QObject::connect(m_view.get(), &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        nextFrame();
    }

    AppState &state() { return *m_state; }

    // Turns the event loop until the window has drawn a new frame. Objects deleted later
    // go too, as the application's own event loop lets them.
    void nextFrame()
    {
        const int target = m_frames + 1;
        m_view->update();
        while (m_frames < target)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The main thread's processor time for each piece, until its frame is drawn. Waiting
    // for the window's update timer costs nothing and is not counted.
    std::vector<double> streamAnswer(const QString &answer)
    {
        std::vector<double> costs;
        costs.reserve(size_t(answer.size() / kPieceLength + 1));
        m_state->startStream();
        for (qsizetype at = 0; at < answer.size(); at += kPieceLength) {
            const double start = threadCpuSeconds();
            m_state->appendStreamChunk(answer.mid(at, kPieceLength));
            nextFrame();
            costs.push_back(threadCpuSeconds() - start);
        }
        // The answer moves into the history; what its views do after it settles over the
        // next frames.
        m_lastFinishCost = 0;
        for (int frame = 0; frame < kFramesAfterFinish; ++frame) {
            const double start = threadCpuSeconds();
            if (frame == 0) m_state->finishStream();
            nextFrame();
            m_lastFinishCost = std::max(m_lastFinishCost, threadCpuSeconds() - start);
        }
        return costs;
    }
    // The worst frame of moving the last streamed answer into the history.
    double lastFinishCost() const { return m_lastFinishCost; }

    // Lets the application run for a second, long enough for the views that went to be
    // deleted, and for a cleared conversation to give back what its views took.
    void settle()
    {
        if (!m_view) return;
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1000)
            nextFrame();
    }

    void clear()
    {
        m_state->clearAll();
        settle();
    }

    // What the script engine and the allocator hold for garbage given back, so that
    // what is left is what the conversation keeps.
    void collect()
    {
        m_engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MemoryRelease::releaseFreedMemory();
    }

    void addAnswer(const QString &question, const QString &answer)
    {
        m_state->appendMessage(ChatMessage(u"user"_s, question));
        m_state->startStream();
        const qsizetype piece = answer.size() / 8 + 1;
        for (qsizetype at = 0; at < answer.size(); at += piece)
            m_state->appendStreamChunk(answer.mid(at, piece));
        m_state->finishStream();
        nextFrame();
    }

private:
    QTemporaryDir m_config;
    QQmlEngine m_engine;
    AppState *m_state = nullptr;
    std::unique_ptr<QQuickView> m_view;
    int m_frames = 0;
    double m_lastFinishCost = 0;
};

StreamViewFixture *g_fixture = nullptr;

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[rank];
}

void streamPieces(benchmark::State &state, bool reuse)
{
    const QString answer = longAnswer();
    std::vector<double> all;
    double worstFinish = 0;
    for (auto _ : state) {
        AnswerBlockModel::setReusesBlocksByDefault(reuse);
        g_fixture->clear();
        g_fixture->show(); // a fresh view, so its models take the reuse setting
        const std::vector<double> costs = g_fixture->streamAnswer(answer);
        double total = 0;
        for (double c : costs)
            total += c;
        state.SetIterationTime(total);
        all.insert(all.end(), costs.begin(), costs.end());
        worstFinish = std::max(worstFinish, g_fixture->lastFinishCost());
    }
    AnswerBlockModel::setReusesBlocksByDefault(true);
    state.counters["pieces"] = double(all.size()) / double(state.iterations());
    state.counters["median_ms"] = percentile(all, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(all, 0.99) * 1e3;
    state.counters["max_ms"] = percentile(all, 1.0) * 1e3;
    state.counters["finish_worst_frame_ms"] = worstFinish * 1e3;
}

void BM_StreamWithReuse(benchmark::State &state)
{
    streamPieces(state, true);
}
void BM_StreamWithoutReuse(benchmark::State &state)
{
    streamPieces(state, false);
}
BENCHMARK(BM_StreamWithReuse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamWithoutReuse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory at the start (cold, and warm: after one answer was shown and cleared,
// so that every view type is loaded), with 50 long answers in one conversation (right
// after the last, then settled, then with the garbage collected: what is left is what the
// conversation keeps), and after clearing it.
void BM_ConversationMemory(benchmark::State &state)
{
    const QString answer = longAnswer();
    double cold = 0, warm = 0, unsettled = 0, full = 0, collected = 0, cleared = 0;
    for (auto _ : state) {
        g_fixture->clear();
        g_fixture->show();
        cold = residentMegabytes();
        g_fixture->addAnswer(u"Warm-up"_s, answer);
        g_fixture->clear();
        warm = residentMegabytes();
        for (int i = 0; i < kAnswersInConversation; ++i)
            g_fixture->addAnswer(u"Question %1"_s.arg(i), answer);
        unsettled = residentMegabytes();
        g_fixture->settle();
        full = residentMegabytes();
        g_fixture->collect();
        collected = residentMegabytes();
        g_fixture->clear();
        cleared = residentMegabytes();
    }
    state.counters["cold_start_MB"] = cold;
    state.counters["warm_start_MB"] = warm;
    state.counters["50_answers_unsettled_MB"] = unsettled;
    state.counters["50_answers_MB"] = full;
    state.counters["collected_MB"] = collected;
    state.counters["MB_per_answer"] = (full - warm) / kAnswersInConversation;
    state.counters["cleared_MB"] = cleared;
    state.counters["cleared_vs_warm"] = warm > 0 ? cleared / warm : 0;
}
BENCHMARK(BM_ConversationMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    StreamViewFixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
