// The answer renderer on realistic answers of 2, 8 and 32 KB: one full pass, and a whole
// streamed answer re-rendered at every piece. md4c rendering the same text to HTML is the
// reference. Then the styling of 32 KB made of one inline construct repeated, against
// 32 KB of plain prose.
#include "AnswerRenderPass.h"
#include "RepeatedConstructs.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <random>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Reads a sample as UTF-8. A sample that cannot be opened ends the process, so no benchmark runs
// on a shortened text.
QString readAnswer(const QString &name)
{
    QFile file(QStringLiteral(MERROW_BENCH_ANSWERS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// UTF-8 bytes that one UTF-16 code unit accounts for, so answerOfSize can keep a running total
// without converting: 'é' (U+00E9) counts 2, '€' (U+20AC) counts 3.
qsizetype utf8Length(QChar c)
{
    if (c.unicode() < 0x80) return 1;
    if (c.unicode() < 0x800 || c.isSurrogate()) return 2; // a surrogate pair is four bytes
    return 3;
}

// The sample answers one after another, cut at the last blank line outside a fence that
// keeps the text within `size` UTF-8 bytes.
QString answerOfSize(qsizetype size)
{
    const QString samples = readAnswer(u"viva.md"_s) + u"\n\n"_s + readAnswer(u"coding.md"_s) +
                            u"\n\n"_s + readAnswer(u"maths.md"_s) + u"\n\n"_s;
    QString text;
    // This counts code units while the limit is in bytes. UTF-8 needs at least one byte per code
    // unit, so the text is long enough for the scan below to reach the limit.
    while (text.size() < size)
        text += samples;
    const QStringView all(text);
    qsizetype cut = 0;
    qsizetype bytes = 0;
    bool insideFence = false;
    for (qsizetype i = 0; i < all.size() && bytes <= size; ++i) {
        bytes += utf8Length(all[i]);
        if (all.sliced(i).startsWith(u"```")) insideFence = !insideFence;
        // The size is tested again because this newline may itself have passed the limit. The cut
        // falls after both newlines; with no blank line that fits it stays 0 and the answer is
        // empty.
        if (!insideFence && i >= 1 && all[i] == u'\n' && all[i - 1] == u'\n' && bytes <= size)
            cut = i + 1;
    }
    return text.first(cut);
}

// Builds each size once and shares it between benchmarks. The reference points into the hash, so
// don't hold it across a call with a new size: the insertion may move the entries.
const QString &answer(qsizetype size)
{
    static QHash<qsizetype, QString> answers;
    auto found = answers.find(size);
    if (found == answers.end()) found = answers.insert(size, answerOfSize(size));
    return *found;
}

// Prefix lengths of an answer streamed in pieces of 8 to 40 characters.
QList<qsizetype> streamedPrefixLengths(qsizetype total)
{
    // The fixed seed gives the same pieces in each run, and the same ones to both streaming
    // benchmarks for a given length.
    std::mt19937 random(8040);
    std::uniform_int_distribution<qsizetype> pieceLength(8, 40);
    QList<qsizetype> lengths;
    for (qsizetype length = 0; length < total;) {
        // The last piece is clipped, so the final prefix is the whole answer.
        length = std::min(total, length + pieceLength(random));
        lengths.append(length);
    }
    return lengths;
}

// md4c hands its HTML over in fragments; `output` is the string that md4cHtml passed as user data.
void appendHtml(const MD_CHAR *text, MD_SIZE size, void *output)
{
    static_cast<std::string *>(output)->append(text, size);
}

std::string md4cHtml(const QByteArray &markdown)
{
    std::string html;
    md_html(markdown.constData(), MD_SIZE(markdown.size()), appendHtml, &html,
            MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS, 0);
    return html;
}

void setCounters(benchmark::State &state, qsizetype bytes, qsizetype pieces = 0)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["answer_bytes"] = double(bytes);
    // The rate is pieces times iterations over time, then inverted to seconds per piece: 100
    // pieces in 10 iterations taking 2 s give 500 per second, shown as 0.002 s.
    if (pieces > 0) {
        state.counters["pieces"] = double(pieces);
        state.counters["per_piece"] =
            benchmark::Counter(double(pieces), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
    }
}

void renderPass(benchmark::State &state)
{
    const QString &text = answer(state.range(0));
    const TextRunAppearance look = sampleAppearance();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderAnswerPass(text, look));
    setCounters(state, text.toUtf8().size());
}

void md4cPass(benchmark::State &state)
{
    // Converted before the loop, so that only md4c's own work is timed.
    const QByteArray markdown = answer(state.range(0)).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(md4cHtml(markdown));
    setCounters(state, markdown.size());
}

// Each piece renders the whole prefix again, so the work grows roughly with the square of the
// length: 32,000 characters at about 24 a piece are some 1,300 passes.
void streamedAnswer(benchmark::State &state)
{
    const QString &text = answer(state.range(0));
    const TextRunAppearance look = sampleAppearance();
    const QList<qsizetype> lengths = streamedPrefixLengths(text.size());
    for (auto _ : state) {
        for (qsizetype length : lengths)
            benchmark::DoNotOptimize(renderAnswerPass(text.first(length), look));
    }
    setCounters(state, text.toUtf8().size(), lengths.size());
}

void md4cStreamedAnswer(benchmark::State &state)
{
    const QString &text = answer(state.range(0));
    const QList<qsizetype> lengths = streamedPrefixLengths(text.size());
    QList<QByteArray> prefixes;
    for (qsizetype length : lengths)
        prefixes.append(text.first(length).toUtf8());
    for (auto _ : state) {
        for (const QByteArray &prefix : prefixes)
            benchmark::DoNotOptimize(md4cHtml(prefix));
    }
    setCounters(state, text.toUtf8().size(), lengths.size());
}

void styledRepeatedConstruct(benchmark::State &state, const RepeatedConstruct &construct)
{
    const QString text = repeatedText(construct, 32 << 10);
    const StyledTextMarkup markup(sampleAppearance());
    // The math conversion is inside the loop and counts towards the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(markup.formattedText(convertInlineMath(text)));
    setCounters(state, text.toUtf8().size());
}

} // namespace

BENCHMARK(renderPass)->Arg(2 << 10)->Arg(8 << 10)->Arg(32 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(md4cPass)->Arg(2 << 10)->Arg(8 << 10)->Arg(32 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(streamedAnswer)->Arg(2 << 10)->Arg(8 << 10)->Arg(32 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(md4cStreamedAnswer)
    ->Arg(2 << 10)
    ->Arg(8 << 10)
    ->Arg(32 << 10)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The names come from the list, so these are registered at run time, which has to happen
    // before the benchmarks are run.
    for (const RepeatedConstruct &construct : repeatedConstructs()) {
        benchmark::RegisterBenchmark(
            (std::string("styledRepeatedConstruct/") + construct.name).c_str(),
            styledRepeatedConstruct, construct)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
