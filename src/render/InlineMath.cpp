#include "InlineMath.h"

#include "LatexToUnicode.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct MathSpan {
    qsizetype contentStart;
    qsizetype contentEnd;
    qsizetype end;
};

// Finds the spans of "\\\(([\s\S]*?)\\\)|(?<!\$)\$(?!\$)([^\n$]+?)\$(?!\$)" left to right, as a
// scan with that expression would, in one pass without match objects.
class InlineMathScanner {
public:
    explicit InlineMathScanner(const QString &text) : m_text(text) {}

    // The first position at or after `p` where a span may start: a "$", or a "\\(" while a
    // "\\)" may still close one. One tight pass, as most texts hold neither.
    qsizetype nextOpening(qsizetype p) const
    {
        const QChar *const text = m_text.constData();
        const qsizetype size = m_text.size();
        for (; p < size; ++p) {
            const QChar c = text[p];
            if (c == u'$') return p;
            if (c == u'\\' && m_closingParenthesisLeft && p + 1 < size && text[p + 1] == u'(')
                return p;
        }
        return size;
    }

    // Given a position nextOpening found.
    std::optional<MathSpan> spanAt(qsizetype p)
    {
        if (m_text[p] == u'$') return dollarSpanAt(p);
        return parenthesisSpanAt(p);
    }

private:
    QChar at(qsizetype p) const { return p < m_text.size() ? m_text[p] : QChar(); }

    // "\(" to the nearest "\)", line breaks allowed.
    std::optional<MathSpan> parenthesisSpanAt(qsizetype p)
    {
        if (!m_closingParenthesisLeft) return std::nullopt;
        const qsizetype close = m_text.indexOf(uR"(\))", p + 2);
        if (close < 0) {
            // No later "\(" can close either.
            m_closingParenthesisLeft = false;
            return std::nullopt;
        }
        return MathSpan{p + 2, close, close + 2};
    }

    // A single "$", one or more characters without "$" or a line break, and a single "$".
    // The content holds no "$", so the closing dollar can only be the next one.
    std::optional<MathSpan> dollarSpanAt(qsizetype p) const
    {
        if ((p > 0 && m_text[p - 1] == u'$') || at(p + 1) == u'$') return std::nullopt;
        qsizetype close = p + 1;
        while (close < m_text.size() && m_text[close] != u'$' && m_text[close] != u'\n')
            ++close;
        if (close == p + 1 || at(close) != u'$' || at(close + 1) == u'$') return std::nullopt;
        return MathSpan{p + 1, close, close + 1};
    }

    const QString &m_text;
    bool m_closingParenthesisLeft = true;
};

} // namespace

QString convertInlineMath(const QString &text)
{
    QString result;
    qsizetype copied = 0;
    InlineMathScanner scanner(text);
    for (qsizetype p = 0; p < text.size();) {
        p = scanner.nextOpening(p);
        if (p == text.size()) break;
        const std::optional<MathSpan> span = scanner.spanAt(p);
        if (!span) {
            ++p;
            continue;
        }
        if (copied == 0) result.reserve(text.size());
        result += QStringView(text).sliced(copied, p - copied);
        appendConvertedLatex(
            result,
            QStringView(text).sliced(span->contentStart, span->contentEnd - span->contentStart));
        copied = p = span->end;
    }
    if (copied == 0) return text;
    result += QStringView(text).sliced(copied);
    return result;
}
