#include "core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOver();
    void staleSocketIsReplaced();
};

void TestSingleInstance::secondStartHandsOver()
{
    const QString name = u"merrow-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance first(name);
    QVERIFY(first.becomePrimary());
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);

    SingleInstance second(name);
    QVERIFY(!second.becomePrimary());
    QTRY_COMPARE(reopen.count(), 1);
}

void TestSingleInstance::staleSocketIsReplaced()
{
    const QString name = u"merrow-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
    // A crashed run leaves its socket file behind, with nobody listening on it.
    const QByteArray path = QDir::temp().filePath(name).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstance fresh(name);
    QVERIFY(fresh.becomePrimary());
    SingleInstance later(name);
    QSignalSpy reopen(&fresh, &SingleInstance::reopenRequested);
    QVERIFY(!later.becomePrimary());
    QTRY_COMPARE(reopen.count(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
