// Filtering, per-thread buffers and variables, and the process-wide message handler.
#include "StderrCapture.h"

#include "logging/Logger.h"

#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using kalo::pc::Logger;
using kalo::pc::LogMessage;

namespace {

// Keeps every rendered record instead of printing it.
class RecordingLogger : public Logger
{
public:
    // The default format renders type letter and message only, so a debug message "1" gives "D1",
    // the same spelling as a token of play().
    RecordingLogger(QtMsgType minLevel = QtDebugMsg, int bufferSize = 0,
                    const QString& format = "{type}{msg}")
        : Logger(format, "hh:mm:ss", minLevel, bufferSize)
    {
    }

    void write(const LogMessage* msg) override
    {
        // The rendered text ends with a terminator. Dropping that last character lets tests
        // compare records with plain strings.
        records.append(msg->toString(msg_format_, timestamp_format_).chopped(1));
    }

    QStringList records;
};

// A logger whose output path itself raises a message, as a failing device or a warning
// from inside Qt would.
class ReentrantLogger : public RecordingLogger
{
public:
    void write(const LogMessage* msg) override
    {
        // Raised while the outer record is still being written and before it is stored. With this
        // logger installed, the message comes back into the handler from within write().
        qWarning("inner while writing");
        RecordingLogger::write(msg);
    }
};

// Any letter but W, C and I, so also "D", means debug. Fatal has no letter, because logging it
// would end the test process.
QtMsgType typeOf(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'W':
        return QtWarningMsg;
    case 'C':
        return QtCriticalMsg;
    case 'I':
        return QtInfoMsg;
    default:
        return QtDebugMsg;
    }
}

// "D1 W2" logs a debug message "1" and a warning "2"; "X" drops the thread's buffer.
void play(Logger& logger, const QString& sequence)
{
    // Empty parts are skipped, so token.at(0) always has a character to read. "W6" becomes a
    // warning with the text "6".
    const QStringList tokens = sequence.split(' ', Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        if (token == "X")
            logger.clear(true, false);
        else
            logger.log(typeOf(token.at(0)), token.mid(1), "dir/file.cpp", "fn", 1);
    }
}

QtMessageHandler g_previous = nullptr;
// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a list.
QStringList g_probed;

void probeHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_probed.append(message);
}

} // namespace

// Lets QtMsgType travel through the QVariant storage behind addColumn() and QFETCH.
Q_DECLARE_METATYPE(QtMsgType)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void filterAndBuffer_data();
    void filterAndBuffer();
    void buffersArePerThread();
    void variablesArePerThread();

    void handlerRoutesQtMessagesWithContext();
    void destructionUninstallsOnlyTheDefaultLogger();
    void handlerWithoutLoggerWritesTextToStderr();
    void reentryDoesNotDeadlock_data();
    void reentryDoesNotDeadlock();
    void fatalAbortsAfterLogging();
};

void TestLogger::cleanup()
{
    // Qt Test runs this after each row. The row where nothing passes leaves D3 D4 D5 held, and
    // they must not turn up before a later row's warning. The first flag drops the buffer, the
    // second the variables.
    Logger().clear(true, true);
}

void TestLogger::filterAndBuffer_data()
{
    QTest::addColumn<QtMsgType>("minLevel");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("written");

    QTest::newRow("level 0 writes all") << QtDebugMsg << 0 << "D1 I2 W3 C4"
                                        << "D1 I2 W3 C4";
    QTest::newRow("level 1 drops debug and info") << QtWarningMsg << 0 << "D1 I2 W3 C4"
                                                  << "W3 C4";
    // QtInfoMsg has the value 4, above QtCriticalMsg with 2. Comparing the raw enum values would
    // let I4 through.
    QTest::newRow("level 2") << QtCriticalMsg << 0 << "D1 W2 C3 I4"
                             << "C3";
    QTest::newRow("level 3 keeps only fatal") << QtFatalMsg << 0 << "W1 C2"
                                              << "";
    // With raw enum values a minimum of 4 would drop D1, so the level has to be ranked and not
    // compared as a number.
    QTest::newRow("info as minimum ranks like debug") << QtInfoMsg << 0 << "D1 I2"
                                                      << "D1 I2";
    // The buffer holds three records, so D4 pushes out D1 and D5 pushes out D2. W6 passes the
    // filter and writes the held ones first, oldest first.
    QTest::newRow("buffer writes the last ones before the warning")
        << QtWarningMsg << 3 << "D1 D2 D3 D4 D5 W6"
        << "D3 D4 D5 W6";
    // D4 comes after the flush and stays held, since no later record passes the filter.
    QTest::newRow("buffer not full") << QtWarningMsg << 3 << "D1 D2 W3 D4"
                                     << "D1 D2 W3";
    QTest::newRow("nothing passes, nothing written") << QtWarningMsg << 3 << "D1 D2 D3 D4 D5"
                                                     << "";
    QTest::newRow("buffer holds info as well") << QtWarningMsg << 2 << "I1 D2 I3 W4 W5"
                                               << "D2 I3 W4 W5";
    QTest::newRow("buffer refills after a flush") << QtWarningMsg << 3 << "D1 W2 D3 D4 W5"
                                                  << "D1 W2 D3 D4 W5";
    QTest::newRow("clear drops the buffer unwritten") << QtWarningMsg << 3 << "D1 D2 X D3 W4"
                                                      << "D3 W4";
    // The buffer takes whatever is below the minimum, not just debug. With room for one, W2
    // displaces D1 and is written ahead of C3.
    QTest::newRow("warning held as context at level 2") << QtCriticalMsg << 1 << "D1 W2 C3"
                                                        << "W2 C3";
    // A record that passes the filter does not wait in the buffer, even when one is configured.
    QTest::newRow("buffer at level 0 writes at once") << QtDebugMsg << 3 << "D1 D2"
                                                      << "D1 D2";
}

void TestLogger::filterAndBuffer()
{
    QFETCH(QtMsgType, minLevel);
    QFETCH(int, bufferSize);
    QFETCH(QString, sequence);
    QFETCH(QString, written);

    RecordingLogger logger(minLevel, bufferSize);
    play(logger, sequence);
    QCOMPARE(logger.records.join(' '), written);
}

void TestLogger::buffersArePerThread()
{
    RecordingLogger logger(QtWarningMsg, 3);
    play(logger, "Dmain1");

    std::unique_ptr<QThread> worker(
        QThread::create([&logger] { play(logger, "Dworker1 Wworker2"); }));
    worker->start();
    QVERIFY(worker->wait(10000));
    // The worker's warning flushed the worker's own buffer only. "Dmain1" is still held for the
    // main thread and comes out with "Wmain2" below.
    QCOMPARE(logger.records, QStringList({"Dworker1", "Wworker2"}));

    play(logger, "Wmain2");
    QCOMPARE(logger.records, QStringList({"Dworker1", "Wworker2", "Dmain1", "Wmain2"}));
}

void TestLogger::variablesArePerThread()
{
    RecordingLogger logger(QtDebugMsg, 0, "{who}/{step}:{msg}");
    Logger::set("who", "main");
    Logger::set("step", "1");
    // A second set() of the same name replaces the value, hence "main/2" in the expected records.
    Logger::set("step", "2");

    std::unique_ptr<QThread> worker(QThread::create([&logger] {
        play(logger, "Dw1");
        // Sets one of the two names, so the worker's next record has "worker" for it while {step}
        // stays as written in the format. Unset names are left in the text unchanged.
        Logger::set("who", "worker");
        play(logger, "Dw2");
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    play(logger, "Dm1");
    logger.clear(false, true);
    play(logger, "Dm2");

    QCOMPARE(logger.records,
             QStringList({"{who}/{step}:w1", "worker/{step}:w2", "main/2:m1", "{who}/{step}:m2"}));
}

void TestLogger::handlerRoutesQtMessagesWithContext()
{
    RecordingLogger logger(QtDebugMsg, 0, "{type} {file}:{line} {function} {msg}");
    logger.installMsgHandler();
    // Must stay directly above the qWarning() call, whose line number it predicts.
    const int line = __LINE__ + 1;
    qWarning("routed %d", 7);
    qDebug() << "stream" << 2;
    qInfo("info");
    qCritical("critical");

    // Release builds of Qt leave file, line and function out of the context unless
    // QT_MESSAGELOGCONTEXT is defined, and this expectation relies on them. The path is expected
    // to be cut to the bare file name.
    const QString where = QString("tst_Logger.cpp:%1 %2").arg(line).arg(Q_FUNC_INFO);
    QCOMPARE(logger.records.size(), 4);
    QCOMPARE(logger.records.at(0), "W " + where + " routed 7");
    QVERIFY2(logger.records.at(1).startsWith("D tst_Logger.cpp:")
                 && logger.records.at(1).endsWith(" stream 2"),
             qPrintable(logger.records.at(1)));
    QVERIFY(logger.records.at(2).startsWith("I ") && logger.records.at(2).endsWith(" info"));
    QVERIFY(logger.records.at(3).startsWith("C ") && logger.records.at(3).endsWith(" critical"));
}

void TestLogger::destructionUninstallsOnlyTheDefaultLogger()
{
    auto installed = std::make_unique<RecordingLogger>();
    installed->installMsgHandler();
    {
        // Never installed, so its destruction at the end of this block must leave the handler of
        // the other logger in place.
        RecordingLogger bystander;
    }
    qWarning("still routed");
    QCOMPARE(installed->records, QStringList("Wstill routed"));

    installed.reset();
    g_probed.clear();
    // The return value is the handler that was active after the installed logger died, which is
    // what the check below examines.
    g_previous = qInstallMessageHandler(probeHandler);
    qWarning("after");
    // Put back before the checks, so that a failing one does not leave the probe installed.
    qInstallMessageHandler(g_previous);
    QVERIFY(g_previous != &Logger::msgHandler5);
    QCOMPARE(g_probed, QStringList("after"));
}

void TestLogger::handlerWithoutLoggerWritesTextToStderr()
{
    StderrCapture capture;
    Logger::msgHandler(QtWarningMsg, "plain text", "f.cpp", "fn", 3);
    Logger::msgHandler(QtCriticalMsg, "second\n", "f.cpp", "fn", 4);
    // A newline is added to "plain text" but not doubled after "second\n".
    QCOMPARE(capture.take(), QByteArray("plain text\nsecond\n"));
}

void TestLogger::reentryDoesNotDeadlock_data()
{
    QTest::addColumn<bool>("throughHandler");
    QTest::newRow("qWarning into the installed logger") << true;
    // Here the logger's lock is taken before the handler is ever entered.
    QTest::newRow("direct log call") << false;
}

void TestLogger::reentryDoesNotDeadlock()
{
    QFETCH(bool, throughHandler);

    ReentrantLogger logger;
    logger.installMsgHandler();
    StderrCapture capture;
    if (throughHandler)
        qWarning("outer");
    else
        logger.log(QtWarningMsg, "outer", "f.cpp", "fn", 1);
    const QByteArray err = capture.take();

    // The inner message is neither recorded nor lost: it goes to standard error as plain text,
    // while the outer record is stored once.
    QCOMPARE(logger.records, QStringList("Wouter"));
    QCOMPARE(err, QByteArray("inner while writing\n"));
}

void TestLogger::fatalAbortsAfterLogging()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // A fatal message aborts the process, so it is raised in a child and watched from here.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        Logger logger(QStringLiteral("{type} {msg}"), QString(), QtDebugMsg, 0);
        logger.installMsgHandler();
        // Expected not to return. If it did, the _exit(0) below would end the child normally and
        // the WIFSIGNALED check would fail.
        Logger::msgHandler(QtFatalMsg, "dying", "f.cpp", "fn", 1);
        ::_exit(0);
    }
    ::close(fds[1]);

    QByteArray out;
    char chunk[256];
    ssize_t n;
    // Reading ends when the last write end of the pipe is closed. That is why the parent closes
    // its own copy first.
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<int>(n));
    ::close(fds[0]);

    int status = 0;
    QElapsedTimer timer;
    timer.start();
    pid_t done = 0;
    // WNOHANG makes waitpid() return 0 while the child still runs, so the wait can be bounded to
    // ten seconds.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && timer.elapsed() < 10000)
        QThread::msleep(10);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QFAIL("the child did not end after a fatal message");
    }
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGABRT);
    QCOMPARE(out, QByteArray("F dying\n"));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_Logger.moc"
