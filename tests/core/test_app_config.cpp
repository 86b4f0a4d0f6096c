/*
 * Checks how AppConfig is read from a settings store: when a sharing token is made and written
 * back, when the address of an own local server replaces the configured one, and how the companion
 * address and the browser bookmarks are chosen. Tests that need a store seed one through
 * settings(), load an AppConfig from it and compare its fields; the token test also looks at what
 * loading left in the store. All stores share one temporary folder and are kept apart by a running
 * number.
 */
#include "core/AppConfig.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAppConfig : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Keys are given without their group: "backendToken" is stored as "Config/backendToken". The
    // caller owns the returned store.
    std::unique_ptr<QSettings> settings(const QVariantMap &config)
    {
        // The counter goes up before use, giving 1.ini, 2.ini and so on, so no data row meets a
        // token that an earlier row had written.
        auto s = std::make_unique<QSettings>(m_dir.filePath(u"%1.ini"_s.arg(++m_files)),
                                             QSettings::IniFormat);
        for (auto it = config.begin(); it != config.end(); ++it)
            s->setValue(u"Config/"_s + it.key(), it.value());
        return s;
    }
    int m_files = 0;

private Q_SLOTS:
    void sharingMakesAndKeepsOneToken_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<bool>("makesToken");
        QTest::newRow("not shared") << QVariantMap{} << false;
        QTest::newRow("shared default backend")
            << QVariantMap{{u"shareOnLocalNetwork"_s, true}} << true;
        QTest::newRow("shared remote backend")
            << QVariantMap{{u"shareOnLocalNetwork"_s, true},
                           {u"backendBaseURL"_s, u"https://merrow.example.org"_s}}
            << false;
        QTest::newRow("own token kept")
            << QVariantMap{{u"shareOnLocalNetwork"_s, true}, {u"backendToken"_s, u"mine"_s}}
            << false;
    }
    void sharingMakesAndKeepsOneToken()
    {
        QFETCH(QVariantMap, config);
        QFETCH(bool, makesToken);
        auto s = settings(config);
        // Has to be read before the load, which may put a token into this same store.
        const QString before = s->value(u"Config/backendToken"_s).toString();
        const AppConfig loaded = AppConfig::loadPreparingSharing(*s);
        if (makesToken) {
            QCOMPARE(loaded.backendToken.size(), 43);
            QCOMPARE(s->value(u"Config/backendToken"_s).toString(), loaded.backendToken);
            // A second load must find the stored token and not make another.
            QCOMPARE(AppConfig::loadPreparingSharing(*s).backendToken, loaded.backendToken);
        } else {
            QCOMPARE(loaded.backendToken, before);
            QCOMPARE(s->value(u"Config/backendToken"_s).toString(), before);
        }
    }

    void theOwnServersAddressStandsInOnlyForTheAddressItReplaced_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("standsFor");
        QTest::newRow("built-in address")
            << QVariantMap{} << u"http://127.0.0.1:40123"_s << u"http://127.0.0.1:8787"_s;
        QTest::newRow("configured address changed since")
            << QVariantMap{{u"backendBaseURL"_s, u"http://127.0.0.1:9000"_s}}
            << u"http://127.0.0.1:9000"_s << QString();
    }
    // The address is remembered for a default AppConfig, that is for port 8787. With nothing
    // configured, 40123 takes its place and backendStandsFor names the old address; with port 9000
    // configured the remembered address no longer applies.
    void theOwnServersAddressStandsInOnlyForTheAddressItReplaced()
    {
        QFETCH(QVariantMap, config);
        QFETCH(QString, base);
        QFETCH(QString, standsFor);
        auto s = settings(config);
        // Remembered while the built-in address was configured.
        AppConfig::rememberOwnBackend(*s, AppConfig(), u"http://127.0.0.1:40123"_s);
        const AppConfig loaded = AppConfig::load(*s);
        QCOMPARE(loaded.backendBaseURL, base);
        QCOMPARE(loaded.backendStandsFor, standsFor);
    }

    void companionAddressFollowsSharing()
    {
        AppConfig config;
        QCOMPARE(config.defaultCompanionURL(), u"http://127.0.0.1:8787/"_s);
        config.shareOnLocalNetwork = true;
        // The test machine may have no network address, so the expected value depends on this
        // call: when it is empty, the loopback address stays.
        const QString address = AppConfig::localNetworkAddress();
        QCOMPARE(config.defaultCompanionURL(), address.isEmpty()
                                                   ? u"http://127.0.0.1:8787/"_s
                                                   : u"http://%1:8787/"_s.arg(address));
        // A companion address set by hand wins, even with sharing still on.
        config.companionURL = u"https://pages.example.org/"_s;
        QCOMPARE(config.defaultCompanionURL(), u"https://pages.example.org/"_s);
    }

    void browserAddressesFromSettings()
    {
        const AppConfig defaults = AppConfig::load(*settings({}));
        QCOMPARE(defaults.webBookmarks.size(), 9);
        QCOMPARE(defaults.webBookmarks.last().url, u"https://leetcode.com/problemset/all/"_s);

        const AppConfig loaded =
            AppConfig::load(*settings({{u"webSearchHost"_s, u"search.example"_s},
                                       {u"bookmarkGitHub"_s, u"https://git.example/"_s}}));
        QCOMPARE(loaded.webSearchHost, u"search.example"_s);
        // Overriding one bookmark changes its address only; titles and order still match the
        // defaults, index by index.
        for (qsizetype i = 0; i < loaded.webBookmarks.size(); ++i) {
            const WebBookmark &bookmark = loaded.webBookmarks[i];
            QCOMPARE(bookmark.title, defaults.webBookmarks[i].title);
            QCOMPARE(bookmark.url, bookmark.title == u"GitHub"_s ? u"https://git.example/"_s
                                                                 : defaults.webBookmarks[i].url);
        }
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "test_app_config.moc"
