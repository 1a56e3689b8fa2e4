// The file logger against real settings files and log files in a temporary tree.
#include "LogFiles.h"
#include "StderrCapture.h"

#include "logging/DualFileLogger.h"
#include "logging/FileLogger.h"

#include <QtTest>

#include <atomic>
#include <memory>

using kalo::pc::DualFileLogger;
using kalo::pc::FileLogger;
using kalo::pc::Logger;

namespace {

// Empty parts are skipped, so the newline that ends the last record adds no entry. Blank lines
// inside a log are dropped as well, and a missing file gives an empty list, just as an empty file
// does.
QStringList readLines(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
}

// A data tree as the application has it: the settings in config/, logs wherever they say.
struct Tree
{
    // Removes the whole tree when it is destroyed. The tests declare the Tree first, so that the
    // settings and loggers using its files are gone before it.
    QTemporaryDir dir;

    QString path(const QString& relative) const { return dir.filePath(relative); }
    QString ini(const QString& name = "logging.ini") const { return path("config/" + name); }

    // Replaces the whole file, so keys from an earlier call do not survive. The keys may hold
    // several lines; they all land in the [logging] group that settings() opens.
    bool writeIni(const QByteArray& keys, const QString& name = "logging.ini") const
    {
        return writeFile(ini(name), "[logging]\n" + keys + "\n");
    }

    std::unique_ptr<QSettings> settings(const QString& name = "logging.ini") const
    {
        auto s = std::make_unique<QSettings>(ini(name), QSettings::IniFormat);
        // The group stays open on the returned object, which lets the logger read its keys without
        // a prefix. The logger is handed only the raw pointer, so the tests keep this object alive
        // longer than the logger.
        s->beginGroup("logging");
        return s;
    }
};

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

// The first letter of a token is the level and the rest is the text: "D1 W2" logs a debug record
// "1" and a warning "2". Blanks separate the tokens, so a text cannot contain one. The records go
// straight to the logger, without passing through Qt's message handler.
void play(Logger& logger, const QString& sequence)
{
    const QStringList tokens = sequence.split(' ', Qt::SkipEmptyParts);
    for (const QString& token : tokens)
        logger.log(typeOf(token.at(0)), token.mid(1), "src/f.cpp", "fn", 1);
}

// Milliseconds are part of the default timestamp. The level letter and text put in for %1 become
// part of the pattern, so special characters in them would need escaping.
const QString kDefaultLine
    = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1$");

} // namespace

// Each test builds its own Tree, so none depends on files left by another. A slot ending in _data
// fills the table for the slot named before the suffix, which QtTest then runs once per row.
class TestFileLogger : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWriteEveryLevel();
    void relativeFileName_data();
    void relativeFileName();
    void settings_data();
    void settings();
    void bufferSizeIsClamped_data();
    void bufferSizeIsClamped();
    void rotate_data();
    void rotate();
    void flushTimerFlushesAndRotates();
    void refreshSwitchesFileWhenTheIniChanges();
    void emptyFileNameAfterRefresh();
    void unusableFileFallsBackToStderr_data();
    void unusableFileFallsBackToStderr();
    void writeErrorFallsBackToStderr();
    void concurrentThreadsWriteWholeLines();
    void dualLoggerFeedsBothFiles();
    void destroyedWhileAnotherThreadLogs();
};

void TestFileLogger::defaultsWriteEveryLevel()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=app.log"));
    auto settings = tree.settings();
    // Set up before the logger exists, because the "Logging to" line is expected from its start.
    // The inner block ends before take(), so whatever the destructor writes is captured too, and
    // the log file is complete when it is read.
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        logger.installMsgHandler();
        qDebug("one");
        qInfo("two");
        qWarning("three");
        qCritical("four");
    }
    const QString logPath = tree.path("config/app.log");
    // The exact match also shows that the four messages are not echoed to standard error.
    QCOMPARE(QString::fromLocal8Bit(capture.take()), "Logging to " + logPath + "\n");

    const QStringList lines = readLines(logPath);
    const QStringList expected{"D one", "I two", "W three", "C four"};
    // Checked before the loop, so that expected.at(i) stays in range.
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(kDefaultLine.arg(expected.at(i))).match(lines.at(i)).hasMatch(),
                 qPrintable(lines.at(i)));
}

void TestFileLogger::relativeFileName_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("base"); // empty: the ini's directory
    QTest::addColumn<QString>("expected");

    QTest::newRow("beside the ini") << "app.log"
                                    << ""
                                    << "config/app.log";
    QTest::newRow("new subdirectory") << "logs/app.log"
                                      << ""
                                      << "config/logs/app.log";
    QTest::newRow("sibling of the ini directory") << "../log/app.log"
                                                  << ""
                                                  << "log/app.log";
    QTest::newRow("several missing levels") << "../a/b/c/app.log"
                                            << ""
                                            << "a/b/c/app.log";
    // %TMP% stands for the temporary directory, which does not exist yet while the rows are built;
    // the test puts in the real path.
    QTest::newRow("absolute") << "%TMP%/elsewhere/app.log"
                              << ""
                              << "elsewhere/app.log";
    QTest::newRow("below a given base") << "app.log"
                                        << "state/log"
                                        << "state/log/app.log";
    // From state/log, the name ../log/app.log steps up and back into the same directory:
    // state/log/../log/app.log is state/log/app.log. A base not called log would send the file to
    // a sibling directory instead.
    QTest::newRow("shipped name below a log base") << "../log/app.log"
                                                   << "state/log"
                                                   << "state/log/app.log";
    QTest::newRow("absolute despite a base") << "%TMP%/elsewhere/app.log"
                                             << "state/log"
                                             << "elsewhere/app.log";
}

void TestFileLogger::relativeFileName()
{
    QFETCH(QString, filename);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    Tree tree;
    filename.replace("%TMP%", tree.dir.path());
    QVERIFY(tree.writeIni("filename=" + filename.toUtf8()));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        // An empty column is passed on as a null string, the case in which the ini's own directory
        // serves as the base.
        FileLogger logger(settings.get(), base.isEmpty() ? QString() : tree.path(base), 0);
        // Reads as level W with the text "here", hence the "W here" below.
        play(logger, "Where");
    }
    capture.take();
    const QStringList lines = readLines(tree.path(expected));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(kDefaultLine.arg("W here")).match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
}

void TestFileLogger::settings_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("expected"); // one pattern per line written

    // Leaves out the timestamp, so the patterns can be as short as "^W1$".
    const QByteArray plain = "msg_format={type}{msg}\n";
    const QByteArray huge(10 * 1024 * 1024, 'x');

    // All debug records are below level 1 and are held back. The buffer has room for three, so D4
    // pushes out D1 and D5 pushes out D2; the warning then releases D3, D4 and D5 ahead of itself.
    QTest::newRow("buffer writes the last three before the warning")
        << plain + "min_level=1\nbuffer_size=3"
        << "D1 D2 D3 D4 D5 W6" << QStringList{"^D3$", "^D4$", "^D5$", "^W6$"};
    // Info is dropped together with debug, although the numeric value of QtInfoMsg is higher than
    // that of QtCriticalMsg. The levels therefore cannot be compared by their raw enum values.
    QTest::newRow("level 1 without buffer") << plain + "min_level=1"
                                            << "D1 I2 W3 C4" << QStringList{"^W3$", "^C4$"};
    QTest::newRow("min_level above the range keeps only fatal") << plain + "min_level=99"
                                                                << "W1 C2" << QStringList();
    QTest::newRow("negative min_level") << plain + "min_level=-4"
                                        << "D1" << QStringList("^D1$");
    QTest::newRow("non-numeric min_level") << plain + "min_level=abc"
                                           << "D1" << QStringList("^D1$");
    // The value is not cut down to 1, or D1 would be missing; like the other values that are no
    // whole number, it leaves every level switched on.
    QTest::newRow("fractional min_level") << plain + "min_level=1.5"
                                          << "D1" << QStringList("^D1$");
    QTest::newRow("min_level of another type") << plain + "min_level=@Variant(\\0\\0\\0\\x7f\\0\\0)"
                                               << "D1" << QStringList("^D1$");
    QTest::newRow("negative buffer_size means none") << plain + "min_level=1\nbuffer_size=-5"
                                                     << "D1 W2" << QStringList("^W2$");
    QTest::newRow("non-numeric buffer_size") << plain + "min_level=1\nbuffer_size=lots"
                                             << "D1 W2" << QStringList("^W2$");
    // QSettings takes an unquoted comma as a list separator, so this value arrives as two strings.
    // The expected "W, 1" needs them joined again with a comma and a blank.
    QTest::newRow("unquoted comma in the template")
        << QByteArray("msg_format={type}, {msg}") << "W1" << QStringList("^W, 1$");
    QTest::newRow("empty template takes the default")
        << QByteArray("msg_format=") << "W1" << QStringList(kDefaultLine.arg("W 1"));
    QTest::newRow("10 MB template takes the default")
        << "msg_format={msg}" + huge << "W1" << QStringList(kDefaultLine.arg("W 1"));
    // Only the timestamp format falls back here; the template is still the given one, as the bar
    // between time and text shows.
    QTest::newRow("empty timestamp format takes the default")
        << QByteArray("msg_format={timestamp}|{msg}\ntimestamp_format=") << "W1"
        << QStringList("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\|1$");
    // The oversized key stands before the ones that matter, so min_level is honoured only if
    // reading gets past it.
    QTest::newRow("10 MB line elsewhere loses nothing")
        << "junk=" + huge + "\n" + plain + "min_level=1"
        << "D1 W2" << QStringList("^W2$");
    static const char garbage[] = "\x01\xff\xfe junk = = \n\0\0\n";
    // The explicit length keeps the zero bytes inside the array, where a plain C string would end
    // at the first; the 1 taken off is the terminating zero. The min_level behind the garbage must
    // still hold back D1.
    QTest::newRow("binary garbage between the keys")
        << plain + QByteArray(garbage, sizeof garbage - 1) + "min_level=1\n\xfe\xfe"
        << "D1 W2" << QStringList("^W2$");
    QTest::newRow("huge numbers for the rotation limits")
        << plain + "max_size=99999999999999999999999\nmax_backups=-99999999999999"
        << "W1" << QStringList("^W1$");
}

void TestFileLogger::settings()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, sequence);
    QFETCH(QStringList, expected);

    Tree tree;
    // The file name always comes first, so a row whose keys end in garbage cannot disturb it.
    QVERIFY(tree.writeIni("filename=app.log\n" + keys));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        play(logger, sequence);
    }
    capture.take();
    const QStringList lines = readLines(tree.path("config/app.log"));
    QCOMPARE(lines.size(), expected.size());
    // Line i is held against pattern i, so the order of the records is tested along with their
    // content.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(expected.at(i)).match(lines.at(i)).hasMatch(),
                 qPrintable(lines.at(i)));
}

void TestFileLogger::bufferSizeIsClamped_data()
{
    QTest::addColumn<QByteArray>("bufferSize");
    // Too large for an int, yet it must end at the same limit as the next row instead of counting
    // as unusable and giving no buffer at all.
    QTest::newRow("beyond int") << QByteArray("99999999999");
    QTest::newRow("int maximum") << QByteArray("2147483647");
}

void TestFileLogger::bufferSizeIsClamped()
{
    QFETCH(QByteArray, bufferSize);

    Tree tree;
    QVERIFY(tree.writeIni("filename=app.log\nmsg_format={msg}\nmin_level=1\nbuffer_size="
                          + bufferSize));
    auto settings = tree.settings();
    StderrCapture capture;
    const int held = Logger::kMaxBufferSize;
    {
        FileLogger logger(settings.get(), 0);
        // Runs once more than the buffer can hold, so record 0 must be pushed out. With a limit of
        // 3, records 0 to 3 would be logged and 1 to 3 kept; the warning then makes four lines: 1,
        // 2, 3, last.
        for (int i = 0; i <= held; ++i)
            logger.log(QtDebugMsg, QString::number(i), "f.cpp", "fn", 1);
        logger.log(QtWarningMsg, "last", "f.cpp", "fn", 1);
    }
    capture.take();
    const QStringList lines = readLines(tree.path("config/app.log"));
    QCOMPARE(lines.size(), held + 1);
    QCOMPARE(lines.first(), QString::number(1));
    QCOMPARE(lines.at(held - 1), QString::number(held));
    QCOMPARE(lines.last(), QString("last"));
}

void TestFileLogger::rotate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxBackups");
    QTest::addColumn<QList<int>>("existing");
    // A backup's content carries the number it had before the rotation, so "old1" in second place
    // means that .1 has moved to .2.
    QTest::addColumn<QStringList>("after"); // contents of .1, .2, ...; the next one is absent

    QTest::newRow("limit 2, two backups: .2 dropped")
        << "app.log" << 2 << QList<int>{1, 2} << QStringList{"current", "old1"};
    // The test also requires .3 to be absent, so backups above the limit are removed and not just
    // left where they are.
    QTest::newRow("limit 2, three backups")
        << "app.log" << 2 << QList<int>{1, 2, 3} << QStringList{"current", "old1"};
    QTest::newRow("limit 2, first rotation")
        << "app.log" << 2 << QList<int>() << QStringList{"current"};
    QTest::newRow("limit 1") << "app.log" << 1 << QList<int>{1} << QStringList{"current"};
    QTest::newRow("unlimited shifts every backup")
        << "app.log" << 0 << QList<int>{1, 2} << QStringList{"current", "old1", "old2"};
    QTest::newRow("negative is unlimited")
        << "app.log" << -1 << QList<int>{1, 2, 3} << QStringList{"current", "old1", "old2", "old3"};
    // Counting stops at the missing .2, so only .1 moves, into the gap. The old .3 keeps its place
    // and nothing reaches .4.
    QTest::newRow("a gap ends the count")
        << "app.log" << 0 << QList<int>{1, 3} << QStringList{"current", "old1", "old3"};
    // If the backup name were put together with QString::arg(), the %2 in the file name could be
    // taken for a placeholder and replaced by the number.
    QTest::newRow("percent sign in the name")
        << "app%2.log" << 0 << QList<int>{1} << QStringList{"current", "old1"};
}

void TestFileLogger::rotate()
{
    QFETCH(QString, name);
    QFETCH(int, maxBackups);
    QFETCH(QList<int>, existing);
    QFETCH(QStringList, after);

    Tree tree;
    QVERIFY(tree.writeIni("filename=" + name.toUtf8()
                          + "\nmax_backups=" + QByteArray::number(maxBackups)));
    auto settings = tree.settings();
    const QString log = tree.path("config/" + name);
    auto backup = [&log](int n) { return log + "." + QString::number(n); };

    StderrCapture capture;
    FileLogger logger(settings.get(), 0);
    capture.take();
    // With the logger's file closed, the test can put its own content in place, and the backups
    // created next are touched only by the explicit rotate() call.
    logger.close();
    QVERIFY(writeFile(log, "current"));
    for (int n : existing)
        QVERIFY(writeFile(backup(n), "old" + QByteArray::number(n)));

    logger.rotate();

    // The current file has become .1, and rotating a closed logger does not create a new one.
    QVERIFY(!QFile::exists(log));
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(QString::fromUtf8(readFile(backup(i + 1))), after.at(i));
    // One past the last expected backup, which catches both a surplus file and a shift that went
    // too far.
    QVERIFY2(!QFile::exists(backup(after.size() + 1)), qPrintable(backup(after.size() + 1)));
}

void TestFileLogger::flushTimerFlushesAndRotates()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=app.log\nmsg_format={msg}\nmax_size=1000\nmax_backups=2"));
    const QString log = tree.path("config/app.log");
    QVERIFY(writeFile(log + ".1", "old1\n"));
    QVERIFY(writeFile(log + ".2", "old2\n"));
    auto settings = tree.settings();
    StderrCapture capture;
    FileLogger logger(settings.get(), 0);

    // Debug records are not flushed as they are written; the timer does it.
    play(logger, "Dfirst");
    // The waiting macro keeps the event loop running, without which the logger's timer could not
    // fire.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(log), QByteArray("first\n"), 5000);

    const QString filler(99, 'f');
    // Each record takes 100 bytes with its newline, so 11 of them and the 6 bytes of "first" make
    // 1106, above the max_size of 1000. No events are processed inside the loop, so the timer
    // cannot rotate halfway through.
    for (int i = 0; i < 11; ++i)
        logger.log(QtDebugMsg, filler, "f.cpp", "fn", 1);
    // Until the rotation, .1 still holds "old1", so its new beginning marks the moment when the
    // file has moved.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log + ".1").startsWith("first\n"), 5000);
    QCOMPARE(readFile(log + ".1").size(), 6 + 11 * 100);
    // With two backups allowed, old1 has moved up and old2 is gone.
    QCOMPARE(readFile(log + ".2"), QByteArray("old1\n"));
    QVERIFY(!QFile::exists(log + ".3"));
    QCOMPARE(readFile(log), QByteArray());

    // A critical record is in the file right away: the next line reads it without waiting for the
    // timer.
    play(logger, "Cafter");
    QCOMPARE(readFile(log), QByteArray("after\n"));
    capture.take();
}

void TestFileLogger::refreshSwitchesFileWhenTheIniChanges()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=first.log\nmsg_format={msg}"));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        // The interval of 100 lets the logger notice the changed ini by itself; this test never
        // calls refreshSettings().
        FileLogger logger(settings.get(), 100);
        const QByteArray start = capture.take();
        QCOMPARE(QString::fromLocal8Bit(start),
                 "Logging to " + tree.path("config/first.log") + "\n");

        // The first capture has already been ended by take(), so this one sees only the output of
        // the switch. It has to be in place before the ini is rewritten.
        StderrCapture switched;
        QVERIFY(tree.writeIni("filename=../log/second-file.log\nmsg_format={msg}"));
        // The new file's existence is the sign that the switch is done; a record played earlier
        // could still go to first.log.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tree.path("log/second-file.log")), 5000);
        play(logger, "Wafter");
        // The path is reported as it was joined, with the ".." still in it.
        QCOMPARE(QString::fromLocal8Bit(switched.take()),
                 "Logging to " + tree.path("config/../log/second-file.log") + "\n");
    }
    QCOMPARE(readFile(tree.path("config/first.log")), QByteArray());
    QCOMPARE(readFile(tree.path("log/second-file.log")), QByteArray("after\n"));
}

void TestFileLogger::emptyFileNameAfterRefresh()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=app.log\nmsg_format={type}{msg}"));
    auto settings = tree.settings();
    StderrCapture start;
    FileLogger logger(settings.get(), 0);
    start.take();

    // The filename key is gone, which leaves the logger without a file while its template stays
    // the same.
    QVERIFY(tree.writeIni("msg_format={type}{msg}\nmax_backups=1"));
    StderrCapture capture;
    logger.refreshSettings();
    // The second refresh finds the same empty name and must not repeat the two messages; the
    // comparison below allows them once.
    logger.refreshSettings();
    play(logger, "Wafter");
    // "Wafter" is level W and text "after" in the logger's own template, so a record without a
    // file still reaches standard error formatted.
    QCOMPARE(capture.take(), QByteArray("Logging to \nName of logFile is empty\nWafter\n"));
}

void TestFileLogger::unusableFileFallsBackToStderr_data()
{
    QTest::addColumn<QString>("filename");
    // A regular file stands where the parent directory would have to be, so the directory cannot
    // be created.
    QTest::newRow("parent is a regular file") << "%TMP%/blocker/app.log";
    QTest::newRow("a directory") << "%TMP%";
    QTest::newRow("10 MB name") << QString(10 * 1024 * 1024, 'n');
}

void TestFileLogger::unusableFileFallsBackToStderr()
{
    QFETCH(QString, filename);

    Tree tree;
    QVERIFY(writeFile(tree.path("blocker"), "not a directory"));
    filename.replace("%TMP%", tree.dir.path());
    QVERIFY(tree.writeIni("filename=" + filename.toUtf8() + "\nmsg_format={type}{msg}"));
    const QString name
        = QDir::isRelativePath(filename) ? tree.path("config/" + filename) : filename;
    auto settings = tree.settings();

    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        logger.installMsgHandler();
        qWarning("record");
    }
    const QString err = QString::fromLocal8Bit(capture.take());
    const QString opening = "Logging to " + name + "\nCannot open log file " + name + ": ";
    // Output is cut to 200 characters because the row with the 10 MB name would otherwise flood
    // the test report.
    QVERIFY2(err.startsWith(opening), qPrintable(err.left(200)));
    QVERIFY2(err.endsWith("\nWrecord\n"), qPrintable(err.right(200)));
    // The closing "\nWrecord\n" takes 9 characters, so more than 10 beyond the opening leaves at
    // least 2 for the reason.
    QVERIFY(err.size() > opening.size() + 10); // the system's reason is given
}

void TestFileLogger::writeErrorFallsBackToStderr()
{
    // This Linux device can be opened but refuses written data as if the disk were full, which
    // gives a write error without filling a real one.
    if (!QFileInfo("/dev/full").isWritable())
        QSKIP("/dev/full is not available to provoke a write error");

    Tree tree;
    QVERIFY(tree.writeIni("filename=/dev/full\nmsg_format={type}{msg}"));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        play(logger, "Cc1 Ww2");
        // The same name does not reopen the file that failed.
        logger.refreshSettings();
        play(logger, "Ww3");
    }
    // The record that met the error must not be lost: c1 follows the complaint, and w2 and w3 come
    // after it, each once and in order.
    const QString err = QString::fromLocal8Bit(capture.take());
    // Qt itself may complain about the device in between.
    const QRegularExpression expected("^Logging to /dev/full\\n(?:[^\\n]*\\n)*?Cannot write to "
                                      "log file /dev/full: [^\\n]+\\nCc1\\nWw2\\nWw3\\n$");
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
}

void TestFileLogger::concurrentThreadsWriteWholeLines()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=app.log\nmsg_format={msg} {line}"));
    auto settings = tree.settings();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        logger.installMsgHandler();
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back(QThread::create([t] {
                for (int n = 0; n < kLines; ++n)
                    qDebug("t%d n%d", t, n);
            }));
            threads.back()->start();
        }
        // All threads must have finished before the block ends and destroys the logger they write
        // to.
        for (auto& thread : threads)
            QVERIFY(thread->wait(30000));
    }
    capture.take();

    const QStringList lines = readLines(tree.path("config/app.log"));
    QCOMPARE(lines.size(), kThreads * kLines);
    // A single digit for the thread is enough while there are at most ten of them.
    const QRegularExpression shape("^t(\\d) n(\\d+) \\d+$");
    // Holds the next number due from each thread. Lines of different threads may mix freely, but
    // those of one thread must count up from 0 without a gap or repeat.
    QVector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), next[t]);
        ++next[t];
    }
}

void TestFileLogger::dualLoggerFeedsBothFiles()
{
    Tree tree;
    QVERIFY(tree.writeIni("filename=first.log\nmsg_format={type}{msg}\nmin_level=1\nbuffer_size=2",
                          "first.ini"));
    QVERIFY(tree.writeIni("filename=second.log\nmsg_format=[{type}] {msg}", "second.ini"));
    auto first = tree.settings("first.ini");
    auto second = tree.settings("second.ini");
    StderrCapture capture;
    {
        DualFileLogger logger(first.get(), second.get(), 0);
        logger.installMsgHandler();
        qDebug("d1");
        // Empties the buffer of the first logger only. It has room for both debug records, so
        // without this call d1 would also appear in first.log when the warning releases the
        // buffer.
        logger.clear(true, false);
        qDebug("d2");
        qWarning("w3");
    }
    capture.take();
    QCOMPARE(readLines(tree.path("config/first.log")), QStringList({"Dd2", "Ww3"}));
    QCOMPARE(readLines(tree.path("config/second.log")),
             QStringList({"[D] d1", "[D] d2", "[W] w3"}));
}

// A thread keeps logging while the installed logger is destroyed, again and again. Each
// message goes either whole into the file, while the logger is still installed, or to Qt's
// own handler once it is not; none may enter the logger after its file has been closed,
// where its members are already going (under the sanitizers such a message is caught as
// a use of freed memory, here as a record on standard error in the logger's format).
void TestFileLogger::destroyedWhileAnotherThreadLogs()
{
    constexpr int kRounds = 40;
    Tree tree;
    QVERIFY(tree.writeIni("filename=a.log\nmsg_format=LOGGER {msg}"));
    auto settings = tree.settings();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    StderrCapture capture;
    std::unique_ptr<QThread> talker(QThread::create([&] {
        // The counter goes up before the message is handed over, so the newest number may belong
        // to a message that is still on its way.
        while (!stop)
            qDebug("n%d", sent++);
    }));
    talker->start();
    for (int round = 0; round < kRounds; ++round) {
        auto logger = std::make_unique<FileLogger>(settings.get(), 0);
        logger->installMsgHandler();
        // Waits until 50 more messages have been sent with this logger installed, so that each
        // round destroys it in the middle of traffic.
        const int before = sent;
        while (sent < before + 50)
            QThread::yieldCurrentThread();
        logger.reset();
    }
    // Has to come before the wait, since the thread's loop ends only on this flag. The capture is
    // then read when nobody is writing to standard error any more.
    stop = true;
    QVERIFY(talker->wait(30000));
    const QString err = QString::fromLocal8Bit(capture.take());

    QVERIFY2(!err.contains("LOGGER "), qPrintable(err.left(2000)));
    const QRegularExpression whole("^LOGGER n\\d+$");
    const QStringList lines = readLines(tree.path("config/a.log"));
    // At least 40 times 50, or 2000, messages are sent while a logger is installed, and more than
    // 1600 lines are required. The margin allows for messages caught at a changeover. The rounds
    // all write to the same file, and their lines are expected to add up.
    QVERIFY(lines.size() > kRounds * 40);
    for (const QString& line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestFileLogger)
#include "tst_FileLogger.moc"
