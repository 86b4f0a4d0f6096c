#pragma once

#include <QByteArray>
#include <QString>

// What the backend's "/v1/app/version" offers.
struct VersionManifest {
    QString latestVersion; // trimmed; "1.0.0" when missing
    QString downloadURL;   // trimmed; empty when missing
    QString releaseNotes;  // as sent

    // Any body: one that is not a JSON object reads as an empty object, a member that is
    // missing or not a string as its default.
    static VersionManifest parse(const QByteArray &body);
};

// Numeric string ordering: runs of digits compare by value, every other character by
// code point (case-sensitive), and a proper prefix is the smaller. Negative, zero or
// positive as `a` is older than, equal to or newer than `b`.
int compareVersions(const QString &a, const QString &b);
