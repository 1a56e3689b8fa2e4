// Each area's messages switched alone by the rules of the shipped logging.ini, through the
// file logger into its log file.
#include "LogFiles.h"
#include "StderrCapture.h"

#include "comm/CommLog.h"
#include "logging/FileLogger.h"
#include "usb/UsbLog.h"

#include <QtTest>

using kalo::pc::FileLogger;

namespace {

// The shipped settings with only their rules line replaced, in a tree of their own.
struct Tree
{
    QTemporaryDir dir;

    QString ini() const { return dir.filePath("config/logging.ini"); }
    // The test does not set this name; it has to agree with the filename in the shipped settings.
    QString log() const { return dir.filePath("log/pravix-kivucam.log"); }

    bool writeRules(const QByteArray& rulesLine) const
    {
        // Without the environment variable the path is wrong and the text empty, so the check
        // below returns false and the test stops.
        QByteArray text
            = readFile(qEnvironmentVariable("PRAVIX_SOURCE_DIR") + "/config/logging.ini");
        const QRegularExpression line("^rules=.*$", QRegularExpression::MultilineOption);
        // A shipped file without a rules line is a failure: the replacement would change nothing
        // and the rows would run without their rules.
        if (!QString::fromUtf8(text).contains(line))
            return false;
        // An empty rulesLine leaves a blank line, which is how the "key missing" row removes the
        // key.
        text = QString::fromUtf8(text).replace(line, QString::fromUtf8(rulesLine)).toUtf8();
        return writeFile(ini(), text);
    }

    std::unique_ptr<QSettings> settings() const
    {
        auto s = std::make_unique<QSettings>(ini(), QSettings::IniFormat);
        s->beginGroup("logging");
        return s;
    }

    // "D text" per record; a record in any other shape is returned whole, to fail the test.
    QStringList records() const
    {
        // Expects time, level, source with line number, a dash and then the text; only level and
        // text are kept.
        static const QRegularExpression shape(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ([DIWC]) \\S.*:\\d+ - (.*)$");
        QStringList result;
        const QStringList lines
            = QString::fromUtf8(readFile(log())).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = shape.match(line);
            // A category name showing up in a record also counts as a wrong shape.
            result << (m.hasMatch() && !line.contains("pravix.")
                           ? m.captured(1) + ' ' + m.captured(2)
                           : line);
        }
        return result;
    }
};

void emitEveryKind()
{
    qCDebug(lcComm) << "comm debug";
    qCWarning(lcComm, "comm warning %d", 1);
    qCDebug(lcUsb, "usb debug");
    qCInfo(lcUsb) << "usb info";
}

// Has to list the messages of emitEveryKind() in the same order, as the records are compared one
// by one.
const QStringList kEveryKind{"D comm debug", "W comm warning 1", "D usb debug", "I usb info"};

} // namespace

class TestLogCategories : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void rulesSwitchAreas_data();
    void rulesSwitchAreas();
    void emptiedRulesTurnEverythingBackOn();
};

// Filter rules apply to the whole process and outlive the logger that set them, so they are
// cleared after each row to keep them out of the next.
void TestLogCategories::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

void TestLogCategories::rulesSwitchAreas_data()
{
    QTest::addColumn<QByteArray>("rulesLine");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("shipped, empty") << QByteArray("rules=") << QStringList();
    QTest::newRow("key missing") << QByteArray() << QStringList();
    QTest::newRow("one area's debug off")
        << QByteArray("rules=pravix.comm.debug=false") << QStringList{"D comm debug"};
    QTest::newRow("other area's debug off")
        << QByteArray("rules=pravix.usb.debug=false") << QStringList{"D usb debug"};
    // The quotes are needed because QSettings ends an unquoted value at a semicolon, which would
    // lose the second rule.
    QTest::newRow("two rules in quotes")
        << QByteArray("rules=\"pravix.comm.debug=false; pravix.usb.info=false\"")
        << QStringList{"D comm debug", "I usb info"};
    // An unquoted comma makes QSettings return a list, so the rules arrive already split in two.
    QTest::newRow("two rules as a list")
        << QByteArray("rules=pravix.comm.warning=false, pravix.usb.debug=false")
        << QStringList{"W comm warning 1", "D usb debug"};
    // The wildcard switches off debug in both areas and the second rule brings it back for one, so
    // a single message is missing.
    QTest::newRow("later rule wins")
        << QByteArray("rules=\"pravix.*.debug=false;pravix.usb.debug=true\"")
        << QStringList{"D comm debug"};
    QTest::newRow("every area's debug off") << QByteArray("rules=\"pravix.*.debug=false\"")
                                            << QStringList{"D comm debug", "D usb debug"};
    // Nothing but separators gives no rule at all, so nothing may be dropped.
    QTest::newRow("blank rules") << QByteArray("rules=\" ; ;\"") << QStringList();
}

void TestLogCategories::rulesSwitchAreas()
{
    QFETCH(QByteArray, rulesLine);
    QFETCH(QStringList, dropped);

    Tree tree;
    QVERIFY(tree.writeRules(rulesLine));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        logger.installMsgHandler();
        emitEveryKind();
    }
    capture.take();

    QStringList expected = kEveryKind;
    // Takes out only the named messages and keeps the order of the rest, so a rule that silences
    // too much fails as well.
    for (const QString& record : qAsConst(dropped))
        expected.removeOne(record);
    QCOMPARE(tree.records(), expected);
}

void TestLogCategories::emptiedRulesTurnEverythingBackOn()
{
    Tree tree;
    QVERIFY(tree.writeRules("rules=\"pravix.comm.debug=false;pravix.usb.debug=false\""));
    auto settings = tree.settings();
    StderrCapture capture;
    {
        FileLogger logger(settings.get(), 0);
        logger.installMsgHandler();
        emitEveryKind();
        QVERIFY(tree.writeRules("rules="));
        // Called directly, so that the emptied rules are in force before the next messages instead
        // of at some later time.
        logger.refreshSettings();
        emitEveryKind();
    }
    capture.take();

    // The first pass leaves two records and the second all four, six in total. The debug messages
    // suppressed earlier must not turn up afterwards.
    const QStringList whileOff{"W comm warning 1", "I usb info"};
    QCOMPARE(tree.records(), whileOff + kEveryKind);
}

QTEST_GUILESS_MAIN(TestLogCategories)
#include "tst_LogCategories.moc"
