#include "AppConfig.h"

#include "SettingsValues.h"

using namespace Qt::StringLiterals;

AppConfig AppConfig::load(const QSettings &settings)
{
    AppConfig config;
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
    while (config.backendBaseURL.endsWith(u'/'))
        config.backendBaseURL.chop(1);
    return config;
}

QString AppConfig::defaultCompanionURL() const
{
    return companionURL.isEmpty() ? backendBaseURL + u'/' : companionURL;
}
