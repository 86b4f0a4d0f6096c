/*
 * Feeds the generated markup to a QTextDocument and checks what a reader would see, not the markup
 * string. fragmentsOf flattens the parsed document into pieces of text with their formats;
 * shownText joins them to compare the text, and fragmentWith picks one to check its font and
 * colours. The tests can therefore survive a change of tags as long as the result looks the same.
 */
#include "render/RichTextMarkup.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace Qt::StringLiterals;

// The markup is read back by QTextDocument, the engine behind a Text item in Text.RichText.
namespace {

// A piece of text in one character format, or a line break between two text blocks.
struct Fragment {
    QString text;
    QTextCharFormat format;
};

QList<Fragment> fragmentsOf(const QTextDocument &document)
{
    QList<Fragment> fragments;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block boundary has no text of its own, so a line break is inserted before each block
        // but the first. A document of n blocks thus gives n - 1 breaks, and blank lines are
        // counted correctly.
        if (block != document.begin()) fragments.append({u"\n"_s, block.charFormat()});
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments.append({it.fragment().text(), it.fragment().charFormat()});
    }
    return fragments;
}

QString shownText(const QList<Fragment> &fragments)
{
    QString text;
    for (const Fragment &fragment : fragments)
        text += fragment.text;
    return text;
}

// The text must match a whole fragment, including its spaces, and the first match wins. On a miss
// the warning names the text, and the default format returned normally makes the caller's next
// check fail.
Fragment fragmentWith(const QList<Fragment> &fragments, const QString &text)
{
    for (const Fragment &fragment : fragments) {
        if (fragment.text == text) return fragment;
    }
    qWarning() << "no fragment" << text;
    return {};
}

// The values are picked to be told apart: the fractional size shows how each style rounds, and the
// translucent base colour shows whether alpha survives the markup.
TextRunAppearance appearance()
{
    TextRunAppearance look;
    look.fontSize = 12.5;
    look.baseColor = QColor::fromRgbF(1, 1, 1, 0.84f);
    look.boldColor = QColor(Qt::white);
    look.accentColor = QColor(0, 200, 255);
    look.fontFamily = u"DejaVu Sans"_s;
    look.monospaceFamily = u"DejaVu Sans Mono"_s;
    return look;
}

} // namespace

class TestRichTextMarkup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsAnswerTextLiterally_data();
    void showsAnswerTextLiterally();
    void drawsEachRunInItsStyle();
    void drawsHeadingsBoldAndSmallCodeAtLeastTen();
    void colorsCodeRuns();
};

void TestRichTextMarkup::showsAnswerTextLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The tag must appear as typed, while the Markdown image is reduced to its description.
    QTest::newRow("image tag") << u"<img src=\"file:///etc/hostname\"> and ![x](y.png)"_s
                               << u"<img src=\"file:///etc/hostname\"> and x"_s;
    QTest::newRow("anchor tag") << u"<a href=\"https://e.com\">go</a>"_s
                                << u"<a href=\"https://e.com\">go</a>"_s;
    QTest::newRow("script and style") << u"<script>alert(1)</script><style>*{color:red}</style>"_s
                                      << u"<script>alert(1)</script><style>*{color:red}</style>"_s;
    // Entities in the answer must be escaped again, or the document would decode them and show
    // other characters.
    QTest::newRow("entities") << u"&amp; &lt;b&gt; &#60;"_s << u"&amp; &lt;b&gt; &#60;"_s;
    QTest::newRow("markup inside styled runs")
        << u"**<i>b</i>** `<b>&nbsp;</b>` *\"q\"*"_s << u"<i>b</i> <b>&nbsp;</b> \"q\""_s;
    // HTML normally collapses runs of spaces and tabs, so this fails if the markup does not
    // preserve them.
    QTest::newRow("whitespace") << u"a  b\n\n  c\t d  "_s << u"a  b\n\n  c\t d  "_s;
    QTest::newRow("leading and trailing line breaks") << u"\nlead\n\n"_s << u"\nlead\n\n"_s;
    // A carriage return with a line feed counts once, and a lone carriage return counts too.
    QTest::newRow("every line ending is one break") << u"x\r\ny\rz"_s << u"x\ny\nz"_s;
}

void TestRichTextMarkup::showsAnswerTextLiterally()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QTextDocument document;
    document.setHtml(formattedTextMarkup(text, appearance()));
    const QList<Fragment> fragments = fragmentsOf(document);
    QCOMPARE(shownText(fragments), shown);
    for (const Fragment &fragment : fragments) {
        // The text alone would not reveal a real image or link, so the formats are checked as
        // well.
        QVERIFY(!fragment.format.isImageFormat());
        QVERIFY(!fragment.format.isAnchor());
    }
}

void TestRichTextMarkup::drawsEachRunInItsStyle()
{
    const TextRunAppearance look = appearance();
    QTextDocument document;
    document.setHtml(formattedTextMarkup(u"**Key:** use `map()` and *lazy* evaluation"_s, look));
    const QList<Fragment> fragments = fragmentsOf(document);

    const QTextCharFormat strong = fragmentWith(fragments, u"Key:"_s).format;
    QCOMPARE(strong.fontWeight(), 800);
    QCOMPARE(strong.foreground().color().rgba(), look.boldColor.rgba());
    // The tint is the accent colour with its own alpha, so colour and alpha are compared
    // separately: 255 * 0.08 is 20.4, which rounds to 20.
    QCOMPARE(strong.background().color().rgb(), look.accentColor.rgb());
    QCOMPARE(strong.background().color().alpha(), qRound(255 * 0.08));

    const QTextCharFormat code = fragmentWith(fragments, u"map()"_s).format;
    QCOMPARE(code.fontFamilies().toStringList(), QStringList{look.monospaceFamily});
    QCOMPARE(code.fontWeight(), 600);
    // The size of 12.5 comes out as 12 pixels for code and 13 for plain text further down.
    QCOMPARE(code.font().pixelSize(), 12);
    QCOMPARE(code.foreground().color().rgba(), look.accentColor.rgba());
    // Code has a slightly stronger tint than strong text: 25.5 rounds to 26.
    QCOMPARE(code.background().color().alpha(), qRound(255 * 0.1));

    const QTextCharFormat emphasis = fragmentWith(fragments, u"lazy"_s).format;
    QVERIFY(emphasis.fontItalic());
    QCOMPARE(emphasis.fontWeight(), 500);
    QCOMPARE(emphasis.foreground().color().rgba(), look.baseColor.rgba());

    // The leading space belongs to the name, since the plain run starts right after the emphasis.
    const QTextCharFormat plain = fragmentWith(fragments, u" evaluation"_s).format;
    QCOMPARE(plain.fontWeight(), 400);
    QCOMPARE(plain.font().pixelSize(), 13);
    QCOMPARE(plain.fontFamilies().toStringList(), QStringList{look.fontFamily});
    QCOMPARE(plain.foreground().color().rgba(), look.baseColor.rgba());
    // The property must be absent, which is stricter than a transparent background.
    QVERIFY(!plain.hasProperty(QTextFormat::BackgroundBrush));
}

void TestRichTextMarkup::drawsHeadingsBoldAndSmallCodeAtLeastTen()
{
    TextRunAppearance look = appearance();
    // At a size of 9, code is held at 10 pixels, so it comes out larger than the text around it.
    look.fontSize = 9;
    // Forced bold gives plain text the weight 700, below the 800 of strong runs.
    look.forceBold = true;
    QTextDocument document;
    document.setHtml(formattedTextMarkup(u"Title `x`"_s, look));
    const QList<Fragment> fragments = fragmentsOf(document);
    QCOMPARE(fragmentWith(fragments, u"Title "_s).format.fontWeight(), 700);
    QCOMPARE(fragmentWith(fragments, u"x"_s).format.font().pixelSize(), 10);
}

void TestRichTextMarkup::colorsCodeRuns()
{
    // The sample combines what could go wrong in markup: leading spaces, a tag in a string, an
    // entity in a comment, a line break and a tab.
    const QString code = u"  let a = \"<b>\" // &amp;\n\ty"_s;
    // highlightCode supplies the expected runs, while the markup is built from codeColoring, so
    // the two must agree on the colours.
    const QList<ColoredRun> runs = highlightCode(code);
    QTextDocument document;
    document.setHtml(coloredTextMarkup(code, codeColoring(code)));
    const QList<Fragment> fragments = fragmentsOf(document);
    QCOMPARE(shownText(fragments), code);
    for (const ColoredRun &run : runs) {
        // A run with a line break is spread over several blocks, so no fragment has its full text.
        // Such runs are covered only by the comparison of the shown text.
        if (!run.text.contains(u'\n'))
            QCOMPARE(fragmentWith(fragments, run.text).format.foreground().color().rgba(),
                     run.color.rgba());
    }
}

// The document works with fonts, so a GUI application object is needed here.
QTEST_MAIN(TestRichTextMarkup)
#include "test_rich_text_markup.moc"
