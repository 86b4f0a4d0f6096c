/*
 * Opens the setup guide through its window controller, clicks through its four steps and checks
 * texts, colours, permission flags and the stored result. Each test function gets a new temporary
 * directory, permissions object, QML engine and controller, while the shared AppState stays the
 * same for the whole run. Speech permission is changed by installing a model in the temporary
 * directory, and programs the guide starts are read back from a log. A function has to call
 * showWindow() before it looks up or clicks an item. main() redirects the settings directory
 * before the store is first used.
 */
#include "DesktopFixtures.h"
#include "core/AppState.h"
#include "platform/WindowSystem.h"
#include "platform/linux/LinuxAudioInput.h"
#include "platform/linux/LinuxPermissions.h"
#include "views/PermissionStatus.h"
#include "windows/OnboardingWindowController.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

// The setup guide in its real window on the real store, driven by mouse clicks.
class TestOnboardingView : public QObject {
    Q_OBJECT
public:
    // Keeps the settings directory chosen in main(), so that a test can find the written settings
    // file.
    explicit TestOnboardingView(QString configHome) : m_configHome(std::move(configHome)) {}

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Just a path at this point. Speech counts as missing until a test calls
        // installSpeechModel() on it.
        m_model = m_dir->filePath(u"model"_s);
        m_log = m_dir->filePath(u"starts.log"_s);
        // Only recording settings programs can start, never the machine's own.
        const QString bin = m_dir->filePath(u"bin"_s);
        DesktopFixtures::writeRecordingProgram(bin, u"gnome-control-center"_s, m_log);
        // Replaces the PATH instead of adding to it, so a program looked up by name is found in
        // this directory or not at all.
        qputenv("PATH", QFile::encodeName(bin));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");

        // The shared state outlives a test function, and the finishing tests set this flag, so it
        // is put back before each one.
        AppState::shared()->setHasCompletedOnboarding(false);
        m_finishes = 0;
        m_permissions = std::make_unique<LinuxPermissions>(m_model, m_audio);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(u"qrc:/"_s);
        // The controller is built from the engine and the permissions, so both must exist first.
        // The callback only counts, which lets a test tell one finish from none or two.
        m_controller = std::make_unique<OnboardingWindowController>(
            m_engine.get(), WindowSystem::platform(), *m_permissions, [this] { ++m_finishes; });
    }

    void cleanup()
    {
        // Takes things down in the reverse order of init(): the controller goes before the engine
        // and permissions it was given, and the directory with the model and log goes last.
        m_controller.reset();
        m_engine.reset();
        m_permissions.reset();
        m_dir.reset();
    }

    void stepsForwardAndBackWithClicks()
    {
        showWindow();
        // The guide opens on step 1, so three clicks show steps 2, 3 and 4. One click back gives
        // step 3, and two more give step 1, where there is nothing to go back to.
        for (const auto &line : {u"Step 2 of 4"_s, u"Step 3 of 4"_s, u"Step 4 of 4"_s}) {
            click("continueButton");
            QCOMPARE(item("stepLine")->property("text").toString(), line);
        }
        click("backButton");
        QCOMPARE(item("stepLine")->property("text").toString(), u"Step 3 of 4"_s);
        click("backButton");
        click("backButton");
        QCOMPARE(item("stepLine")->property("text").toString(), u"Step 1 of 4"_s);
        QVERIFY(!item("backButton")->isVisible());
        QCOMPARE(m_finishes, 0);
        QVERIFY(!AppState::shared()->hasCompletedOnboarding());
    }

    void eachStepShowsItsFooterAndProgress_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("leftButton");
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<QString>("mainText");
        QTest::newRow("welcome") << 0 << "skipButton"_ba << u"Skip Setup"_s << u"Continue →"_s;
        QTest::newRow("permissions") << 1 << "backButton"_ba << u"Back"_s << u"Continue →"_s;
        QTest::newRow("shortcuts") << 2 << "backButton"_ba << u"Back"_s << u"Continue →"_s;
        QTest::newRow("verification")
            << 3 << "backButton"_ba << u"Back"_s << u"I Understand — Launch Merrow AI"_s;
    }
    void eachStepShowsItsFooterAndProgress()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, leftButton);
        QFETCH(QString, leftText);
        QFETCH(QString, mainText);
        showWindow();
        // Each click moves one step, so the zero-based row value 2 ends at "Step 3 of 4".
        for (int i = 0; i < step; ++i)
            click("continueButton");

        QCOMPARE(item("stepLine")->property("text").toString(), u"Step %1 of 4"_s.arg(step + 1));
        QCOMPARE(item(leftButton)->property("text").toString(), leftText);
        QVERIFY(item(leftButton)->isVisible());
        // Both buttons exist on every step and one of them is hidden. item() aborts on a missing
        // name, so a button that was removed instead of hidden would end the run.
        const QByteArray other = leftButton == "skipButton" ? "backButton" : "skipButton";
        QVERIFY(!item(other)->isVisible());
        QCOMPARE(item("continueButton")->property("text").toString(), mainText);
        for (int i = 0; i < 4; ++i) {
            QQuickItem *capsule = capsuleOf(i);
            // The width is waited for because it may still be changing after the click. On row 1
            // the capsules must settle at 6, 18, 6 and 6.
            QTRY_COMPARE(capsule->width(), i == step ? 18.0 : 6.0);
            QCOMPARE(capsule->height(), 6.0);
        }
    }

    void finishingCompletesOnboarding_data()
    {
        QTest::addColumn<int>("continues");
        QTest::addColumn<QByteArray>("button");
        // Skipping needs no step forward. Launching takes three clicks to reach the last step, and
        // then a fourth on the same button, which finishes there instead of moving on.
        QTest::newRow("skip on the first step") << 0 << "skipButton"_ba;
        QTest::newRow("launch on the last step") << 3 << "continueButton"_ba;
    }
    void finishingCompletesOnboarding()
    {
        QFETCH(int, continues);
        QFETCH(QByteArray, button);
        showWindow();
        for (int i = 0; i < continues; ++i)
            click("continueButton");
        click(button);

        // Exactly one call: a second finish from the same click would show as 2.
        QCOMPARE(m_finishes, 1);
        QVERIFY(!m_controller->window()->isVisible());
        QVERIFY(AppState::shared()->hasCompletedOnboarding());
        // Looks under the directory handed to main(). If the store wrote elsewhere, the value
        // would be empty and the comparison would fail.
        const QSettings reread(m_configHome + u"/MerrowAI/MerrowAI.ini"_s, QSettings::IniFormat);
        QCOMPARE(reread.value(u"MerrowAI_hasCompletedOnboarding"_s).toString(), u"true"_s);
    }

    void permissionCardsShowTheSystemsAnswer_data()
    {
        QTest::addColumn<bool>("modelInstalled");
        QTest::newRow("speech model installed") << true;
        QTest::newRow("speech model missing") << false;
    }
    void permissionCardsShowTheSystemsAnswer()
    {
        QFETCH(bool, modelInstalled);
        // Installed before the window opens, so the first reading of the flags already finds the
        // model.
        if (modelInstalled) DesktopFixtures::installSpeechModel(m_model);
        showWindow();
        click("continueButton");

        // Offscreen has no X11 screen to read.
        verifyCard("screenCard", false, u"Grant / Open Settings"_s);
        verifyCard("speechCard", modelInstalled, modelInstalled ? u"Granted"_s : u"Allow Speech"_s);
        // Whether there is a microphone depends on the machine, so the expected card is worked out
        // from the same permissions object the window uses.
        const bool mic = m_permissions->hasMicrophone();
        verifyCard("micCard", mic, mic ? u"Granted"_s : u"Allow Microphone"_s);
    }

    void refreshButtonReadsTheFlagsAgain()
    {
        showWindow();
        click("continueButton");
        DesktopFixtures::installSpeechModel(m_model);
        // The model is there by now, yet the card must still show the old answer: flags are read
        // on request and do not follow the disk by themselves. This also proves that the next
        // click makes the difference.
        verifyCard("speechCard", false, u"Allow Speech"_s);
        click("refreshButton");
        verifyCard("speechCard", true, u"Granted"_s);
    }

    void reappearingReadsTheFlagsAgain()
    {
        showWindow();
        click("continueButton");
        m_controller->window()->close();
        DesktopFixtures::installSpeechModel(m_model);
        showWindow();
        // Closing hides the guide without resetting it, so it comes back on step 2, but with flags
        // read anew.
        QCOMPARE(item("stepLine")->property("text").toString(), u"Step 2 of 4"_s);
        verifyCard("speechCard", true, u"Granted"_s);
    }

    void screenButtonOpensSettingsThenRechecksLater()
    {
        showWindow();
        click("continueButton");
        click(cardButton("screenCard"));
        QTRY_COMPARE(DesktopFixtures::recordedStarts(m_log),
                     QStringList{u"gnome-control-center privacy"_s});
        // Installed only after the click, so neither the opening of the window nor the click can
        // have seen it. With no press on refresh, only a later check started by the button can
        // turn the speech card, and it has 3 seconds to do so.
        DesktopFixtures::installSpeechModel(m_model);
        verifyCard("speechCard", false, u"Allow Speech"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->permissionStatus()->hasSpeech(), 3000);
        verifyCard("speechCard", true, u"Granted"_s);
    }

    // The answer sets the flag at once; Linux has no panel for the speech model.
    void speechButtonTakesTheAnswer_data()
    {
        QTest::addColumn<bool>("installedBeforeClick");
        QTest::newRow("granted") << true;
        QTest::newRow("refused") << false;
    }
    void speechButtonTakesTheAnswer()
    {
        QFETCH(bool, installedBeforeClick);
        showWindow();
        click("continueButton");
        // Installed after the step is shown, so the card still reads as not granted and its button
        // can be clicked.
        if (installedBeforeClick) DesktopFixtures::installSpeechModel(m_model);
        click(cardButton("speechCard"));
        QTRY_COMPARE(item("speechCard")->property("granted").toBool(), installedBeforeClick);
        // In the refused row the comparison above holds at once. The pause gives a wrongly started
        // program time to write to the log before it is read.
        QTest::qWait(100);
        QCOMPARE(DesktopFixtures::recordedStarts(m_log), QStringList());
    }

    void refusedMicrophoneOpensTheSoundPanel()
    {
        // A granted card has its button disabled, so there would be nothing to click.
        if (m_permissions->hasMicrophone())
            QSKIP("this machine has an audio input, so the microphone is granted");
        showWindow();
        click("continueButton");
        click(cardButton("micCard"));
        QTRY_COMPARE(DesktopFixtures::recordedStarts(m_log),
                     QStringList{u"gnome-control-center sound"_s});
        verifyCard("micCard", false, u"Allow Microphone"_s);
    }

    // On X11 every capture sees the HUD: the check run from the last step says so. Run on
    // its own under X11 (the other functions run offscreen).
    void captureCheckRunsFromTheLastStep()
    {
        if (QGuiApplication::platformName() != u"xcb"_s) QSKIP("reads the screen of an X11 session");
        showWindow();
        for (int i = 0; i < 3; ++i)
            click("continueButton");
        click("captureCheckButton");
        QTRY_VERIFY_WITH_TIMEOUT(
            item("captureCheckResult")->property("text").toString().startsWith(u"Visible:"_s), 10000);
        QCOMPARE(item("captureCheckResult")->property("color").value<QColor>(), QColor(u"#ff9f0a"_s));
        // The result can appear before the button is usable again, so its return is waited for
        // separately.
        QTRY_VERIFY(item("captureCheckButton")->isEnabled());
        QCOMPARE(item("captureCheckButton")->property("text").toString(), u"Run Check"_s);
    }

private:
    // Also used to reopen a closed window. Clicks need an exposed window, and the size check pins
    // the layout they are aimed at.
    void showWindow()
    {
        m_controller->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        QCOMPARE(m_controller->window()->size(), QSize(540, 470));
    }

    QQuickItem *item(const QByteArray &name) const
    {
        auto *found = m_controller->window()->rootObject()->findChild<QQuickItem *>(
            QString::fromLatin1(name));
        // Ends the whole run with the missing name, so callers can use the result without a null
        // check.
        if (!found) qFatal("no item %s", name.constData());
        return found;
    }

    // Repeated items are children of the row only as items.
    QQuickItem *capsuleOf(int step) const
    {
        const QString name = u"stepCapsule"_s + QString::number(step);
        for (QQuickItem *child : item("stepProgress")->childItems())
            if (child->objectName() == name) return child;
        qFatal("no capsule %d", step);
    }

    QQuickItem *cardButton(const QByteArray &card) const
    {
        // The cards use the same object names for their parts, so the search has to start at the
        // card and not at the root.
        return item(card)->findChild<QQuickItem *>(u"actionButton"_s);
    }

    void click(const QByteArray &name) { click(item(name)); }
    // Waits for the step's fade-in to begin first.
    void click(QQuickItem *target)
    {
        QTRY_VERIFY(target->isVisible());
        // mouseClick() expects window coordinates, so the item's centre is mapped to the scene
        // first.
        const QPointF centre = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(m_controller->window(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Button and dot must agree: granted means a disabled button and a green dot, otherwise an
    // enabled button and an orange one. Nothing here waits, so the flags must be settled before
    // the call.
    void verifyCard(const QByteArray &card, bool granted, const QString &title) const
    {
        QQuickItem *button = cardButton(card);
        QCOMPARE(button->property("text").toString(), title);
        QCOMPARE(button->isEnabled(), !granted);
        const auto dot = item(card)->findChild<QQuickItem *>(u"statusDot"_s);
        QCOMPARE(dot->property("color").value<QColor>(),
                 QColor(granted ? u"#30d158"_s : u"#ff9f0a"_s));
    }

    QString m_configHome;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The same path goes to the permissions object and to installSpeechModel(); if they differed,
    // an installed model would not be noticed.
    QString m_model;
    QString m_log;
    int m_finishes = 0;
    // Declared before m_permissions, which is built on it in init(), and so destroyed after it.
    LinuxAudioInput m_audio;
    std::unique_ptr<LinuxPermissions> m_permissions;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<OnboardingWindowController> m_controller;
};

// Written out instead of using QTEST_MAIN because the environment has to be set before the
// application exists and the test takes an argument. The directory is declared first, so it is
// removed after the application and the test are gone.
int main(int argc, char *argv[])
{
    // The store reads its settings file from here on first use.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QGuiApplication app(argc, argv);
    TestOnboardingView test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_onboarding_view.moc"
