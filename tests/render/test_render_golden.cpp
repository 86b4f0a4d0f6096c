// Everything the render pass draws, compared with outputs recorded earlier, so that a rewrite
// of any rendering step shows up as a changed character. MERROW_UPDATE_GOLDEN=1 records them
// anew.
#include "AnswerRenderPass.h"
#include "RepeatedConstructs.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The repeated constructs at this size keep the recorded files small.
constexpr qsizetype generatedSize = 3000;

// An unreadable input ends the whole program instead of failing one row, because the tables are
// built with it and a skipped file would silently shrink the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// As the fuzzer reads its inputs: the first byte picks UTF-8 or raw UTF-16.
QString fuzzInputText(const QByteArray &data)
{
    // An empty input has no first byte to choose the encoding, and both sliced(1) and data[0] need
    // one.
    if (data.isEmpty()) return {};
    const QByteArray rest = data.sliced(1);
    // An odd first byte selects UTF-16 in the byte order of the machine. The halved size drops a
    // trailing odd byte: five bytes give two characters. QString copies the data, so it may
    // outlive rest.
    if (data[0] & 1) return QString(reinterpret_cast<const QChar *>(rest.data()), rest.size() / 2);
    return QString::fromUtf8(rest);
}

QString flag(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

// The block's own fields that are drawn without going through a rendering function.
QString blockHeader(const MarkdownBlock &block)
{
    // A kind without a branch below is recorded by its name alone. Any change to this format
    // changes the recorded files as well.
    QString header = u"== "_s + blockKindName(block);
    if (const auto *b = std::get_if<MarkdownBlocks::Heading>(&block)) {
        header += u" level "_s + QString::number(b->level);
    } else if (const auto *b = std::get_if<MarkdownBlocks::BulletList>(&block)) {
        // The two flags stand side by side, so 10 means numbered but not a sub-item.
        for (const VivaListItem &item : b->items)
            header +=
                u" ["_s + item.marker + u' ' + flag(item.isNumbered) + flag(item.isSubItem) + u']';
    } else if (const auto *b = std::get_if<MarkdownBlocks::Code>(&block)) {
        header += u" lang "_s + b->lang;
    } else if (const auto *b = std::get_if<MarkdownBlocks::Diagram>(&block)) {
        header += u" lang "_s + b->lang;
    } else if (const auto *b = std::get_if<MarkdownBlocks::Table>(&block)) {
        header += u" columns "_s + QString::number(b->headers.size());
        // Rows are recorded by their own cell counts, so a row shorter or longer than the header
        // shows up: three headers with rows of three and two cells give "columns 3 3 2".
        for (const QStringList &row : b->rows)
            header += u' ' + QString::number(row.size());
    }
    return header + u'\n';
}

// Builds the text that is compared: one header per block, followed by a line start of two dashes
// for each string drawn for it, and finally the whole text styled in one go.
QString renderedRecord(const QString &text)
{
    const TextRunAppearance look = sampleAppearance();
    QString record;
    // Blocks are told apart by address, so one that draws several strings gets a single header.
    // This needs successive blocks to have different addresses while the pass runs.
    const MarkdownBlock *current = nullptr;
    renderAnswerPass(text, look, [&](const MarkdownBlock &block, const QString &drawn) {
        if (&block != current) record += blockHeader(block);
        current = &block;
        record += u"-- "_s + drawn + u'\n';
    });
    // The whole text styled at once also crosses the line breaks the blocks split at.
    record += u"== whole text\n-- "_s + formattedTextMarkup(text, look) + u'\n';
    return record;
}

QString goldenPath(const QString &name)
{
    return QStringLiteral(MERROW_TEST_GOLDEN_DIR "/") + name + u".out"_s;
}

} // namespace

class TestRenderGolden : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsAsRecorded_data();
    void drawsAsRecorded();
};

// Row names double as the names of the recorded files. The prefixes keep an answer and a corpus
// file of the same name apart, and renaming an input or a construct means its recording must be
// renamed or made anew.
void TestRenderGolden::drawsAsRecorded_data()
{
    QTest::addColumn<QString>("text");
    const QDir answers(QStringLiteral(MERROW_TEST_ANSWERS_DIR));
    // Sorting by name keeps the order of rows the same on every file system.
    for (const QString &name : answers.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(u"answer-"_s + name))
            << QString::fromUtf8(readFile(answers.filePath(name)));
    const QDir corpus(QStringLiteral(MERROW_TEST_FUZZ_CORPUS_DIR));
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(u"corpus-"_s + name))
            << fuzzInputText(readFile(corpus.filePath(name)));
    for (const RepeatedConstruct &construct : repeatedConstructs())
        QTest::newRow(qPrintable(u"repeated-"_s + QLatin1StringView(construct.name)))
            << repeatedText(construct, generatedSize);
}

void TestRenderGolden::drawsAsRecorded()
{
    QFETCH(QString, text);
    const QString path = goldenPath(QString::fromLatin1(QTest::currentDataTag()));
    const QByteArray actual = renderedRecord(text).toUtf8();
    // In this mode the row writes its output and passes without comparing anything, so the new
    // files have to be looked over as a change.
    if (qEnvironmentVariableIntValue("MERROW_UPDATE_GOLDEN") == 1) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual);
        return;
    }
    QFile golden(path);
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray expected = golden.readAll();
    // The bytes must match exactly. The work below only serves the failure message.
    if (actual == expected) return;
    const QList<QByteArray> actualLines = actual.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    qsizetype line = 0;
    // The loop stops at the first difference or at the end of the shorter output. In the latter
    // case value(line) yields an empty line for the side that has run out.
    while (line < actualLines.size() && line < expectedLines.size() &&
           actualLines[line] == expectedLines[line])
        ++line;
    // The limit counts UTF-8 bytes, and first() must not be asked for more than the line holds,
    // hence the std::min calls.
    constexpr qsizetype shown = 300;
    // All three arguments go into one arg call, so a percent sign in the rendered text is not
    // taken for a placeholder. Lines are numbered from one.
    QFAIL(qPrintable(u"line %1 differs\n   actual: %2\n expected: %3"_s.arg(
        QString::number(line + 1),
        QString::fromUtf8(
            actualLines.value(line).first(std::min(shown, actualLines.value(line).size()))),
        QString::fromUtf8(
            expectedLines.value(line).first(std::min(shown, expectedLines.value(line).size()))))));
}

QTEST_GUILESS_MAIN(TestRenderGolden)
#include "test_render_golden.moc"
