/*
 * Checks a minisign signature file against one public key, using libsodium functions looked up at
 * run time. minisignFailure returns the first reason to refuse, or nullopt when both signatures
 * hold. The first signature covers a hash of the data, the second covers the first signature
 * together with the trusted comment, which ties that comment to this data.
 */
#include "MinisignSignature.h"

#include "core/OnDemandLibrary.h"

#include <QList>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeyIdBytes = 8;

OnDemandLibrary &sodium()
{
    static OnDemandLibrary library(QStringLiteral(MERROW_SODIUM_SONAME));
    return library;
}

// libsodium's functions this check calls, found when an update is first checked.
struct Sodium {
    decltype(sodium_init) *init = sodium().function<decltype(sodium_init)>("sodium_init");
    decltype(crypto_generichash) *hash =
        sodium().function<decltype(crypto_generichash)>("crypto_generichash");
    decltype(crypto_sign_verify_detached) *verify =
        sodium().function<decltype(crypto_sign_verify_detached)>("crypto_sign_verify_detached");

    // The pointers are tested first, so init is not called through a null one. sodium_init returns
    // 0 the first time and 1 when already done, and both count as started.
    bool started() const { return init && hash && verify && init() >= 0; }
};

// A line break at the end yields one more, empty entry: four ended lines give five. Callers
// therefore test for a minimum number of lines, not an exact one.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> result;
    for (const QByteArray &line : text.split('\n'))
        result.append(line.endsWith('\r') ? line.chopped(1) : line);
    return result;
}

// Stops at an invalid character instead of skipping it, and demands the exact size, so callers can
// cut the result at fixed positions without checking its length.
std::optional<QByteArray> strictBase64(const QByteArray &text, qsizetype size)
{
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) return std::nullopt;
    return decoded.decoded;
}

bool verifyEd25519(const Sodium &sodium, const QByteArray &signature, const QByteArray &message,
                   const QByteArray &key)
{
    return sodium.verify(reinterpret_cast<const unsigned char *>(signature.data()),
                         reinterpret_cast<const unsigned char *>(message.data()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(key.data())) == 0;
}

} // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::parse(const QByteArray &text)
{
    QList<QByteArray> keyLines = lines(text);
    if (!keyLines.isEmpty() && keyLines.first().startsWith("untrusted comment:"))
        keyLines.removeFirst();
    if (keyLines.isEmpty()) return std::nullopt;
    // Two bytes of algorithm, eight of key id and the 32-byte key: 42 in all.
    const auto raw = strictBase64(keyLines.first(), 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
    if (!raw || !raw->startsWith("Ed")) return std::nullopt;
    return MinisignPublicKey{raw->mid(2, kKeyIdBytes), raw->mid(2 + kKeyIdBytes)};
}

std::optional<QString> minisignFailure(const QByteArray &data, const QByteArray &signatureFile,
                                       const MinisignPublicKey &key)
{
    const Sodium sodium;
    if (!sodium.started()) return u"the signature library cannot start"_s;
    const QList<QByteArray> sigLines = lines(signatureFile);
    const QByteArray trustedPrefix = "trusted comment: ";
    if (sigLines.size() < 4 || !sigLines[0].startsWith("untrusted comment:") ||
        !sigLines[2].startsWith(trustedPrefix))
        return u"the signature file is malformed"_s;

    // Laid out like the key, with a 64-byte signature at the end: 2 + 8 + 64 = 74 bytes. The
    // global signature has no header, just its 64 bytes.
    const auto signature = strictBase64(sigLines[1], 2 + kKeyIdBytes + crypto_sign_BYTES);
    const auto globalSignature = strictBase64(sigLines[3], crypto_sign_BYTES);
    if (!signature || !globalSignature) return u"the signature file is malformed"_s;
    // "ED" is the prehashed form; the legacy "Ed" signs the whole file and is refused.
    if (!signature->startsWith("ED")) return u"the signature is not of the prehashed kind"_s;
    // The id merely picks out a clearer message for a wrong key; the proof is the verification
    // below.
    if (signature->mid(2, kKeyIdBytes) != key.keyId)
        return u"the update is signed by another key"_s;

    // The signed message is this 64-byte unkeyed hash, not the data itself, so size and parameters
    // must match what the signer used.
    QByteArray digest(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    sodium.hash(reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()),
                reinterpret_cast<const unsigned char *>(data.data()), quint64(data.size()), nullptr,
                0);
    const QByteArray ed25519 = signature->mid(2 + kKeyIdBytes);
    if (!verifyEd25519(sodium, ed25519, digest, key.key)) return u"the signature does not match"_s;
    // The prefix is not part of what was signed: for "trusted comment: v2" the bytes "v2" are
    // appended to the 64 signature bytes.
    const QByteArray trustedComment = sigLines[2].mid(trustedPrefix.size());
    if (!verifyEd25519(sodium, *globalSignature, ed25519 + trustedComment, key.key))
        return u"the trusted comment's signature does not match"_s;
    return std::nullopt;
}
