/*
 * Checks how styleTextRun cuts Markdown text into styled runs. Qt Test calls each slot's _data
 * partner first, which fills a table with input text and expected output, and then calls the slot
 * once per row. Every slot hands over to compareRuns, which flattens the runs into one tagged
 * string, compares that, and then checks the shape of the list itself. A new case therefore needs
 * only a new row.
 */
#include "render/InlineMarkdown.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs written the way CommonMark's examples write their output: <strong>, <em> and <code>
// around styled runs, plain runs as they are. Links show only their text.
QString describe(const QList<StyledRun> &runs)
{
    // The text is not escaped, so a literal tag in the input looks the same here as a tag added
    // for a style. Rows with HTML in them rely on reading the expected string with that in mind.
    QString description;
    for (const StyledRun &run : runs) {
        // There is no default branch, so a compiler can warn when a new InlineStyle has no case.
        // Without a case its runs would vanish from the description.
        switch (run.style) {
        case InlineStyle::plain:
            description += run.text;
            break;
        case InlineStyle::code:
            description += u"<code>"_s + run.text + u"</code>"_s;
            break;
        case InlineStyle::strong:
            description += u"<strong>"_s + run.text + u"</strong>"_s;
            break;
        case InlineStyle::emphasis:
            description += u"<em>"_s + run.text + u"</em>"_s;
            break;
        }
    }
    return description;
}

} // namespace

class TestInlineStyling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by name: the _data suffix must follow the exact slot
    // name, or the slot runs without rows.
    void stylesCodeSpans_data();
    void stylesCodeSpans();
    void stylesEmphasis_data();
    void stylesEmphasis();
    void showsLinkText_data();
    void showsLinkText();
    void keepsEscapesHtmlAndWhitespace_data();
    void keepsEscapesHtmlAndWhitespace();

private:
    // These two stay outside the slots section, since Qt Test would otherwise run them as tests of
    // their own.
    void addColumns();
    void compareRuns();
};

void TestInlineStyling::addColumns()
{
    // The column names and types must match the QFETCH calls in compareRuns, and the columns must
    // exist before the first newRow.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
}

void TestInlineStyling::compareRuns()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QList<StyledRun> runs = styleTextRun(text);
    QCOMPARE(describe(runs), expected);
    // The string comparison cannot see empty plain runs or two plain runs in a row, because both
    // flatten to the same text. The loop catches them: no run may be empty, and neighbours must
    // differ in style. An empty list passes.
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QVERIFY(!runs[i].text.isEmpty());
        // The test for zero comes first so that runs[i - 1] is not read for the first run.
        QVERIFY(i == 0 || runs[i].style != runs[i - 1].style);
    }
}

void TestInlineStyling::stylesCodeSpans_data()
{
    addColumns();
    QTest::newRow("simple") << u"`foo`"_s << u"<code>foo</code>"_s;
    // A fence of two backticks closes only at another two, so the single one is content. One space
    // at each end is dropped as well.
    QTest::newRow("longer fence holds a backtick")
        << u"`` foo ` bar ``"_s << u"<code>foo ` bar</code>"_s;
    QTest::newRow("one space stripped from each end") << u"` `` `"_s << u"<code>``</code>"_s;
    // The content is two spaces, two backticks, two spaces. Losing one space per end leaves one on
    // each side.
    QTest::newRow("only one space stripped") << u"`  ``  `"_s << u"<code> `` </code>"_s;
    QTest::newRow("space on one side stays") << u"` a`"_s << u"<code> a</code>"_s;
    // Content made of nothing but spaces is exempt from stripping, so both remain.
    QTest::newRow("all spaces stay") << u"`  `"_s << u"<code>  </code>"_s;
    // The first and last line endings are stripped as a space would be, while the inner one stays
    // a line ending and the two spaces after bar survive.
    QTest::newRow("line endings stay and count as spaces")
        << u"`\nfoo\nbar  \n`"_s << u"<code>foo\nbar  </code>"_s;
    // The backslash is plain content in code, so the backtick after it closes the span and the
    // last backtick has no partner.
    QTest::newRow("no backslash escapes inside") << u"`foo\\`bar`"_s << u"<code>foo\\</code>bar`"_s;
    QTest::newRow("code beats emphasis") << u"*foo`*`"_s << u"*foo<code>*</code>"_s;
    QTest::newRow("code beats links")
        << u"[not a `link](/foo`)"_s << u"[not a <code>link](/foo</code>)"_s;
    QTest::newRow("unmatched run is literal") << u"```foo``"_s << u"```foo``"_s;
    // The opening run of one finds no other run of one and turns literal. Scanning goes on, and
    // the two runs of two then form a span.
    QTest::newRow("closing run must have the same length")
        << u"`foo``bar``"_s << u"`foo<code>bar</code>"_s;
    // A run carries a single style, so code takes over from strong and splits it into two strong
    // runs.
    QTest::newRow("code wins inside strong")
        << u"**a `b` c**"_s << u"<strong>a </strong><code>b</code><strong> c</strong>"_s;
}

void TestInlineStyling::stylesCodeSpans()
{
    compareRuns();
}

void TestInlineStyling::stylesEmphasis_data()
{
    addColumns();
    QTest::newRow("answer label, code and emphasis")
        << u"**Key:** use `map()` and *lazy* evaluation"_s
        << u"<strong>Key:</strong> use <code>map()</code> and <em>lazy</em> evaluation"_s;
    QTest::newRow("star emphasis") << u"*foo bar*"_s << u"<em>foo bar</em>"_s;
    QTest::newRow("opener followed by space") << u"a * foo bar*"_s << u"a * foo bar*"_s;
    // A star between a letter and punctuation cannot open, which leaves the last star without an
    // opener.
    QTest::newRow("opener between alphanumeric and punctuation")
        << u"a*\"foo\"*"_s << u"a*\"foo\"*"_s;
    QTest::newRow("intraword star") << u"5*6*78"_s << u"5<em>6</em>78"_s;
    QTest::newRow("underscore emphasis") << u"_foo bar_"_s << u"<em>foo bar</em>"_s;
    QTest::newRow("no intraword underscore") << u"foo_bar_"_s << u"foo_bar_"_s;
    QTest::newRow("no intraword underscore in other scripts")
        << u"пристаням_стремятся_"_s << u"пристаням_стремятся_"_s;
    QTest::newRow("underscore after punctuation") << u"foo-_(bar)_"_s << u"foo-<em>(bar)</em>"_s;
    // Underscores with letters on both sides can neither open nor close, so only the outermost
    // pair counts.
    QTest::newRow("underscore inside a word closes")
        << u"_foo_bar_baz_"_s << u"<em>foo_bar_baz</em>"_s;
    QTest::newRow("different characters do not match") << u"_foo*"_s << u"_foo*"_s;
    QTest::newRow("closer preceded by space") << u"*foo bar *"_s << u"*foo bar *"_s;
    // The closer after b takes the nearest opener. The openers left on either side fall back to
    // text.
    QTest::newRow("openers after the last closer") << u"*a *b* *c _d"_s << u"*a <em>b</em> *c _d"_s;
    QTest::newRow("closer after an escaped star") << u"*a \\**"_s << u"<em>a *</em>"_s;
    QTest::newRow("nested emphasis") << u"*(*foo*)*"_s << u"<em>(foo)</em>"_s;
    QTest::newRow("strong") << u"**foo bar**"_s << u"<strong>foo bar</strong>"_s;
    QTest::newRow("strong opener followed by space") << u"** foo bar**"_s << u"** foo bar**"_s;
    QTest::newRow("no intraword double underscore") << u"foo__bar__"_s << u"foo__bar__"_s;
    // Strong wins over emphasis nested in it, and the pieces join into one strong run. Split runs
    // would fail the neighbour check in compareRuns.
    QTest::newRow("emphasis inside strong is strong")
        << u"**foo \"*bar*\" foo**"_s << u"<strong>foo \"bar\" foo</strong>"_s;
    QTest::newRow("strong inside emphasis")
        << u"*foo**bar**baz*"_s << u"<em>foo</em><strong>bar</strong><em>baz</em>"_s;
    // The inner pair could both open and close, and 1 + 2 is a multiple of three, so it may not
    // match the single star before it. The last star then matches the first, and the pair stays
    // text.
    QTest::newRow("rule of three") << u"*foo**bar*"_s << u"<em>foo**bar</em>"_s;
    // Two of the three opening stars go to the first closer as strong, and the one left over pairs
    // with the last star.
    QTest::newRow("triple opener") << u"***foo** bar*"_s << u"<strong>foo</strong><em> bar</em>"_s;
    QTest::newRow("triple closer") << u"*foo**bar***"_s << u"<em>foo</em><strong>bar</strong>"_s;
    // 3 + 3 is also a multiple of three, but the match is allowed because both lengths are.
    // Emphasis and strong then nest, which shows as strong.
    QTest::newRow("both multiples of three")
        << u"foo***bar***baz"_s << u"foo<strong>bar</strong>baz"_s;
    // Six stars open and nine close. Six are used up in pairs, and the remaining three are shown.
    QTest::newRow("long runs") << u"foo******bar*********baz"_s
                               << u"foo<strong>bar</strong>***baz"_s;
    QTest::newRow("leftover opener") << u"**foo*"_s << u"*<em>foo</em>"_s;
    QTest::newRow("leftover closer") << u"*foo**"_s << u"<em>foo</em>*"_s;
    QTest::newRow("closer matches the nearest opener")
        << u"**foo **bar baz**"_s << u"**foo <strong>bar baz</strong>"_s;
    // When the star closes, openers between the pair are discarded, so the later underscore finds
    // nothing to match.
    QTest::newRow("first closer wins") << u"*foo _bar* baz_"_s << u"<em>foo _bar</em> baz_"_s;
    QTest::newRow("symbols count as punctuation") << u"x*→y*"_s << u"x*→y*"_s;
    QTest::newRow("a no-break space is whitespace") << u"*\u00a0a*"_s << u"*\u00a0a*"_s;
    QTest::newRow("no block structure: emphasis spans a blank line")
        << u"*a\n\nb*"_s << u"<em>a\n\nb</em>"_s;
}

void TestInlineStyling::stylesEmphasis()
{
    compareRuns();
}

void TestInlineStyling::showsLinkText_data()
{
    addColumns();
    QTest::newRow("destination and title go") << u"[link](/uri \"title\")"_s << u"link"_s;
    QTest::newRow("pointy destination with space") << u"[link](<foo bar>)"_s << u"link"_s;
    QTest::newRow("space in a bare destination") << u"[link](foo bar)"_s << u"[link](foo bar)"_s;
    QTest::newRow("balanced parentheses") << u"[link](foo(and(bar)))"_s << u"link"_s;
    QTest::newRow("unbalanced parentheses")
        << u"[link](foo(and(bar))"_s << u"[link](foo(and(bar))"_s;
    // These two rows fix the nesting limit from both sides: 32 open parentheses still make a
    // destination, and 33 leave the whole text literal.
    QTest::newRow("32 parentheses open at once")
        << u"[a]("_s + QString(32, u'(') + u"x"_s + QString(32, u')') + u")"_s << u"a"_s;
    QTest::newRow("33 parentheses open at once")
        << u"[a]("_s + QString(33, u'(') + u"x"_s + QString(33, u')') + u")"_s
        << u"[a]("_s + QString(33, u'(') + u"x"_s + QString(33, u')') + u")"_s;
    // The escaped parenthesis is part of the destination. The next one ends the link, so the rest
    // is text after it.
    QTest::newRow("escaped parentheses do not count") << u"[a](b\\)c)d)"_s << u"ad)"_s;
    QTest::newRow("unmatched parenthesis ends the destination") << u"[a](b)c)"_s << u"ac)"_s;
    // The middle candidate opens three parentheses and closes two, so it stays text, and the link
    // after it must still be found.
    QTest::newRow("parentheses before and after")
        << u")) [a](b) (( [c](((d)) [e](f)"_s << u")) a (( [c](((d)) e"_s;
    // Only the last start has a complete destination. The failed starts before it stay as written.
    QTest::newRow("link starts over and over") << u"[a]([a]([a](x)"_s << u"[a]([a](a"_s;
    QTest::newRow("brackets inside link text")
        << u"[link [foo [bar]]](/uri)"_s << u"link [foo [bar]]"_s;
    QTest::newRow("unbalanced bracket") << u"[link] bar](/uri)"_s << u"[link] bar](/uri)"_s;
    // Emphasis covers the whole link text but is interrupted by strong and code, and the single
    // space between them stays an emphasis run of its own.
    QTest::newRow("styles inside link text")
        << u"[link *foo **bar** `#`*](/uri)"_s
        << u"link <em>foo </em><strong>bar</strong><em> </em><code>#</code>"_s;
    // The inner link is completed first, which turns the outer brackets and the outer destination
    // into text.
    QTest::newRow("no links inside links") << u"[foo [bar](/uri)](/uri)"_s << u"[foo bar](/uri)"_s;
    // A star inside link text cannot pair with one outside it, so both stay while the link itself
    // still resolves.
    QTest::newRow("emphasis does not cross into a link") << u"*[foo*](/uri)"_s << u"*foo*"_s;
    QTest::newRow("brackets do not cross emphasis")
        << u"*foo [bar* baz]"_s << u"<em>foo [bar</em> baz]"_s;
    QTest::newRow("image shows its description")
        << u"![foo *bar*](/url)"_s << u"foo <em>bar</em>"_s;
    QTest::newRow("references without definitions are literal")
        << u"[foo][bar] and [baz]"_s << u"[foo][bar] and [baz]"_s;
    // Without whitespace before it, the quoted part belongs to the destination, so the link is
    // still valid.
    QTest::newRow("title needs whitespace before it") << u"[a](b\"c\")"_s << u"a"_s;
    QTest::newRow("unclosed title") << u"[a](b 'c)"_s << u"[a](b 'c)"_s;
    QTest::newRow("one line ending around the destination") << u"[a](\n/uri\n)"_s << u"a"_s;
    QTest::newRow("not a blank line") << u"[a](\n\n/uri)"_s << u"[a](\n\n/uri)"_s;
    QTest::newRow("uri autolink") << u"see <http://foo.bar.baz/?q=1>"_s
                                  << u"see http://foo.bar.baz/?q=1"_s;
    QTest::newRow("email autolink") << u"<foo@bar.example.com>"_s << u"foo@bar.example.com"_s;
    // The stars inside the autolink are part of the address, so the opening pair finds no closer.
    QTest::newRow("autolink beats strong")
        << u"**a<http://foo.bar/?q=**>"_s << u"**ahttp://foo.bar/?q=**"_s;
    QTest::newRow("spaces make no autolink")
        << u"<http://foo.bar/baz bim>"_s << u"<http://foo.bar/baz bim>"_s;
}

void TestInlineStyling::showsLinkText()
{
    compareRuns();
}

void TestInlineStyling::keepsEscapesHtmlAndWhitespace_data()
{
    addColumns();
    QTest::newRow("escaped star") << u"\\*not emphasized*"_s << u"*not emphasized*"_s;
    QTest::newRow("escaped backslash") << u"\\\\*emphasis*"_s << u"\\<em>emphasis</em>"_s;
    // Only punctuation can be escaped: the backslash before the backtick goes, while those before
    // the letter and at the end of the text stay.
    QTest::newRow("backslash before a letter stays") << u"\\a \\` \\"_s << u"\\a ` \\"_s;
    QTest::newRow("backslash line break keeps the line ending") << u"foo\\\nbar"_s << u"foo\nbar"_s;
    QTest::newRow("html tag stays literal")
        << u"<img src=\"x\" onerror=\"alert(1)\"> <a href=\"https://e.com\">go</a>"_s
        << u"<img src=\"x\" onerror=\"alert(1)\"> <a href=\"https://e.com\">go</a>"_s;
    // The star in the attribute belongs to the tag and cannot close the one in front.
    QTest::newRow("no emphasis inside a tag")
        << u"*a <img src=\"foo\" title=\"*\"/>"_s << u"*a <img src=\"foo\" title=\"*\"/>"_s;
    QTest::newRow("tag beats code span") << u"<a href=\"`\">`"_s << u"<a href=\"`\">`"_s;
    QTest::newRow("comment stays literal") << u"<!-- *x* --> *y*"_s << u"<!-- *x* --> <em>y</em>"_s;
    QTest::newRow("entities stay as written") << u"AT&amp;T &#42;"_s << u"AT&amp;T &#42;"_s;
    QTest::newRow("every whitespace character stays")
        << u"a  b\n\n  c\t*d*  \r\n e  "_s << u"a  b\n\n  c\t<em>d</em>  \r\n e  "_s;
    QTest::newRow("no block structure")
        << u"# title\n- item\n> quote\n    code"_s << u"# title\n- item\n> quote\n    code"_s;
    // The literal keeps its length, so the NUL reaches styleTextRun instead of ending the string.
    QTest::newRow("NUL is replaced") << u"a\u0000b"_s << u"a\uFFFDb"_s;
    // Empty text must give an empty list, as a single empty run would fail in compareRuns.
    QTest::newRow("empty") << QString() << QString();
}

void TestInlineStyling::keepsEscapesHtmlAndWhitespace()
{
    compareRuns();
}

// No GUI application is needed, since only strings and lists are compared. The moc include below
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInlineStyling)
#include "test_inline_styling.moc"
