/*
 * Checks how a process claims a name through a local socket, and what happens when something
 * already sits at that name. Two SingleInstance objects in one process play the first and second
 * start, while plain POSIX sockets and a forked child set up the leftovers and the foreign
 * program. A start that finds a live instance of the same user gets false from becomePrimary, and
 * the first one emits reopenRequested. That signal needs a running event loop, which is why the
 * tests wait for it with QTRY_COMPARE.
 */
#include "core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kNobody = 65534;

// The zeroed structure and the copy of at most size - 1 bytes keep the path null-terminated. The
// path must fit into sun_path, as a longer one is cut.
sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    return address;
}

// A program of another user listening at `path`, until the object is destroyed.
class ForeignListener {
public:
    // Forks a child that listens as another user. The parent blocks on the pipe until the child
    // reports, so isListening() is settled when the constructor returns.
    explicit ForeignListener(const QString &path)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const QByteArray file = path.toLocal8Bit();
            const sockaddr_un address = socketAddress(file);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The order matters: bind and chmod run with root's rights, and the group is changed
            // before the user because setuid gives up the right to do so. Listening comes last, so
            // the credentials Linux reports to a connecting peer are those of kNobody.
            const bool listening =
                ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
                ::chmod(file.constData(), 0777) == 0 && ::setgid(kNobody) == 0 &&
                ::setuid(kNobody) == 0 && ::listen(fd, 8) == 0;
            const char answer = listening ? '1' : '0';
            (void)!::write(ready[1], &answer, 1);
            // The child must never return from here, or it would run the rest of the tests a
            // second time.
            for (;;)
                ::pause();
        }
        char answer = '0';
        (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        m_listening = answer == '1';
        m_path = path;
    }
    ~ForeignListener()
    {
        // Without a child m_pid is -1, and kill(-1) would signal every process this user may
        // signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // Killing the listener leaves its socket file behind, so it is removed by hand.
        QFile::remove(m_path);
    }
    bool isListening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
    QString m_path;
};

QString uniqueName()
{
    return u"merrow-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void staleSocketIsReplaced();
    void anotherUsersSocketDoesNotKeepUsFromStarting();
    void theRuntimeFolderHoldsTheName_data();
    void theRuntimeFolderHoldsTheName();

private:
    QTemporaryDir m_runtime; // owner-only, as a user's runtime folder
};

void TestSingleInstance::secondStartHandsOver_data()
{
    QTest::addColumn<QString>("name");
    // A bare name stands for a socket in the temporary folder, a full path for that very file.
    QTest::newRow("in the temporary folder") << uniqueName();
    QTest::newRow("in the runtime folder") << m_runtime.filePath(u"merrow-ai.socket"_s);
}

void TestSingleInstance::secondStartHandsOver()
{
    QFETCH(QString, name);
    SingleInstance first(name);
    QVERIFY(first.becomePrimary());
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);

    SingleInstance second(name);
    QVERIFY(!second.becomePrimary());
    QTRY_COMPARE(reopen.count(), 1);
}

void TestSingleInstance::staleSocketIsReplaced()
{
    const QString name = uniqueName();
    // A crashed run leaves its socket file behind, with nobody listening on it.
    const QByteArray path = QDir::temp().filePath(name).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(path);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    // Closing a bound socket does not delete its file, which is exactly the state wanted here.
    QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstance fresh(name);
    QVERIFY(fresh.becomePrimary());
    // A further start shows that the fresh instance really listens and did not merely report
    // success.
    SingleInstance later(name);
    QSignalSpy reopen(&fresh, &SingleInstance::reopenRequested);
    QVERIFY(!later.becomePrimary());
    QTRY_COMPARE(reopen.count(), 1);
}

void TestSingleInstance::anotherUsersSocketDoesNotKeepUsFromStarting()
{
    if (::getuid() != 0) QSKIP("making another user's program needs root");
    const QString name = uniqueName();
    // Declared before the instance, so the foreign program is still listening until the instance
    // is gone.
    ForeignListener foreign(QDir::temp().filePath(name));
    QVERIFY(foreign.isListening());
    SingleInstance instance(name);
    QVERIFY(instance.becomePrimary());
}

void TestSingleInstance::theRuntimeFolderHoldsTheName_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("used");
    QTest::newRow("owner-only") << 0700 << true;
    // With 0755 others may enter the folder, so the name falls back to one with the user id, such
    // as merrow-ai-1000 for user 1000.
    QTest::newRow("open to others") << 0755 << false;
}

void TestSingleInstance::theRuntimeFolderHoldsTheName()
{
    QFETCH(int, mode);
    QFETCH(bool, used);
    QTemporaryDir runtime;
    QVERIFY(::chmod(runtime.path().toLocal8Bit().constData(), mode_t(mode)) == 0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString name = SingleInstance::defaultName();
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // the variable would keep naming a deleted folder.
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(name, used ? runtime.filePath(u"merrow-ai.socket"_s)
                        : u"merrow-ai-%1"_s.arg(::getuid()));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
