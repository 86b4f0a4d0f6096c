#include "InlineMath.h"

#include "LatexToUnicode.h"

#include <algorithm>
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

    // The first position at or after `p` where a span may start: a "$", or a "\\(" that a
    // later "\\)" may close.
    qsizetype nextOpening(qsizetype p)
    {
        const auto mayOpen = [](QChar c) { return c == u'$' || c == u'\\'; };
        for (;; ++p) {
            if (!m_parenthesisMayOpen) {
                const qsizetype dollar = m_text.indexOf(u'$', p);
                return dollar < 0 ? m_text.size() : dollar;
            }
            p = std::find_if(m_text.begin() + p, m_text.end(), mayOpen) - m_text.begin();
            if (p == m_text.size() || m_text[p] == u'$') return p;
            if (m_lastClosing == notFoundYet) m_lastClosing = m_text.lastIndexOf(uR"(\))");
            if (m_lastClosing < p + 2)
                m_parenthesisMayOpen = false; // from here on only dollars can open
            else if (at(p + 1) == u'(')
                return p;
        }
    }

    // Given a position nextOpening found.
    std::optional<MathSpan> spanAt(qsizetype p) const
    {
        if (m_text[p] == u'$') return dollarSpanAt(p);
        return parenthesisSpanAt(p);
    }

private:
    QChar at(qsizetype p) const { return p < m_text.size() ? m_text[p] : QChar(); }

    // "\(" to the nearest "\)", line breaks allowed; nextOpening knows there is one.
    MathSpan parenthesisSpanAt(qsizetype p) const
    {
        const qsizetype close = m_text.indexOf(uR"(\))", p + 2);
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
    static constexpr qsizetype notFoundYet = -2;
    qsizetype m_lastClosing = notFoundYet; // of "\)", found at the first backslash
    bool m_parenthesisMayOpen = true;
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
