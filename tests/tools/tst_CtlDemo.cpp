// pravix-kivucam-ctl against the real thing: the demo executable started in place inside a
// private network namespace, its control API steering the simulated camera, and a second
// launch of the demo handing over to the first.
#include "NamespaceVerdict.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {

constexpr const char* kChildFlag = "PRAVIX_CTL_DEMO_CHILD";
// Bounds each single wait in milliseconds, so a case that waits several times in a row can take a
// multiple of it.
constexpr int kWaitMs = 30000;

// QFile::copy refuses to overwrite, so an old target is removed first, and the parent directory is
// made because copy does not create one. The copy keeps the source's permissions, including the
// executable bit the programs need, and adds write access for the owner.
bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::permissions(from) | QFile::WriteOwner);
}

// A file that cannot be opened reads as empty, so polling a log that does not exist yet simply
// finds no match and tries again.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run
{
    // Stays -1 when the program did not start, timed out or crashed, which matches none of the
    // exit codes the cases expect.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestCtlAgainstDemo : public QObject
{
    Q_OBJECT

    QString bin(const char* name) const { return tree_.filePath(QStringLiteral("bin/") + name); }
    QString log() const { return tree_.filePath("log/pravix-kivucam.log"); }

    // Both launches of the demo and every ctl run get this same environment. The shared private
    // runtime directory keeps them together and apart from the user's own session, and the
    // offscreen platform needs no display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        return env;
    }

    Run ctl(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(bin("pravix-kivucam-ctl"), args);
        Run run;
        // Also false when the program never started. A program that hangs is killed and waited
        // for, and the caller gets the untouched Run with code -1.
        if (!p.waitForFinished(kWaitMs)) {
            p.kill();
            p.waitForFinished(kWaitMs);
            return run;
        }
        // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to
        // -1.
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput();
        run.err = p.readAllStandardError();
        return run;
    }

    // A failed run prints no valid JSON and yields an empty object, whose values convert to 0 and
    // false. Poll only for values that differ from those defaults, as the cases do with 1.5 and
    // true; a wait for false would also pass on a failed call.
    QJsonObject status() const
    {
        return QJsonDocument::fromJson(ctl({"--json", "status", serial_}).out).object();
    }

private Q_SLOTS:
    // Lays out a program tree in a temporary directory, starts the demo from it and learns the
    // camera's serial. The order matters: the files must be in place before the start, and the
    // later cases need serial_. If a check fails here, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY(tree_.isValid() && runtime_.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime_.path()).constData(), 0700) == 0);
        const QString stage = qEnvironmentVariable("PRAVIX_STAGE_DIR");
        QVERIFY(copyFile(qEnvironmentVariable("PRAVIX_DEMO"), bin("pravix-kivucam-demo")));
        QVERIFY(copyFile(qEnvironmentVariable("PRAVIX_CTL"), bin("pravix-kivucam-ctl")));
        QVERIFY(copyFile(qEnvironmentVariable("PRAVIX_SOURCE_DIR") + "/config/logging.ini",
                         tree_.filePath("config/logging.ini")));
        QVERIFY(copyFile(qEnvironmentVariable("PRAVIX_FONT"),
                         tree_.filePath("font/NotoSansCJK-Bold.ttc")));
        // entryList gives bare names, so the directory is put in front again on both sides.
        for (const QString& name : QDir(stage + "/cloud").entryList(QDir::Files))
            QVERIFY(copyFile(stage + "/cloud/" + name, tree_.filePath("cloud/" + name)));

        demo_.setProcessEnvironment(environment());
        // The demo's error output goes straight to the test's own, where it helps explain a failed
        // start.
        demo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo_.start(bin("pravix-kivucam-demo"), {"--in-place"});
        QVERIFY(demo_.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log()).contains("Device name is: PRAVIX_Kivu_"), kWaitMs);

        // The API may come up a moment after the camera.
        QElapsedTimer clock;
        clock.start();
        QJsonArray cameras;
        // The deadline is checked only between attempts, so a slow ctl run can overshoot it. qWait
        // keeps the event loop running during the pause.
        while (cameras.isEmpty() && clock.elapsed() < kWaitMs) {
            const Run list = ctl({"--json", "list"});
            cameras = QJsonDocument::fromJson(list.out).object().value("cameras").toArray();
            if (cameras.isEmpty())
                QTest::qWait(200);
        }
        // Also where a timeout of the loop above shows up, as a size of 0.
        QCOMPARE(cameras.size(), 1);
        const QJsonObject camera = cameras.at(0).toObject();
        serial_ = camera.value("serial").toString();
        QVERIFY(!serial_.isEmpty());
        QCOMPARE(camera.value("name").toString(), "PRAVIX_Kivu_" + serial_);
        QCOMPARE(camera.value("mode").toString(), QString("uvc"));
    }

    // Qt Test calls this even when initTestCase failed, so the demo may not be running at all.
    void cleanupTestCase()
    {
        if (demo_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(demo_.processId()), SIGTERM);
        if (!demo_.waitForFinished(kWaitMs)) {
            demo_.kill();
            demo_.waitForFinished(kWaitMs);
        }
        // The demo has to answer SIGTERM with an orderly exit of its own; merely dying from the
        // signal does not count.
        QCOMPARE(demo_.exitCode(), 0);
    }

    // Zoom and tracking are read back through status(), polled because the camera may follow after
    // the command has returned. For the other commands only the exit code is checked. The preset
    // is stored before it is recalled, so the recall has something to find.
    void steersTheCamera()
    {
        QCOMPARE(ctl({"zoom", serial_, "1.5"}).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(status().value("zoom").toDouble(), 1.5, kWaitMs);
        QCOMPARE(ctl({"track", serial_, "on"}).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(status().value("tracking").toBool(), true, kWaitMs);
        QCOMPARE(ctl({"track", serial_, "off"}).code, 0);
        QCOMPARE(ctl({"move", serial_, "0.5", "-0.5", "300"}).code, 0);
        QCOMPARE(ctl({"stop", serial_}).code, 0);
        QCOMPARE(ctl({"preset", serial_, "store", "1"}).code, 0);
        QCOMPARE(ctl({"preset", serial_, "recall", "1"}).code, 0);
        QCOMPARE(ctl({"reset", serial_}).code, 0);
        // Without --json the output is plain text, so it is searched for a line fragment rather
        // than parsed.
        const Run readable = ctl({"status", serial_});
        QCOMPARE(readable.code, 0);
        QVERIFY2(readable.out.contains("serial: " + serial_.toUtf8()), readable.out.constData());
    }

    // An argument "@" stands for the camera's serial and "@wrong" for the path of a file holding a
    // wrong token. The first row thus runs zoom with the real serial and 5, and must exit with 1;
    // the token row must exit with 3.
    void refusalsGiveTheirStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("zoom out of range") << QStringList{"zoom", "@", "5"} << 1;
        QTest::newRow("unknown camera") << QStringList{"stop", "NO-SUCH-CAMERA"} << 1;
        QTest::newRow("wrong token") << QStringList{"--token-file", "@wrong", "list"} << 3;
    }
    void refusalsGiveTheirStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const QString wrong = tree_.filePath("wrong_token");
        QFile f(wrong);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("ffffffffffffffffffffffffffffffff\n");
        f.close();
        // The anchors make each pattern match a whole argument only. Without them the bare "@"
        // would also match inside "@wrong" or any other argument containing the sign.
        args.replaceInStrings(QRegularExpression("^@wrong$"), wrong);
        args.replaceInStrings(QRegularExpression("^@$"), serial_);
        const Run run = ctl(args);
        // QVERIFY2 instead of QCOMPARE, so that a failure shows what ctl wrote to its error
        // output.
        QVERIFY2(run.code == exitCode, run.err.constData());
    }

    // The stream carries what the commands change.
    void eventsFollowTheCommands()
    {
        QProcess events;
        events.setProcessEnvironment(environment());
        // With a count of 1 the program is expected to end by itself after one event, which is
        // what the loop below waits for.
        events.start(bin("pravix-kivucam-ctl"), {"events", "--count", "1"});
        QVERIFY(events.waitForStarted(kWaitMs));
        // The stream opens at its own pace: change the zoom until an event comes out.
        QElapsedTimer clock;
        clock.start();
        bool high = false;
        while (events.state() != QProcess::NotRunning && clock.elapsed() < kWaitMs) {
            // Alternating between 1.8 and 1.2 makes each request a real change from the one
            // before; repeating one value might produce no event.
            high = !high;
            ctl({"zoom", serial_, high ? "1.8" : "1.2"});
            // Paces the loop and also lets QProcess notice the exit; without it, state() would not
            // be updated here.
            events.waitForFinished(300);
        }
        QCOMPARE(events.state(), QProcess::NotRunning);
        QCOMPARE(events.exitCode(), 0);
        const QByteArray line = events.readAllStandardOutput();
        // Exactly one line, so the whole output can be parsed as a single JSON document below.
        QCOMPARE(line.count('\n'), 1);
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        QCOMPARE(event.value("serial").toString(), serial_);
        QVERIFY2(event.contains("type"), line.constData());
    }

    // Last, so the handover cannot disturb the other cases.
    void secondLaunchShowsTheFirst()
    {
        // Same tree and same runtime directory as demo_, so this launch can find the first one. It
        // must end by itself with 0, while the first keeps running and still answers ctl.
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(bin("pravix-kivucam-demo"), {"--in-place"});
        QVERIFY(second.waitForFinished(kWaitMs));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log()).contains("A second launch asked for the window"),
                                 kWaitMs);
        QCOMPARE(demo_.state(), QProcess::Running);
        QCOMPARE(ctl({"list"}).code, 0);
    }

private:
    QTemporaryDir tree_;
    QTemporaryDir runtime_;
    // Declared after the two directories and therefore destroyed before them: a demo still running
    // is killed by the QProcess destructor before its files are removed.
    QProcess demo_;
    QString serial_;
};

int main(int argc, char** argv)
{
    return runInPrivateNetworkNamespace<TestCtlAgainstDemo>(argc, argv, kChildFlag, 110000);
}

#include "tst_CtlDemo.moc"
