#pragma once

#include <QRegularExpression>
#include <QString>

// Replaces every match of `pattern` in `text` by `replacement(match)`. All matches are found on
// the unchanged text first, as if replaced from the last to the first; the result is built in
// one forward pass. An invalid pattern leaves the text unchanged.
template <typename Replacement>
QString replaceEachMatch(const QString &text, const QRegularExpression &pattern,
                         Replacement replacement)
{
    if (!pattern.isValid()) return text;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    if (!matches.hasNext()) return text;
    QString result;
    result.reserve(text.size());
    qsizetype previousEnd = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.append(QStringView(text).sliced(previousEnd, match.capturedStart() - previousEnd));
        result.append(replacement(match));
        previousEnd = match.capturedEnd();
    }
    result.append(QStringView(text).sliced(previousEnd));
    return result;
}
