#include "DesktopFixtures.h"
#include "platform/linux/LinuxAudioInput.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/SpeechModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Makes the enum known to Qt's type system, through which QTest stores and fetches data columns.
Q_DECLARE_METATYPE(Permissions::Kind)

class TestLinuxPermissions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before every test function and again for each data row. The model folder is
    // only named here, not created, so a test starts without a model. Assigning the new folder
    // also deletes the previous one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_model = m_dir->filePath(u"model"_s);
        m_bin = m_dir->filePath(u"bin"_s);
        m_log = m_dir->filePath(u"starts.log"_s);
        QVERIFY(QDir().mkpath(m_bin));
        // With the search path cut down to this folder, a settings program installed on the
        // machine can neither be found nor opened by a test.
        qputenv("PATH", QFile::encodeName(m_bin));
    }

    // Each row names what to take out of a complete model, relative to its folder. An empty name
    // removes nothing, and "." stands for the model folder itself.
    void speechNeedsTheWholeModel_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("granted");
        QTest::newRow("complete") << QString() << true;
        QTest::newRow("no acoustic model") << u"en-us"_s << false;
        QTest::newRow("no language model") << u"en-us.lm.bin"_s << false;
        QTest::newRow("no dictionary") << u"cmudict-en-us.dict"_s << false;
        QTest::newRow("no folder") << u"."_s << false;
    }
    void speechNeedsTheWholeModel()
    {
        QFETCH(QString, removed);
        QFETCH(bool, granted);
        DesktopFixtures::installSpeechModel(m_model);
        if (!removed.isEmpty()) {
            const QString path = QDir(m_model).filePath(removed);
            // The acoustic model is a folder and the other parts are files, so removal differs.
            // Verifying it matters, as a part left behind would make the row test a complete
            // model.
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
        QCOMPARE(LinuxPermissions(m_model, m_audio).hasSpeechRecognition(), granted);
    }

    // Puts an empty file where the acoustic model folder was. A check for mere existence would
    // accept it.
    void speechAcousticModelMustBeAFolder()
    {
        DesktopFixtures::installSpeechModel(m_model);
        const QString acoustic = SpeechModel::acousticModelPath(m_model);
        QVERIFY(QDir(acoustic).removeRecursively());
        QFile file(acoustic);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!LinuxPermissions(m_model, m_audio).hasSpeechRecognition());
    }

    void speechFindsTheInstalledPackage()
    {
        // The system package is optional on a test machine, so its absence skips the test instead
        // of failing it.
        if (!QFileInfo::exists(SpeechModel::defaultFolder()))
            QSKIP("pocketsphinx-en-us is not installed");
        QVERIFY(LinuxPermissions(SpeechModel::defaultFolder(), m_audio).hasSpeechRecognition());
    }

    // Only an X11 session lets a client read the screen.
    void screenCaptureOnlyOnX11()
    {
        // The expectation follows the platform plugin in use, so the test is valid on xcb and on
        // any other platform.
        const bool onX11 = QGuiApplication::platformName() == u"xcb"_s;
        QCOMPARE(LinuxPermissions(m_model, m_audio).hasScreenCapture(), onX11);
    }

    void requestsAnswerLaterWithTheStatus_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("model installed") << true;
        QTest::newRow("model missing") << false;
    }
    // The callbacks write to locals by reference, which works because the test waits for both
    // answers before it returns.
    void requestsAnswerLaterWithTheStatus()
    {
        QFETCH(bool, installed);
        if (installed) DesktopFixtures::installSpeechModel(m_model);
        LinuxPermissions permissions(m_model, m_audio);
        QObject context;
        std::optional<bool> speech;
        std::optional<bool> mic;
        permissions.requestSpeechRecognition(&context, [&](bool granted) { speech = granted; });
        permissions.requestMicrophone(&context, [&](bool granted) { mic = granted; });
        // Nothing has gone back to the event loop yet, so an answer present here would mean that
        // the callback ran inside the request.
        QVERIFY(!speech && !mic);
        QTRY_VERIFY(speech && mic);
        QCOMPARE(*speech, installed);
        // Whether a microphone is available depends on the machine, so the answer is compared with
        // the object's own status and not with a fixed value.
        QCOMPARE(*mic, permissions.hasMicrophone());
    }

    // The context is destroyed before the event loop gets to run. The wait then gives a pending
    // answer time to arrive, and it must not.
    void answerNeverReachesAGoneContext()
    {
        LinuxPermissions permissions(m_model, m_audio);
        bool answered = false;
        {
            QObject context;
            permissions.requestSpeechRecognition(&context, [&](bool) { answered = true; });
        }
        QTest::qWait(50);
        QVERIFY(!answered);
    }

    void openerWithoutSettingsProgramDoesNothing_data() { kinds(); }
    void openerWithoutSettingsProgramDoesNothing()
    {
        QFETCH(Permissions::Kind, kind);
        QVERIFY(!LinuxPermissions(m_model, m_audio).openSettings(kind));
    }

    // An empty "started" means that the desktop has no panel for that kind: openSettings must
    // return false and start nothing.
    void openerStartsTheDesktopsPanel_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<Permissions::Kind>("kind");
        QTest::addColumn<QString>("started");
        using Kind = Permissions::Kind;
        QTest::newRow("GNOME screen")
            << "GNOME"_ba << Kind::ScreenCapture << u"gnome-control-center privacy"_s;
        // XDG_CURRENT_DESKTOP can be a list separated by colons, so GNOME has to be recognised as
        // one entry of it.
        QTest::newRow("GNOME microphone")
            << "ubuntu:GNOME"_ba << Kind::Microphone << u"gnome-control-center sound"_s;
        QTest::newRow("Plasma microphone")
            << "KDE"_ba << Kind::Microphone << u"systemsettings kcm_pulseaudio"_s;
        QTest::newRow("GNOME speech") << "GNOME"_ba << Kind::SpeechRecognition << QString();
        QTest::newRow("Plasma speech") << "KDE"_ba << Kind::SpeechRecognition << QString();
    }
    void openerStartsTheDesktopsPanel()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(Permissions::Kind, kind);
        QFETCH(QString, started);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        // Both programs are installed whatever the desktop, so starting the wrong one leaves a
        // line in the log.
        for (const QString &program : {u"gnome-control-center"_s, u"systemsettings"_s})
            DesktopFixtures::writeRecordingProgram(m_bin, program, m_log);

        QCOMPARE(LinuxPermissions(m_model, m_audio).openSettings(kind), !started.isEmpty());
        if (started.isEmpty()) {
            // That nothing starts cannot be waited for, so the test allows 100 ms for a stray
            // program to write its line before it looks.
            QTest::qWait(100);
            QCOMPARE(DesktopFixtures::recordedStarts(m_log), QStringList());
        } else {
            // The program runs as its own process and may write its line after openSettings has
            // returned, so the log is read repeatedly until it matches or the time is up.
            QTRY_COMPARE(DesktopFixtures::recordedStarts(m_log), QStringList{started});
        }
    }

private:
    // Shared rows for tests that cover every kind. It is not in the slots section, so QTest does
    // not run it as a test.
    static void kinds()
    {
        QTest::addColumn<Permissions::Kind>("kind");
        QTest::newRow("screen") << Permissions::Kind::ScreenCapture;
        QTest::newRow("microphone") << Permissions::Kind::Microphone;
        QTest::newRow("speech") << Permissions::Kind::SpeechRecognition;
    }

    // Held by pointer so that init() can replace it; the folder is deleted along with the object.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One audio input serves all tests, and each LinuxPermissions is built with it.
    LinuxAudioInput m_audio;
    QString m_model;
    QString m_bin;
    QString m_log;
};

// A GUI application is needed here, because the screen capture test asks QGuiApplication for the
// platform name.
QTEST_MAIN(TestLinuxPermissions)
#include "test_linux_permissions.moc"
