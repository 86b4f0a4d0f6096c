#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>

namespace MarkupEscaping {

// The characters markup would read, all below 64: one bit each.
constexpr std::uint64_t specials = std::uint64_t(1) << u'&' | std::uint64_t(1) << u'<' |
                                   std::uint64_t(1) << u'>' | std::uint64_t(1) << u'"' |
                                   std::uint64_t(1) << u'\r';

constexpr bool needsEscaping(char16_t c)
{
    return c < 64 && ((specials >> c) & 1) != 0;
}

// The entity of a character that needs escaping, padded to a fixed size so that it is copied
// without a call.
struct Entity {
    static constexpr qsizetype room = 6;
    char16_t units[room];
    qsizetype length;
};

constexpr Entity entityOf(char16_t c)
{
    switch (c) {
    case u'&':
        return {{u'&', u'a', u'm', u'p', u';'}, 5};
    case u'<':
        return {{u'&', u'l', u't', u';'}, 4};
    case u'>':
        return {{u'&', u'g', u't', u';'}, 4};
    case u'"':
        return {{u'&', u'q', u'u', u'o', u't', u';'}, 6};
    default:
        return {{u'\n'}, 1};
    }
}

// The entities by character, looked up rather than chosen.
constexpr std::array<Entity, 64> entities = [] {
    std::array<Entity, 64> table{};
    for (char16_t c = 0; c < 64; ++c) {
        if (needsEscaping(c)) table[c] = entityOf(c);
    }
    return table;
}();

} // namespace MarkupEscaping

// Writes markup, or any text built from pieces, through a pointer, growing it only when what
// is written outgrows the room made for it; the text has its final size once the writer is
// gone.
class MarkupWriter {
public:
    MarkupWriter(QString &markup, qsizetype expectedSize) : m_markup(markup)
    {
        m_markup.resize(expectedSize);
        m_out = begin();
        m_room = m_out + m_markup.size();
    }
    ~MarkupWriter() { m_markup.resize(m_out - begin()); }
    MarkupWriter(const MarkupWriter &) = delete;
    MarkupWriter &operator=(const MarkupWriter &) = delete;

    // Lets `write(to)` write at most `size` code units from `to` on; it returns the end of what
    // it wrote.
    template <typename Write> void appendThrough(qsizetype size, Write &&write)
    {
        makeRoom(size);
        m_out = write(m_out);
    }

    // Room for `size` more code units, so that writing them grows the text at most once.
    void reserve(qsizetype size) { makeRoom(size); }

    void append(QStringView markup)
    {
        makeRoom(markup.size());
        m_out = std::copy(markup.utf16(), markup.utf16() + markup.size(), m_out);
    }

    // Text content of the markup: the characters that markup would read are escaped, and every
    // line ending becomes "\n" (the rich-text reader would turn "\r\n" into two breaks).
    // Inline: most calls are for runs of a few characters.
    Q_ALWAYS_INLINE void appendEscaped(QStringView text)
    {
        const char16_t *in = text.utf16();
        const char16_t *const inEnd = in + text.size();
        makeRoom(text.size());
        char16_t *out = m_out; // a local, so that the stores need not reload it
        for (; in < inEnd; ++in) {
            const char16_t c = *in;
            if (!MarkupEscaping::needsEscaping(c)) {
                *out++ = c;
                continue;
            }
            const MarkupEscaping::Entity &entity = MarkupEscaping::entities[c];
            if (c == u'\r' && in + 1 < inEnd && in[1] == u'\n') ++in;
            if (m_room - out < MarkupEscaping::Entity::room + (inEnd - in)) {
                m_out = out;
                grow(MarkupEscaping::Entity::room + (inEnd - in));
                out = m_out;
            }
            std::copy_n(entity.units, MarkupEscaping::Entity::room, out);
            out += entity.length;
        }
        m_out = out;
    }

private:
    char16_t *begin() { return reinterpret_cast<char16_t *>(m_markup.data()); }

    Q_ALWAYS_INLINE void makeRoom(qsizetype size)
    {
        if (m_room - m_out < size) grow(size);
    }

    Q_NEVER_INLINE void grow(qsizetype size)
    {
        const qsizetype written = m_out - begin();
        m_markup.resize(std::max(written + size, 2 * m_markup.size()));
        m_out = begin() + written;
        m_room = begin() + m_markup.size();
    }

    QString &m_markup;
    char16_t *m_out;
    char16_t *m_room;
};
