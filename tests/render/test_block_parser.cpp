/*
 * Pins down how parseMarkdownBlocks() cuts a Markdown answer into typed blocks. Three table-driven
 * tests hold an input next to its expected blocks and compare both as JSON text through
 * describe(): worked examples, rules for single lines, and lengths counted in characters as a
 * reader sees them. The fourth test parses every prefix of an answer and checks that blocks before
 * the last two no longer change. That property matters to code that keeps earlier blocks while an
 * answer is still streaming in.
 */
#include "render/MarkdownBlockParser.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace MarkdownBlocks;
using Blocks = QList<MarkdownBlock>;

namespace {

// Blocks as compact JSON, so that a failure shows every field of every block.
QString describe(const Blocks &blocks)
{
    QStringList parts;
    for (const MarkdownBlock &block : blocks)
        parts.append(
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(blockToVariantMap(block)))
                                  .toJson(QJsonDocument::Compact)));
    return parts.join(u'\n');
}

// The two markers differ by level: "▸" for a top item and "◦" for a sub-item. The parser must
// produce these same characters, whichever of "-", "*" or "•" the input used.
VivaListItem bullet(const QString &text, bool isSubItem = false)
{
    return {isSubItem ? u"◦"_s : u"▸"_s, false, isSubItem, text};
}

// The marker is the number alone: "1." and "2)" in the input are expected as "1" and "2".
VivaListItem numbered(const QString &marker, const QString &text, bool isSubItem = false)
{
    return {marker, true, isSubItem, text};
}

QString answer(const QString &name)
{
    QFile file(QStringLiteral(MERROW_TEST_ANSWERS_DIR "/") + name);
    // Aborting matters here, because an empty text would skip the loop of the streaming test and
    // pass without checking anything.
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read answer %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// The count of equal blocks from the start; when one list is a prefix of the other, it is the
// length of the shorter one.
qsizetype commonPrefixLength(const Blocks &a, const Blocks &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

class TestBlockParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesWorkedExamples_data();
    void parsesWorkedExamples();
    void appliesLineRules_data();
    void appliesLineRules();
    void countsUserPerceivedCharacters_data();
    void countsUserPerceivedCharacters();
    void growingAnswerChangesOnlyAtItsEnd_data();
    void growingAnswerChangesOnlyAtItsEnd();
};

void TestBlockParser::parsesWorkedExamples_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Blocks>("expected");

    QTest::newRow("fenced code") << u"```shell\nprint 1\n```"_s
                                 << Blocks{Code{u"shell"_s, u"print 1"_s}};
    // A fence without a language is labelled "code", and box drawing in it does not make it a
    // diagram; that takes the "text" tag of the next case or a diagram language.
    QTest::newRow("box drawing without a language is code")
        << u"```\n[Client] ──▶ [Server]\n```"_s
        << Blocks{Code{u"code"_s, u"[Client] ──▶ [Server]"_s}};
    QTest::newRow("text fence with box drawing is a diagram")
        << u"```text\n┌─ box\n```"_s << Blocks{Diagram{u"text"_s, u"┌─ box"_s}};
    QTest::newRow("text fence without box drawing is code")
        << u"```text\nplain words\n```"_s << Blocks{Code{u"text"_s, u"plain words"_s}};
    QTest::newRow("diagram language in any case, kept as written")
        << u"```FLOW\nA -> B\n```"_s << Blocks{Diagram{u"FLOW"_s, u"A -> B"_s}};
    // An unclosed fence is a block at once. Without a line break yet, everything after the
    // backticks counts as the language and the code is empty.
    QTest::newRow("open fence while streaming")
        << u"Intro\n```pyth"_s << Blocks{Text{u"Intro"_s}, Code{u"pyth"_s, QString()}};
    QTest::newRow("one-line fence is all language")
        << u"```shell print 1```"_s << Blocks{Code{u"shell print 1"_s, QString()}};
    QTest::newRow("leading spaces of the first code line stay")
        << u"```\n    indented\n  x\n```"_s << Blocks{Code{u"code"_s, u"    indented\n  x"_s}};
    // Six backticks are an opening and a closing fence with nothing between them.
    QTest::newRow("empty fence still gives a block")
        << u"``````"_s << Blocks{Code{u"code"_s, QString()}};
    // Unlike an open fence, an open "$$" does not start a block of its own; it stays in the
    // paragraph until its partner arrives.
    QTest::newRow("open display math is paragraph text")
        << u"Intro\n$$x^2"_s << Blocks{Text{u"Intro\n$$x^2"_s}};
    QTest::newRow("display math between text")
        << u"Before $$E=mc^2$$ after"_s
        << Blocks{Text{u"Before"_s}, Math{u"E=mc^2"_s}, Text{u"after"_s}};
    QTest::newRow("bracket display math across lines")
        << u"\\[\n a + b \n\\]"_s << Blocks{Math{u"a + b"_s}};
    // The empty formula gives no block but still splits the text around it in two.
    QTest::newRow("empty display math adds nothing")
        << u"a $$ $$ b"_s << Blocks{Text{u"a"_s}, Text{u"b"_s}};
    // The single dollars are dropped and the matrix environment stays, so the formula moves out of
    // its line and the text breaks into three blocks.
    QTest::newRow("inline matrix is display math")
        << u"Inline $\\begin{bmatrix}1&2\\end{bmatrix}$ here"_s
        << Blocks{Text{u"Inline"_s}, Math{u"\\begin{bmatrix}1&2\\end{bmatrix}"_s}, Text{u"here"_s}};
    QTest::newRow("display math inside a fence stays code")
        << u"```tex\n$$x$$\n```"_s << Blocks{Code{u"tex"_s, u"$$x$$"_s}};
    // Covers the passage from one kind of block to the next. The numbered lines join the bullet
    // list above them, two spaces make "sub point" a sub-item, and "After table" ends the table
    // because it has no pipe.
    QTest::newRow("a whole answer")
        << u"> **Direct Answer:** A process is a program in execution.\n\n- **PCB:** holds state\n"
           "  - sub point\n1. first\n2) second\n\n## Lifecycle\n| State | Meaning |\n|---|:--:|\n"
           "| Ready | waiting |\n| Run | on CPU |\nAfter table\n---\nDone"_s
        << Blocks{Callout{u"**Direct Answer:** A process is a program in execution."_s},
                  BulletList{{bullet(u"**PCB:** holds state"_s), bullet(u"sub point"_s, true),
                              numbered(u"1"_s, u"first"_s), numbered(u"2"_s, u"second"_s)}},
                  Heading{2, u"Lifecycle"_s},
                  Table{{u"State"_s, u"Meaning"_s},
                        {{u"Ready"_s, u"waiting"_s}, {u"Run"_s, u"on CPU"_s}}},
                  Text{u"After table"_s},
                  Divider{},
                  Text{u"Done"_s}};
    QTest::newRow("rows are not padded to the header")
        << u"a | b | c\n--- | ---\n1|2"_s
        << Blocks{Table{{u"a"_s, u"b"_s, u"c"_s}, {{u"1"_s, u"2"_s}}}};
    // "# " has no heading text, so it stays in the paragraph, whose trailing space is then trimmed
    // away.
    QTest::newRow("only four heading levels")
        << u"##### five\n#nospace\n# \n#### four"_s
        << Blocks{Text{u"##### five\n#nospace\n#"_s}, Heading{4, u"four"_s}};
    QTest::newRow("blank lines do not end a paragraph")
        << u"Para 1\n\nPara 2\n  indented"_s << Blocks{Text{u"Para 1\n\nPara 2\n  indented"_s}};
    // This case and the next two are one table as it streams in: first text, then a table without
    // rows, then a table with a one-cell row.
    QTest::newRow("table header before its separator is text")
        << u"| A | B |"_s << Blocks{Text{u"| A | B |"_s}};
    QTest::newRow("table with its separator and no rows")
        << u"| A | B |\n|---|---|"_s << Blocks{Table{{u"A"_s, u"B"_s}, {}}};
    QTest::newRow("a partial row counts")
        << u"| A | B |\n|---|---|\n| 1"_s << Blocks{Table{{u"A"_s, u"B"_s}, {{u"1"_s}}}};
    // Nothing is left after trimming, so the input itself comes back as text, spaces included; an
    // empty input gives no block at all.
    QTest::newRow("only spaces") << u"   "_s << Blocks{Text{u"   "_s}};
    QTest::newRow("empty") << QString() << Blocks{};
}

void TestBlockParser::parsesWorkedExamples()
{
    QFETCH(QString, input);
    QFETCH(Blocks, expected);
    QCOMPARE(describe(parseMarkdownBlocks(input)), describe(expected));
}

void TestBlockParser::appliesLineRules_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Blocks>("expected");

    QTest::newRow("no heading without a space or text")
        << u"#\n#title\n#\ttab\n# "_s << Blocks{Text{u"#\n#title\n#\ttab\n#"_s}};
    QTest::newRow("heading text is trimmed")
        << u"###   Title  "_s << Blocks{Heading{3, u"Title"_s}};
    QTest::newRow("markers without whitespace are not items")
        << u"-item\n1.item"_s << Blocks{Text{u"-item\n1.item"_s}};
    // One leading space still makes a top item and three make a sub-item.
    QTest::newRow("every kind of item in one list")
        << u"* star\n• dot\n10) ten\n   3. deep\n - one space"_s
        << Blocks{BulletList{{bullet(u"star"_s), bullet(u"dot"_s), numbered(u"10"_s, u"ten"_s),
                              numbered(u"3"_s, u"deep"_s, true), bullet(u"one space"_s)}}};
    // Since a tab counts as one, it takes two of them to reach a sub-item.
    QTest::newRow("a tab counts one towards indentation")
        << u"\t- one tab\n\t\t- two tabs"_s
        << Blocks{BulletList{{bullet(u"one tab"_s), bullet(u"two tabs"_s, true)}}};
    QTest::newRow("digits of any script number an item")
        << u"١٢. بند"_s << Blocks{BulletList{{numbered(u"١٢"_s, u"بند"_s)}}};
    // "continued" is not folded into item "a", and the blank line gives "b" and "c" a list each.
    QTest::newRow("a blank or unmarked line ends a list")
        << u"- a\ncontinued\n- b\n\n- c"_s
        << Blocks{BulletList{{bullet(u"a"_s)}}, Text{u"continued"_s}, BulletList{{bullet(u"b"_s)}},
                  BulletList{{bullet(u"c"_s)}}};
    QTest::newRow("bare quote lines are dropped")
        << u"> a\n>\n  >   b\nafter"_s << Blocks{Callout{u"a\nb"_s}, Text{u"after"_s}};
    // With its bare lines dropped the quote has no content and no block is left, so the whole
    // input is returned as text instead of nothing.
    QTest::newRow("a quote of nothing gives the input as text")
        << u">\n>"_s << Blocks{Text{u">\n>"_s}};
    // A separator has its meaning only directly below a header line. The last "--- | ---" comes
    // inside a running table, so it is a data row and does not turn "l | r" into a new header.
    QTest::newRow("separator rows, and a blank line ends a table")
        << u"x | y\n|---|:--:|\n\np | q\n--- | ---\nl | r\n--- | ---"_s
        << Blocks{Table{{u"x"_s, u"y"_s}, {}},
                  Table{{u"p"_s, u"q"_s}, {{u"l"_s, u"r"_s}, {u"---"_s, u"---"_s}}}};
    QTest::newRow("a separator needs a pipe")
        << u"x | y\n---"_s << Blocks{Text{u"x | y"_s}, Divider{}};
    // The outer pipes are stripped before the cells are split, so "| a || b |" has three cells
    // with an empty one in the middle. The line "||" has two characters, too few for a row, and
    // becomes text.
    QTest::newRow("empty cells stay")
        << u"| a || b |\n|-|-|-|\n||"_s
        << Blocks{Table{{u"a"_s, QString(), u"b"_s}, {}}, Text{u"||"_s}};
    QTest::newRow("rows keep extra cells and a non-row ends the table")
        << u"a|b\n-|-\n1|2|3\nplain\n- item"_s
        << Blocks{Table{{u"a"_s, u"b"_s}, {{u"1"_s, u"2"_s, u"3"_s}}}, Text{u"plain"_s},
                  BulletList{{bullet(u"item"_s)}}};
    // The first line would also pass as a heading; the separator below it decides for the table,
    // and the hash stays in the cell.
    QTest::newRow("tables come before dividers and headings")
        << u"# a | b\n---|---"_s << Blocks{Table{{u"# a"_s, u"b"_s}, {}}};
    // Three stars in a row are a divider, while spaced stars are not: the first one is read as a
    // bullet and "* *" is its text.
    QTest::newRow("dividers come before lists")
        << u"***\n* * *"_s << Blocks{Divider{}, BulletList{{bullet(u"* *"_s)}}};
    QTest::newRow("paragraph lines keep their indentation")
        << u"one\n    two\nthree"_s << Blocks{Text{u"one\n    two\nthree"_s}};
}

void TestBlockParser::appliesLineRules()
{
    QFETCH(QString, input);
    QFETCH(Blocks, expected);
    QCOMPARE(describe(parseMarkdownBlocks(input)), describe(expected));
}

void TestBlockParser::countsUserPerceivedCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Blocks>("expected");

    const QString eAcute = u"e\u0301"_s; // two code units, one character
    QTest::newRow("two characters are too few for a table header")
        << eAcute + u"|\n-|-"_s << Blocks{Text{eAcute + u"|\n-|-"_s}};
    // The emoji takes two UTF-16 code units, so counting code units would give three and wrongly
    // accept a header.
    QTest::newRow("an emoji and a pipe are two characters")
        << u"👍|\n-|-"_s << Blocks{Text{u"👍|\n-|-"_s}};
    QTest::newRow("three characters make a header")
        << u"ab|\n-|-"_s << Blocks{Table{{u"ab"_s}, {}}};
    QTest::newRow("a two-character row ends the table")
        << u"ab|\n-|-\n|"_s + eAcute << Blocks{Table{{u"ab"_s}, {}}, Text{u"|"_s + eAcute}};
    // The accent combines with the '>' before it into one character that is no longer a plain '>',
    // so comparing the first code unit alone would get this and the next two cases wrong.
    QTest::newRow("an accented quote mark is no callout")
        << u">\u0301 x"_s << Blocks{Text{u">\u0301 x"_s}};
    QTest::newRow("an accented hash is no heading")
        << u"#\u0301 x"_s << Blocks{Text{u"#\u0301 x"_s}};
    QTest::newRow("an accented space after a dash is no bullet")
        << u"- \u0301x"_s << Blocks{Text{u"- \u0301x"_s}};
}

void TestBlockParser::countsUserPerceivedCharacters()
{
    QFETCH(QString, input);
    QFETCH(Blocks, expected);
    QCOMPARE(describe(parseMarkdownBlocks(input)), describe(expected));
}

void TestBlockParser::growingAnswerChangesOnlyAtItsEnd_data()
{
    QTest::addColumn<QString>("text");
    for (const QString &name : {u"viva.md"_s, u"coding.md"_s, u"maths.md"_s})
        QTest::newRow(qPrintable(name)) << answer(name);
    // Lines that attach to the block above them: a separator row, table rows, one without its
    // closing pipe, list items and quote lines. "---" also grows into "----" within these
    // prefixes.
    QTest::newRow("tables and lists that grow line by line")
        << u"Intro\n| a | b |\n|---|---|\n| 1 | 2 |\n|x\n- one\n- two\n  - sub\n---\n----\n> q\n> r\nend"_s;
}

// A streamed answer is parsed again at every piece. Everything but the last two blocks of a
// prefix is final: every longer prefix, and the whole answer, starts with the same blocks. The
// last line of a prefix is the only one still growing, and it can change at most its own block
// and the block before it: a row, item or quote line joins the table, list or callout above
// it, a separator row turns the line above into a table header, and a "$$" or "```" that
// arrives closes a span that the last block holds. (Lines inside a display-math span that is
// still open are only held back by this when they would form lists, tables or headings.)
void TestBlockParser::growingAnswerChangesOnlyAtItsEnd()
{
    QFETCH(QString, text);
    const Blocks whole = parseMarkdownBlocks(text);
    Blocks previous;
    // Prefixes grow by one code unit, so one may end between the two halves of a surrogate pair;
    // the parser has to cope with that too.
    for (qsizetype length = 1; length <= text.size(); ++length) {
        const Blocks blocks = parseMarkdownBlocks(text.first(length));
        // Even a prefix of nothing but spaces gives a text block, so an empty result would mean
        // lost text.
        QVERIFY2(!blocks.isEmpty(), qPrintable(text.first(length)));
        // With 5 blocks the first 3 must stay as they are; with 1 or 2 the bound is 0 and nothing
        // is demanded yet.
        const qsizetype settled = std::max<qsizetype>(0, previous.size() - 2);
        QVERIFY2(commonPrefixLength(previous, blocks) >= settled,
                 qPrintable(u"after %1 characters:\n%2\nthen:\n%3"_s.arg(length - 1)
                                .arg(describe(previous), describe(blocks))));
        const qsizetype final = std::max<qsizetype>(0, blocks.size() - 2);
        // Comparing with the whole answer as well catches a block that is called final too early,
        // at the prefix where it happens.
        QVERIFY2(commonPrefixLength(blocks, whole) >= final,
                 qPrintable(u"after %1 characters:\n%2"_s.arg(length).arg(describe(blocks))));
        previous = blocks;
    }
    // The last prefix is the full text, so both parses must agree to the end, including the last
    // two blocks that the loop leaves open.
    QCOMPARE(describe(previous), describe(whole));
}

QTEST_GUILESS_MAIN(TestBlockParser)
#include "test_block_parser.moc"
