#pragma once

#include <QList>
#include <QString>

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
