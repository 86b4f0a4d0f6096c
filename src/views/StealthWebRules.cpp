/*
 * Gives QML the configured bookmarks and turns typed text into an address. Both methods read the
 * shared configuration at each call and keep nothing; WebAddressInput decides the target, given
 * the search address for the configured host.
 */
#include "StealthWebRules.h"

#include "core/AppState.h"
#include "core/WebAddressInput.h"

using namespace Qt::StringLiterals;

QVariantList StealthWebRules::quickBookmarks() const
{
    QVariantList list;
    for (const WebBookmark &bookmark : AppState::shared()->config().webBookmarks)
        list.append(QVariantMap{
            {u"title"_s, bookmark.title}, {u"url"_s, bookmark.url}, {u"icon"_s, bookmark.icon}});
    return list;
}

QString StealthWebRules::submitTarget(const QString &input)
{
    const AppConfig &config = AppState::shared()->config();
    return WebAddressInput::submitTarget(input,
                                         WebAddressInput::searchAddress(config.webSearchHost));
}
