/*
 * Stateless text checks for the phone chat: finding the first word that looks like a link,
 * trimming a reply and recognising the phone's lines by their sender.
 */
#include "services/LiveChatText.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace LiveChatText {

QString firstLink(const QString &text)
{
    static const QRegularExpression whiteSpace(u"\\s+"_s);
    static const QStringList prefixes{u"http://"_s, u"https://"_s, u"www."_s};
    static const QStringList domains{u".com"_s, u".org"_s, u".dev"_s,
                                     u".io"_s,  u".net"_s, u".edu"_s};
    const QStringList words = text.split(whiteSpace, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const QString lower = word.toLower();
        const auto startsWith = [&](const QString &p) { return lower.startsWith(p); };
        // Looks anywhere in the word, not just at its end, so a path after the domain does no
        // harm, and "a.common" also counts because it contains ".com".
        const auto contains = [&](const QString &d) { return lower.contains(d); };
        if (std::any_of(prefixes.begin(), prefixes.end(), startsWith) ||
            std::any_of(domains.begin(), domains.end(), contains))
            return word;
    }
    return {};
}

std::optional<QString> sendableReply(const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

bool isPhoneLine(const QString &sender)
{
    // An exact comparison: "Mobile" or a padded name is not the phone.
    return sender == u"mobile"_s;
}

} // namespace LiveChatText
