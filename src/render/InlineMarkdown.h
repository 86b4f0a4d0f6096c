#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// What a run of text is drawn as, by inline Markdown intent. A run that is both strong and
// emphasised is strong; code wins over both.
enum class InlineStyle { plain, code, strong, emphasis };

struct StyledRun {
    QString text;
    InlineStyle style = InlineStyle::plain;
    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

// Parses the inline Markdown of one text run by the CommonMark inline rules: code spans,
// emphasis and strong emphasis (delimiter runs, flanking, the rule of three), backslash
// escapes, links and images (their text shows, their destinations do not), autolinks (their
// address shows) and raw HTML (kept as literal text). No block structure is recognised and
// every whitespace character stays, line breaks included. Adjacent runs differ in style;
// the runs' texts joined are the text that is shown. Never fails.
QList<StyledRun> styleTextRun(const QString &text);

// A run of styleTextRun as a range of the text styled. Adjacent spans may share a style.
struct StyledSpan {
    InlineStyle style;
    qsizetype start;
    qsizetype length;
};

class MarkupWriter;

// The tags around a run of each style in markup; plain runs have none.
struct StyleTags {
    QStringView code;
    QStringView strong;
    QStringView emphasis;
    QStringView closing;

    QStringView opening(InlineStyle style) const
    {
        return style == InlineStyle::code ? code : style == InlineStyle::strong ? strong : emphasis;
    }
};

// styleTextRun for one text after another into buffers kept between texts, so that styling
// allocates almost nothing.
class InlineStyler {
public:
    InlineStyler();
    ~InlineStyler();
    InlineStyler(const InlineStyler &) = delete;
    InlineStyler &operator=(const InlineStyler &) = delete;

    // The runs of styleTextRun(text) as ranges of source(); both hold until the next call and
    // while `text` lives.
    const std::vector<StyledSpan> &style(const QString &text);
    // The text last styled, U+0000 replaced as CommonMark requires.
    QStringView source() const;
    // The runs of styleTextRun(text) written as markup, straight from the parse: each run of a
    // style between its tags, its text escaped.
    void writeMarkup(const QString &text, const StyleTags &tags, MarkupWriter &writer);

    struct Buffers; // the parser's working memory, defined with it

private:
    // The text to parse: `text`, or a copy with U+0000 replaced.
    QStringView prepare(const QString &text);

    std::unique_ptr<Buffers> m_buffers;
};
