/*
 * Builds the installation's configuration by laying non-blank values from the settings over the
 * defaults of AppConfig, then swapping in the remembered address of the app's own server where it
 * still applies. loadPreparingSharing() runs load() and adds a stored token where sharing needs
 * one. The address helpers work on the loaded fields, so the default companion address follows
 * whichever backend address was settled on.
 */
#include "AppConfig.h"

#include "SecretToken.h"
#include "SettingsValues.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The two keys work as a pair: the first holds the configured address that the second one
// replaces.
const QString kOwnBackendForKey = u"MerrowAI_ownBackendFor"_s;
const QString kOwnBackendURLKey = u"MerrowAI_ownBackendURL"_s;
} // namespace

AppConfig AppConfig::load(const QSettings &settings)
{
    AppConfig config;
    // A missing or blank value leaves the field's default in place, so a setting cannot be used to
    // empty a field.
    const auto take = [&](const QString &key, QString &field) {
        if (auto text = SettingsValues::readText(settings, u"Config/"_s + key);
            text && !text->trimmed().isEmpty())
            field = text->trimmed();
    };
    take(u"backendBaseURL"_s, config.backendBaseURL);
    take(u"backendToken"_s, config.backendToken);
    take(u"companionURL"_s, config.companionURL);
    take(u"retiredCompanionHost"_s, config.retiredCompanionHost);
    take(u"webStartURL"_s, config.webStartURL);
    take(u"webSearchHost"_s, config.webSearchHost);
    // The key contains the title, so a bookmark whose title changes no longer finds its stored
    // address.
    for (WebBookmark &bookmark : config.webBookmarks)
        take(u"bookmark"_s + bookmark.title, bookmark.url);
    config.shareOnLocalNetwork =
        SettingsValues::readFlag(settings, u"Config/shareOnLocalNetwork"_s).value_or(false);
    while (config.backendBaseURL.endsWith(u'/'))
        config.backendBaseURL.chop(1);
    const auto standsFor = SettingsValues::readText(settings, kOwnBackendForKey);
    const auto own = SettingsValues::readText(settings, kOwnBackendURLKey);
    // The replacement holds only while the configured address is still the one it was remembered
    // for; configuring another address makes load() ignore it.
    if (standsFor == config.backendBaseURL && own && QUrl(*own).isValid() && !own->isEmpty()) {
        config.backendStandsFor = config.backendBaseURL;
        config.backendBaseURL = *own;
    }
    return config;
}

void AppConfig::rememberOwnBackend(QSettings &settings, const AppConfig &config,
                                   const QString &ownBaseURL)
{
    // After a replacement backendBaseURL is already our own address, so the configured one comes
    // from backendStandsFor; otherwise the next load() would find no match.
    settings.setValue(kOwnBackendForKey, config.backendStandsFor.isEmpty()
                                             ? config.backendBaseURL
                                             : config.backendStandsFor);
    settings.setValue(kOwnBackendURLKey, ownBaseURL);
    settings.sync();
}

AppConfig AppConfig::loadPreparingSharing(QSettings &settings)
{
    AppConfig config = load(settings);
    // A token that exists is kept, since replacing it would cut off whoever already uses it.
    if (config.shareOnLocalNetwork && config.isLoopbackBackend() && config.backendToken.isEmpty()) {
        config.backendToken = SecretToken::make();
        settings.setValue(u"Config/backendToken"_s, config.backendToken);
        settings.sync();
    }
    return config;
}

bool AppConfig::isLoopbackBackend() const
{
    const QUrl base(backendBaseURL);
    // A host name that is no IP literal gives a null QHostAddress, so "localhost" has to be
    // compared by name.
    return base.scheme() == u"http"_s &&
           (base.host() == u"localhost"_s || QHostAddress(base.host()).isLoopback());
}

QString AppConfig::localNetworkAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress address = entry.ip();
            // The first match wins; link-local addresses (169.254.x.x) are passed over.
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
                !address.isLinkLocal())
                return address.toString();
        }
    }
    return {};
}

QString AppConfig::defaultCompanionURL() const
{
    if (!companionURL.isEmpty()) return companionURL;
    if (shareOnLocalNetwork && isLoopbackBackend()) {
        if (const QString address = localNetworkAddress(); !address.isEmpty()) {
            QUrl onNetwork(backendBaseURL);
            onNetwork.setHost(address);
            return onNetwork.toString() + u'/';
        }
    }
    return backendBaseURL + u'/';
}
