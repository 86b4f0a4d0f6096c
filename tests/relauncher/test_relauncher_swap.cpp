/*
 * Starts the relauncher from an installed bundle, lets it swap in an incoming one, and checks
 * which version is left at the install path. Each row of swap_data() names a step to stop before,
 * or none, and swap() builds both bundles anew for it, with a sleeping process in the place of the
 * app. Tree hashes taken before the start decide afterwards whether the old or the new bundle is
 * there whole. The key pair from initTestCase() is shared by the rows.
 */
#include "UpdateBundles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The state letter of /proc/PID/stat ('T' once the process has stopped itself).
char processState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end: in "7 (a) b) T 1" the state is two characters after the last ')'.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && end + 2 < line.size() ? line[end + 2] : 0;
}

} // namespace

// The swap with the real relauncher: killed at each step in turn, the install path
// holds the old or the new bundle complete and runnable, never neither.
class TestRelauncherSwap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_keys = UpdateBundles::makeKeyPair(m_root.path(), u"test"_s);
    }

    void swap_data()
    {
        QTest::addColumn<QByteArray>("killedBefore"); // empty: runs to the end
        QTest::addColumn<bool>("newRuns");            // the new bin/merrow may be started
        QTest::addColumn<QString>("expected");        // the version at the install path
        // Up to a stop just before the exchange, the old bundle must still be in place.
        for (const char *step : {"wait", "stage", "exchange"})
            QTest::newRow(step) << QByteArray(step) << true << u"1.0"_s;
        for (const char *step : {"check", "remove-old", "remove-work", "launch"})
            QTest::newRow(step) << QByteArray(step) << true << u"2.0"_s;
        QTest::newRow("complete") << QByteArray() << true << u"2.0"_s;
        QTest::newRow("new one cannot start: rolled back") << QByteArray() << false << u"1.0"_s;
    }
    void swap()
    {
        QFETCH(QByteArray, killedBefore);
        QFETCH(bool, newRuns);
        QFETCH(QString, expected);
        QTemporaryDir case_(m_root.filePath(u"case-XXXXXX"_s));
        const QDir dir(case_.path());
        // Spaces, both kinds of quote and a dollar sign would break a step that passed this path
        // through a shell unquoted.
        const QString installFolder = dir.filePath(u"Apps it's \"odd\" $HOME"_s);
        const QString installed = QDir(installFolder).filePath(u"MerrowAI.app"_s);
        const QString work = dir.filePath(u"merrow_update_1"_s);
        const QString incoming = QDir(work).filePath(u"MerrowAI.app"_s);
        UpdateBundles::makeBundle(installed, u"1.0"_s, m_keys.publicKeyFile);
        UpdateBundles::makeBundle(incoming, u"2.0"_s, m_keys.publicKeyFile);
        // Without execute permission the new version cannot be started, so this row expects the
        // old one back.
        if (!newRuns)
            QFile::setPermissions(QDir(incoming).filePath(u"bin/merrow"_s),
                                  QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray oldTree = UpdateBundles::treeHash(installed);
        const QByteArray newTree = UpdateBundles::treeHash(incoming);
        const QString marker = dir.filePath(u"marker"_s);

        QProcess app;
        app.start(u"sleep"_s, {u"60"_s});
        QVERIFY(app.waitForStarted());
        QProcess relauncher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(UpdateBundles::kMarkerVariable), marker);
        if (!killedBefore.isEmpty())
            environment.insert(u"MERROW_RELAUNCHER_STOP_BEFORE"_s, QString::fromLatin1(killedBefore));
        relauncher.setProcessEnvironment(environment);
        relauncher.start(QDir(installed).filePath(u"bin/merrow-relauncher"_s),
                         {installed, incoming, work, QString::number(app.processId())});
        QVERIFY(relauncher.waitForStarted());
        app.kill();
        // This also reaps the child; as a zombie it would still hold its process ID, which the
        // relauncher was given.
        QVERIFY(app.waitForFinished());

        if (killedBefore.isEmpty()) {
            QVERIFY(relauncher.waitForFinished(20000));
            // The marker is polled because it may appear only after the relauncher has exited.
            QTRY_VERIFY(QFile::exists(marker));
            QFile written(marker);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(written.readAll()), expected);
            QVERIFY(!QFile::exists(work) || !newRuns);
        } else {
            // Waiting for the stopped state puts the kill at the chosen step and not somewhere
            // before it; SIGKILL also ends a stopped process.
            QTRY_COMPARE_WITH_TIMEOUT(processState(relauncher.processId()), 'T', 20000);
            ::kill(pid_t(relauncher.processId()), SIGKILL);
            QVERIFY(relauncher.waitForFinished());
        }

        const QByteArray tree = UpdateBundles::treeHash(installed);
        QCOMPARE(tree, expected == u"1.0"_s ? oldTree : newTree);
        QCOMPARE(UpdateBundles::runBundle(installed), expected);
    }

private:
    QTemporaryDir m_root;
    UpdateBundles::KeyPair m_keys;
};

QTEST_GUILESS_MAIN(TestRelauncherSwap)
#include "test_relauncher_swap.moc"
