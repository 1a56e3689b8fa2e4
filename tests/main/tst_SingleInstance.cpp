// One instance per user: launches of a program built on SingleInstance find each other
// through the lock and the socket, and what a crash leaves behind does not stop the next.
#include "main/SingleInstance.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;
const QString kName = QStringLiteral("probe-instance");

// A launch of the probe that stays running while it is the instance.
class Probe
{
public:
    explicit Probe(const QString& dir)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(qEnvironmentVariable("PRAVIX_INSTANCE_PROBE"), {dir, kName});
    }
    ~Probe()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(kWaitMs)) {
                process_.kill();
                process_.waitForFinished(kWaitMs);
            }
        }
    }
    // The next line it prints, empty when none comes.
    QByteArray nextLine()
    {
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < kWaitMs)
            process_.waitForReadyRead(100);
        return process_.readLine().trimmed();
    }
    // Its claim, after it has ended.
    QByteArray finish()
    {
        const QByteArray line = nextLine();
        if (!process_.waitForFinished(kWaitMs))
            return "still running";
        return process_.exitCode() == 0 ? line
                                        : "exit code " + QByteArray::number(process_.exitCode());
    }
    void crash()
    {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

// A socket file bound and never unlinked, as a process that died without closing leaves it.
bool leaveBoundSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= static_cast<int>(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Later launches hand over to the running one, which sees each request; a peer that
    // sends something else is dropped without a request and without harming the instance.
    void laterLaunchesRaiseTheRunningOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Probe first(dir.path());
        QCOMPARE(first.nextLine(), QByteArray("primary"));

        QLocalSocket stranger;
        stranger.connectToServer(dir.filePath(kName));
        QVERIFY(stranger.waitForConnected(kWaitMs));
        stranger.write("show me your files please\n");
        QVERIFY(stranger.waitForDisconnected(kWaitMs));

        for (int launch = 0; launch < 2; ++launch) {
            Probe second(dir.path());
            QCOMPARE(second.finish(), QByteArray("handed"));
            QCOMPARE(first.nextLine(), QByteArray("raise"));
        }
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void leftoversAreTakenOver_data()
    {
        QTest::addColumn<bool>("killInstance");
        QTest::newRow("instance killed") << true;
        QTest::newRow("socket file alone") << false;
    }
    // A crashed instance leaves its socket and its lock behind; the next launch runs and
    // serves a new socket that the launch after it reaches.
    void leftoversAreTakenOver()
    {
        QFETCH(bool, killInstance);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(kName);
        if (killInstance) {
            Probe crashed(dir.path());
            QCOMPARE(crashed.nextLine(), QByteArray("primary"));
            crashed.crash();
            QVERIFY(QFileInfo::exists(socket + ".lock"));
        } else {
            QVERIFY(leaveBoundSocket(socket));
        }
        QVERIFY(QFileInfo::exists(socket));

        Probe next(dir.path());
        QCOMPARE(next.nextLine(), QByteArray("primary"));
        Probe after(dir.path());
        QCOMPARE(after.finish(), QByteArray("handed"));
        QCOMPARE(next.nextLine(), QByteArray("raise"));
    }

    // A live holder of the lock that never answers does not keep a launch waiting: it
    // gives up after its connect time-out instead of running a second instance.
    void silentHolderIsNotJoined()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLockFile lock(dir.filePath(kName + ".lock"));
        QVERIFY(lock.tryLock(0));
        Probe launch(dir.path());
        QCOMPARE(launch.finish(), QByteArray("unanswered"));
    }

    void runtimeDirectory_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << "private" << true;
        QTest::newRow("group may write") << "group-writable" << false;
        QTest::newRow("others may write") << "world-writable" << false;
        QTest::newRow("link to a private one") << "link" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    // The socket only goes where no one else may replace it; otherwise the user's own
    // directory under the temporary directory is made and used.
    void runtimeDirectory()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString target = home.filePath("run");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
        QString runtime = target;
        if (kind == "group-writable")
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0770) == 0);
        else if (kind == "world-writable")
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0707) == 0);
        else if (kind == "link")
            QVERIFY(QFile::link(target, runtime = home.filePath("run-link")));
        else if (kind == "relative")
            runtime = "run";
        else if (kind == "missing")
            runtime = home.filePath("absent");

        const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray saved_tmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(home.path()));
        const QString chosen = kalo::pc::SingleInstance::runtimeDirectory();
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
        qputenv("TMPDIR", saved_tmp);

        const QString fallback
            = home.filePath(QStringLiteral("pravix-kivucam-%1").arg(::geteuid()));
        QCOMPARE(chosen, used ? target : fallback);
        if (!used) {
            struct stat st
            {
            };
            QVERIFY(::lstat(QFile::encodeName(fallback).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
    }

    // Another user's directory (or a link an attacker put) in the fallback's place is
    // refused rather than used.
    void fallbackInTheWayIsRefused()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString fallback
            = home.filePath(QStringLiteral("pravix-kivucam-%1").arg(::geteuid()));
        QVERIFY(QFile::link(home.path(), fallback));
        const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray saved_tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(home.path()));
        const QString chosen = kalo::pc::SingleInstance::runtimeDirectory();
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
        qputenv("TMPDIR", saved_tmp);
        QVERIFY2(chosen.isEmpty(), qPrintable(chosen));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
