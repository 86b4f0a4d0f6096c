#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// An Ed25519 public key in minisign's format: an optional "untrusted comment:" line,
// then Base64 of "Ed", the 8-byte key id and the 32-byte key.
struct MinisignPublicKey {
    QByteArray keyId;
    QByteArray key;

    static std::optional<MinisignPublicKey> parse(const QByteArray &text);
};

// Checks a minisign signature file (`.minisig`) over `data`: the prehashed form
// (Ed25519 over the BLAKE2b-512 of the data) by `key`, and the global signature over
// that signature and its trusted comment. Nullopt when both hold, else what failed.
std::optional<QString> minisignFailure(const QByteArray &data, const QByteArray &signatureFile,
                                       const MinisignPublicKey &key);
