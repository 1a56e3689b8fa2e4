// A program started to outlive the application: how it is judged within the watch (its exit
// status, a signal, a start that fails, still running at the end) and that it is never killed.
#include "platform/DetachedLaunch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::DetachedLaunch;

namespace {

// Long enough for any shell script here to end; the watch of a script that should still be
// running is far shorter than its own wait.
const int kJudgedMs = 10000;

// Returns the script's path, or an empty string if it could not be written.
QString writeScript(const QTemporaryDir& dir, const QByteArray& body)
{
    const QString path = dir.filePath("tool.sh");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0)
        return {};
    // Closed before it is run: this flushes the text, and Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class TestDetachedLaunch : public QObject
{
    Q_OBJECT

private slots:
    void judged_data();
    void judged();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void outlivesItsWatch();
    void oneLaunchAtATime();
};

// "<tool>" stands for the script's path, which is not known until the test has made its directory.
// An empty message means that none is awaited.
void TestDetachedLaunch::judged_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    QTest::newRow("exits 0") << QByteArray("exit 0\n") << kJudgedMs << true << "";
    QTest::newRow("exits non-zero")
        << QByteArray("exit 3\n") << kJudgedMs << false << "<tool> failed with status 3";
    // The shell sends the signal to itself, $$ being its own process id. SIGTERM is number 15, and
    // ending by a signal is reported differently from an exit status.
    QTest::newRow("ended by a signal")
        << QByteArray("kill -TERM $$\n") << kJudgedMs << false << "<tool> ended by signal 15";
    // The script runs for 2 s and the watch ends after 100 ms. Still running counts as success.
    QTest::newRow("still running when the watch ends")
        << QByteArray("sleep 2\n") << 100 << true << "<tool> still running, taken as started";
}

void TestDetachedLaunch::judged()
{
    QFETCH(QByteArray, body);
    QFETCH(int, watchMs);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString tool = writeScript(dir, body);
    QVERIFY(!tool.isEmpty());
    DetachedLaunch launch;
    QSignalSpy judged(&launch, &DetachedLaunch::judged);
    // Announced before the start so that it is in place when the message comes. Qt Test fails the
    // run if an announced message does not appear, so this also checks the text and its level.
    if (!message.isEmpty())
        QTest::ignoreMessage(ok ? QtInfoMsg : QtWarningMsg,
                             qPrintable(message.replace("<tool>", tool)));
    QVERIFY(launch.start(tool, {}, watchMs));
    // The verdict comes through the event loop, so even a script that ends at once is still being
    // watched here.
    QVERIFY(launch.isWatching());
    QVERIFY(judged.wait(kJudgedMs));
    // One verdict per launch: the end of the program and the end of the watch must not both
    // report.
    QCOMPARE(judged.size(), 1);
    QCOMPARE(judged.first().first().toBool(), ok);
    QVERIFY(!launch.isWatching());
}

// The message has to match exactly, including the space before the colon. "<dir>" is filled in
// when the test runs.
void TestDetachedLaunch::programThatCannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << "/nonexistent/opener"
                             << "Could not start /nonexistent/opener : No such file or directory";
    QTest::newRow("not on the search path")
        << "pravix-no-such-opener"
        << "Could not start pravix-no-such-opener : No such file or "
           "directory";
    QTest::newRow("not executable") << "<dir>/plain"
                                    << "Could not start <dir>/plain : Permission denied";
}

void TestDetachedLaunch::programThatCannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, message);

    QTemporaryDir dir;
    // A new file has no execute permission, which gives "Permission denied" where the other rows
    // give "No such file or directory".
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    program.replace("<dir>", dir.path());
    DetachedLaunch launch;
    QSignalSpy judged(&launch, &DetachedLaunch::judged);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message.replace("<dir>", dir.path())));
    // A failed start is told by the return value alone. The caller gets no signal for it and must
    // not wait for one.
    QVERIFY(!launch.start(program, {"/tmp/x.dmg"}, kJudgedMs));
    QVERIFY(!launch.isWatching());
    // Runs the event loop for a moment, so a signal that was merely queued would be caught by the
    // count below.
    QTest::qWait(100);
    QCOMPARE(judged.size(), 0);
}

// The opener may still be busy with the image when the application, having been told it was
// taken, ends: the program carries on past the watch and past the object that watched it.
void TestDetachedLaunch::outlivesItsWatch()
{
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    const QString alive = dir.filePath("alive");
    // Waits for the file named by its first argument, then creates the one named by its second.
    // The loop gives up after 200 rounds of 0.05 s, about 10 s, so a failed test leaves no script
    // running for good.
    const QString tool = writeScript(dir, "i=0\n"
                                          "while [ ! -e \"$1\" ] && [ $i -lt 200 ]; do\n"
                                          "  sleep 0.05; i=$((i+1))\n"
                                          "done\n"
                                          ": > \"$2\"\n");
    QVERIFY(!tool.isEmpty());
    auto launch = std::make_unique<DetachedLaunch>();
    QSignalSpy judged(launch.get(), &DetachedLaunch::judged);
    QTest::ignoreMessage(QtInfoMsg, qPrintable(tool + " still running, taken as started"));
    QVERIFY(launch->start(tool, {go, alive}, 100));
    QVERIFY(judged.wait(kJudgedMs));
    QCOMPARE(judged.first().first().toBool(), true);
    // Destroys the watcher while the script is still waiting for its file. If the destructor ended
    // the program, "alive" would not appear.
    launch.reset();

    // Opening for writing creates the empty file, and the temporary object closes it at once.
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alive), kJudgedMs);
}

// A second start during a watch is refused with a warning and does not disturb the first, which
// still gives its one verdict. Once that is in, the same object can launch again.
void TestDetachedLaunch::oneLaunchAtATime()
{
    QTemporaryDir dir;
    // 0.3 s keeps the first script running while the second start is tried, yet ends far inside
    // the watch, so the verdict comes from its exit status of 0.
    const QString tool = writeScript(dir, "sleep 0.3\n");
    QVERIFY(!tool.isEmpty());
    DetachedLaunch launch;
    QSignalSpy judged(&launch, &DetachedLaunch::judged);
    QVERIFY(launch.start(tool, {}, kJudgedMs));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("Still watching " + tool + " , " + tool + " not started"));
    QVERIFY(!launch.start(tool, {}, kJudgedMs));
    QVERIFY(judged.wait(kJudgedMs));
    QCOMPARE(judged.size(), 1);
    QCOMPARE(judged.first().first().toBool(), true);
    QVERIFY(launch.start(tool, {}, kJudgedMs));
    QVERIFY(judged.wait(kJudgedMs));
    // The spy counts over the whole test: one verdict from the first launch, one from the third,
    // none from the refused one.
    QCOMPARE(judged.size(), 2);
}

QTEST_GUILESS_MAIN(TestDetachedLaunch)
#include "tst_DetachedLaunch.moc"
