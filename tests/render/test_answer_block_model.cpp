/*
 * Feeds Markdown texts to AnswerBlockModel and checks the rows that result and the change signals
 * sent on the way. One test streams whole answers into two models, one reusing blocks and one
 * rebuilding them, and compares their rows after every piece. The others set a text, attach a
 * ChangeLog and set a longer or different text, so that the spies show how small the update was.
 * The last test looks at the fields themselves, with inline math already turned into plain
 * characters.
 */
#include "render/AnswerBlockModel.h"
#include "render/MarkdownBlockParser.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString answer(const QString &name)
{
    QFile file(QStringLiteral(MERROW_TEST_ANSWERS_DIR "/") + name);
    // An unreadable file gives an empty text, which the data function rejects.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// What the views draw: every row's kind and fields.
QVariantList rows(const AnswerBlockModel &model)
{
    QVariantList list;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        // The outer QVariant keeps the pair as one element; a bare QVariantList would be appended
        // as two separate entries.
        list.append(QVariant(QVariantList{index.data(AnswerBlockModel::KindRole),
                                          index.data(AnswerBlockModel::BlockRole)}));
    }
    return list;
}

// The model's change notifications of one update.
struct ChangeLog {
    // Counting starts at construction, so a log made after the first setMarkdown() leaves that
    // update out.
    explicit ChangeLog(AnswerBlockModel &model)
        : resets(&model, &QAbstractItemModel::modelReset),
          inserts(&model, &QAbstractItemModel::rowsInserted),
          removes(&model, &QAbstractItemModel::rowsRemoved),
          changes(&model, &QAbstractItemModel::dataChanged)
    {
    }
    QSignalSpy resets, inserts, removes, changes;
};

} // namespace

class TestAnswerBlockModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamedRowsDoNotDependOnReuse_data();
    void streamedRowsDoNotDependOnReuse();
    void growingLastBlockIsOneDataChange();
    void newBlockIsAppended();
    void changedKindReplacesTheRowsFromThere();
    void withoutReuseEveryTextResets();
    void fieldsAreReadyToDraw();
};

void TestAnswerBlockModel::streamedRowsDoNotDependOnReuse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceLength");
    for (const QString &name : {u"viva.md"_s, u"coding.md"_s, u"maths.md"_s}) {
        const QString text = answer(name);
        QVERIFY(!text.isEmpty());
        for (int length : {1, 7, 61})
            QTest::addRow("%s in pieces of %d", qPrintable(name), length) << text << length;
    }
}

// Both models see the same growing text; after every piece their rows are equal, and
// equal to the fields of a fresh parse.
void TestAnswerBlockModel::streamedRowsDoNotDependOnReuse()
{
    QFETCH(QString, text);
    QFETCH(int, pieceLength);
    AnswerBlockModel reusing;
    AnswerBlockModel rebuilding;
    rebuilding.setReusesBlocks(false);
    // The end is tested at the bottom so that the full text is the last step: 10 characters in
    // pieces of 7 give prefixes of 7 and then, since left() stops at the end of the text, 10.
    for (qsizetype end = pieceLength;; end += pieceLength) {
        const QString prefix = text.left(end);
        reusing.setMarkdown(prefix);
        rebuilding.setMarkdown(prefix);
        const QVariantList expected = rows(rebuilding);
        QCOMPARE(rows(reusing), expected);
        QCOMPARE(expected.size(), parseMarkdownBlocks(prefix).size());
        if (end >= text.size()) break;
    }
}

// The callout in row 0 is the same before and after and the paragraph in row 1 grows, so a single
// dataChanged with 1 as both its first and last row covers the update.
void TestAnswerBlockModel::growingLastBlockIsOneDataChange()
{
    AnswerBlockModel model;
    model.setMarkdown(u"> **Direct Answer:** yes\n\nThe first para"_s);
    QCOMPARE(model.rowCount(), 2);
    ChangeLog log(model);
    model.setMarkdown(u"> **Direct Answer:** yes\n\nThe first paragraph grows"_s);
    QCOMPARE(log.resets.count(), 0);
    QCOMPARE(log.inserts.count(), 0);
    QCOMPARE(log.removes.count(), 0);
    QCOMPARE(log.changes.count(), 1);
    QCOMPARE(log.changes.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(log.changes.first().at(1).toModelIndex().row(), 1);
}

void TestAnswerBlockModel::newBlockIsAppended()
{
    AnswerBlockModel model;
    model.setMarkdown(u"## Heading\nText"_s);
    ChangeLog log(model);
    model.setMarkdown(u"## Heading\nText\n---\n"_s);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(log.resets.count(), 0);
    QCOMPARE(log.removes.count(), 0);
    QCOMPARE(log.changes.count(), 0); // "Text" is unchanged
    QCOMPARE(log.inserts.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; argument 0 is the parent.
    QCOMPARE(log.inserts.first().at(1).toInt(), 2);
    QCOMPARE(log.inserts.first().at(2).toInt(), 2);
}

// "Intro\n$$x^2" is one paragraph; the closing "$$" splits it into text and math.
void TestAnswerBlockModel::changedKindReplacesTheRowsFromThere()
{
    AnswerBlockModel model;
    model.setMarkdown(u"# Title\nIntro\n$$x^2"_s);
    QCOMPARE(model.rowCount(), 2);
    ChangeLog log(model);
    model.setMarkdown(u"# Title\nIntro\n$$x^2$$"_s);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(log.changes.count(), 1); // the paragraph lost its math
    QCOMPARE(log.inserts.count(), 1); // the math block
    QCOMPARE(log.removes.count(), 0);
    QCOMPARE(model.index(2).data(AnswerBlockModel::KindRole).toString(), u"math"_s);

    // The last row turns from text into a table: it is removed and inserted anew.
    model.setMarkdown(u"# Title\n| a | b |"_s);
    // The header line alone is a paragraph; the separator line below it makes both a table, still
    // in row 1. The log from above keeps counting, so the check for no resets covers these updates
    // too.
    model.setMarkdown(u"# Title\n| a | b |\n|---|---|"_s);
    QCOMPARE(model.index(1).data(AnswerBlockModel::KindRole).toString(), u"table"_s);
    QCOMPARE(log.resets.count(), 0);
}

// With reuse off, even the growth from "a" to "ab" and the change to an empty text are resets, one
// for each call, and no dataChanged is sent.
void TestAnswerBlockModel::withoutReuseEveryTextResets()
{
    AnswerBlockModel model;
    model.setReusesBlocks(false);
    ChangeLog log(model);
    model.setMarkdown(u"a"_s);
    model.setMarkdown(u"ab"_s);
    model.setMarkdown(QString());
    QCOMPARE(log.resets.count(), 3);
    QCOMPARE(log.changes.count(), 0);
    QCOMPARE(model.rowCount(), 0);
}

void TestAnswerBlockModel::fieldsAreReadyToDraw()
{
    AnswerBlockModel model;
    // The text gives one row each for paragraph, list, table and display math. Four backslashes in
    // the C++ literal are the two that break a matrix row in LaTeX.
    model.setMarkdown(u"Area $\\pi r^2$\n- item $x_1$\n| h $\\alpha$ | b |\n|---|---|\n| 1 |\n"
                      "$$A = \\begin{pmatrix}a&b\\\\c&d\\end{pmatrix} \\cdot x$$"_s);
    QCOMPARE(model.rowCount(), 4);
    const auto fields = [&](int row) {
        return model.index(row).data(AnswerBlockModel::BlockRole).toMap();
    };
    QCOMPARE(fields(0).value(u"text"_s).toString(), u"Area π r²"_s);
    QCOMPARE(fields(1).value(u"items"_s).toList().first().toMap().value(u"text"_s).toString(),
             u"item x₁"_s);
    const QVariantMap table = fields(2);
    QCOMPARE(table.value(u"headers"_s).toStringList(), QStringList({u"h α"_s, u"b"_s}));
    QCOMPARE(table.value(u"columnCount"_s).toInt(), 2);
    // The row keeps its single cell although columnCount is 2, so a view cannot count on a cell
    // for each column.
    QCOMPARE(table.value(u"rows"_s).toList().first().toStringList(), QStringList({u"1"_s}));
    const QVariantList tokens = fields(3).value(u"tokens"_s).toList();
    // The matrix splits the formula into three tokens: the text before it, the matrix and the text
    // after it.
    QCOMPARE(tokens.size(), 3);
    QCOMPARE(tokens.at(0).toMap().value(u"text"_s).toString(), u"A ="_s);
    QCOMPARE(tokens.at(1).toMap().value(u"matrixKind"_s).toString(), u"pmatrix"_s);
    QCOMPARE(tokens.at(2).toMap().value(u"text"_s).toString(), u"· x"_s);
}

QTEST_GUILESS_MAIN(TestAnswerBlockModel)
#include "test_answer_block_model.moc"
