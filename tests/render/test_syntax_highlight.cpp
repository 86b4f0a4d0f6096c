/*
 * Checks how code and diagrams are split into coloured runs. Each row lists the expected runs, and
 * describe turns both lists into a string that shows text, colour and run boundaries. Code colours
 * are taken from CodeColors, so a new shade needs no change here, while the diagram colours are
 * passed in by the test.
 */
#include "render/SyntaxHighlight.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Runs = QList<ColoredRun>;

namespace {

// The four helpers pick a word list by position, so reordering CodeColors::wordLists() breaks
// them. The rows below expect if and return in the first list, let and func in the second, Int and
// Bool in the third, and nil in the fourth.
QColor control()
{
    return CodeColors::wordLists().at(0).color;
}
QColor declaration()
{
    return CodeColors::wordLists().at(1).color;
}
QColor typeName()
{
    return CodeColors::wordLists().at(2).color;
}
QColor literal()
{
    return CodeColors::wordLists().at(3).color;
}

// The alpha below one makes sure that highlightDiagram hands the colour through unchanged, as
// describe prints alpha too.
const QColor label = QColor::fromRgbF(1, 1, 1, 0.92f);
const QColor cyan = QColor(0, 200, 255);

// Brackets mark where each run begins and ends, so two neighbouring runs of one colour do not pass
// for a single joined run. Both values go into one arg call, which keeps a percent sign in the
// code from being replaced.
QString describe(const Runs &runs)
{
    QStringList parts;
    for (const ColoredRun &run : runs)
        parts.append(u"[%1|%2]"_s.arg(run.text, run.color.name(QColor::HexArgb)));
    return parts.join(QString());
}

} // namespace

class TestSyntaxHighlight : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coloursCode_data();
    void coloursCode();
    void coloursDiagrams_data();
    void coloursDiagrams();
};

void TestSyntaxHighlight::coloursCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Runs>("expected");
    const QColor plain = CodeColors::plain();
    const QColor string = CodeColors::string();
    const QColor comment = CodeColors::comment();

    // The words return and if are both keywords, but inside a string and a comment they take the
    // colour of their surroundings.
    QTest::newRow("keyword, string and comment") << u"let s = \"return\" // if x"_s
                                                 << Runs{{u"let"_s, declaration()},
                                                         {u" s = "_s, plain},
                                                         {u"\"return\""_s, string},
                                                         {u" "_s, plain},
                                                         {u"// if x"_s, comment}};
    // Interval begins with Int and string differs from a type name, so both stay plain and even
    // share one run with the spaces.
    QTest::newRow("whole words only, case-sensitive")
        << u"Interval string Int"_s << Runs{{u"Interval string "_s, plain}, {u"Int"_s, typeName()}};
    // The accented letter and the underscore extend the word around return, so only the last one
    // stands alone.
    QTest::newRow("letters of any script join a word")
        << u"éreturn return_x return"_s
        << Runs{{u"éreturn return_x "_s, plain}, {u"return"_s, control()}};
    QTest::newRow("every list has its colour")
        << u"if func Bool nil"_s
        << Runs{{u"if"_s, control()}, {u" "_s, plain},         {u"func"_s, declaration()},
                {u" "_s, plain},      {u"Bool"_s, typeName()}, {u" "_s, plain},
                {u"nil"_s, literal()}};
    // A hash starts a comment whatever follows it. The line break is outside the comment and joins
    // the plain text after it.
    QTest::newRow("hash comments and preprocessor lines") << u"# note\n#include <x>\nx"_s
                                                          << Runs{{u"# note"_s, comment},
                                                                  {u"\n"_s, plain},
                                                                  {u"#include <x>"_s, comment},
                                                                  {u"\nx"_s, plain}};
    // The slashes inside the address start a comment, so the string run is cut short at the colon.
    // Everything up to the end of the line, including the second string and its hash, is comment.
    QTest::newRow("a comment marker inside a string wins from there on")
        << u"url = \"http://x\" + 'a#b'"_s
        << Runs{{u"url = "_s, plain}, {u"\"http:"_s, string}, {u"//x\" + 'a#b'"_s, comment}};
    // The string run includes its line break. The comment stops before the carriage return, so
    // both characters of the line ending are plain.
    QTest::newRow("strings may span lines, comments end at the line")
        << u"'a\nb' // c\r\nd"_s
        << Runs{{u"'a\nb'"_s, string}, {u" "_s, plain}, {u"// c"_s, comment}, {u"\r\nd"_s, plain}};
    // The backslash does not protect the quote after it, so the string ends there. The last quote
    // has no partner and stays plain.
    QTest::newRow("no escapes in strings")
        << u"\"a\\\"b\""_s << Runs{{u"\"a\\\""_s, string}, {u"b\""_s, plain}};
    // Empty code gives no runs at all, not one empty run.
    QTest::newRow("empty") << QString() << Runs{};
}

void TestSyntaxHighlight::coloursCode()
{
    QFETCH(QString, code);
    QFETCH(Runs, expected);
    QCOMPARE(describe(highlightCode(code)), describe(expected));
}

void TestSyntaxHighlight::coloursDiagrams_data()
{
    QTest::addColumn<QString>("diagram");
    QTest::addColumn<Runs>("expected");

    // The line and the arrowhead are different characters but form one run, and the brackets count
    // as label text.
    QTest::newRow("arrow between boxes")
        << u"[Client] ──▶ [Server]"_s
        << Runs{{u"[Client] "_s, label}, {u"──▶"_s, cyan}, {u" [Server]"_s, label}};
    QTest::newRow("ascii arrows") << u"A -> B => C"_s
                                  << Runs{{u"A "_s, label},
                                          {u"->"_s, cyan},
                                          {u" B "_s, label},
                                          {u"=>"_s, cyan},
                                          {u" C"_s, label}};
    // The longer arrows contain the shorter ones, yet each must come out as one run with no dash
    // or equals sign left in the label colour.
    QTest::newRow("overlapping tokens") << u"a --> b ==> c"_s
                                        << Runs{{u"a "_s, label},
                                                {u"-->"_s, cyan},
                                                {u" b "_s, label},
                                                {u"==>"_s, cyan},
                                                {u" c"_s, label}};
    // Neighbouring box characters join into one run. A line break or a space between them is label
    // text and separates the runs.
    QTest::newRow("box drawing") << u"┌─┐\n│x│\n└─┘ ├┤ ▼▲"_s
                                 << Runs{{u"┌─┐"_s, cyan}, {u"\n"_s, label}, {u"│"_s, cyan},
                                         {u"x"_s, label},  {u"│"_s, cyan},   {u"\n"_s, label},
                                         {u"└─┘"_s, cyan}, {u" "_s, label},  {u"├┤"_s, cyan},
                                         {u" "_s, label},  {u"▼▲"_s, cyan}};
    // A dash needs an arrowhead to be coloured, so hyphens in labels stay as they are and the text
    // remains one run.
    QTest::newRow("a single dash is no arrow") << u"a - b"_s << Runs{{u"a - b"_s, label}};
}

void TestSyntaxHighlight::coloursDiagrams()
{
    QFETCH(QString, diagram);
    QFETCH(Runs, expected);
    // The two colours are arguments here, in the order label and then accent, whereas
    // highlightCode brings its own.
    QCOMPARE(describe(highlightDiagram(diagram, label, cyan)), describe(expected));
}

// Colours are plain values that need no screen, so this runs without a GUI application.
QTEST_GUILESS_MAIN(TestSyntaxHighlight)
#include "test_syntax_highlight.moc"
