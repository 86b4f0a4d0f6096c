/*
 * Makes random URL-safe tokens and checks whether a text has their form, judging by length and
 * alphabet alone.
 */
#include "SecretToken.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <algorithm>

namespace SecretToken {

QString make(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    // The default 32 bytes give 43 characters: 44 in Base64, less one padding sign.
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isWellFormed(QStringView text, qsizetype minLength)
{
    // 128 characters correspond to a token of 96 bytes.
    return text.size() >= minLength && text.size() <= 128 &&
           std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
           });
}

} // namespace SecretToken
