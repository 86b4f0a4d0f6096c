#include "InlineMath.h"

#include "LatexToUnicode.h"
#include "MarkupWriter.h"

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

    // The first position at or after `p` where a span may start: a "$", or a "\\(" while a
    // "\\)" may still close one. A "\\(" is found by its "(", the rarer of the two.
    qsizetype nextOpening(qsizetype p) const
    {
        const QChar *const begin = m_text.constData();
        const QChar *const end = begin + m_text.size();
        const auto mayOpen = [](QChar c) { return c == u'$' || c == u'('; };
        for (const QChar *c = begin + p;; ++c) {
            if (!m_closingParenthesisLeft) {
                const qsizetype dollar = m_text.indexOf(u'$', c - begin);
                return dollar < 0 ? m_text.size() : dollar;
            }
            if (c == end) return m_text.size();
            if (!mayOpen(*c)) c = std::find_if(c, end, mayOpen);
            if (c == end || *c == u'$') return c - begin;
            if (c - begin > p && c[-1] == u'\\') return c - 1 - begin;
        }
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
    std::optional<MarkupWriter> writer; // made at the first span: most texts have none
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
        if (!writer) writer.emplace(result, text.size());
        writer->append(QStringView(text).sliced(copied, p - copied));
        appendConvertedLatex(
            QStringView(text).sliced(span->contentStart, span->contentEnd - span->contentStart),
            *writer);
        copied = p = span->end;
    }
    if (!writer) return text;
    writer->append(QStringView(text).sliced(copied));
    writer.reset();
    return result;
}
