/*
 * Checks the CSV report written when a batch of upgrades ends: the quoting of a field, the layout
 * of rows, and the moment the file appears. The first two checks call BatchReport directly. The
 * other two run a station with simulated cameras, wait until each has received its upgrade frame,
 * end the upgrades by reports or by silence, and read the file the station announces with
 * batchReported. Each test function and data row gets a rig of its own from init().
 */
#include "StationSchedulerRig.h"

#include "comm/GlobalParams.h"
#include "station/BatchReport.h"
#include "station/UpgradeStation.h"
#include "uvc/UvcDevice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kalo::pc::BatchReport;
using kalo::pc::GlobalParams;
using kalo::pc::SimCamera;
using kalo::pc::UpgradeStation;

namespace {

constexpr int kWaitMs = 20000;

using Rig = StationSchedulerRig;

QStringList batchReports(const QString& dir)
{
    // A directory that does not exist gives an empty list, so this also works before a report was
    // written.
    return QDir(dir).entryList({QStringLiteral("upgrade-batch-*.csv")}, QDir::Files, QDir::Name);
}

} // namespace

class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fieldQuoting_data();
    void fieldQuoting();
    void rowsInCsv();
    void batchEndsWithItsLastCamera();
    void silentCameraEndsItsBatch();

private:
    std::unique_ptr<Rig> rig_;
};

void TestBatchReport::init()
{
    rig_ = std::make_unique<Rig>();
    // Comes after the rig is built, because the rig must hold the earlier settings to put them
    // back when it goes.
    Rig::scheduleOneUpgrade();
}

void TestBatchReport::cleanup()
{
    // Runs after a failed test too, so changed settings such as the upgrade period do not reach
    // the next one.
    rig_.reset();
}

void TestBatchReport::fieldQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << "KV2P2312000001"
                           << "KV2P2312000001";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    // The two inner quotes are doubled and an outer pair is added, which leaves three quotes at
    // the end.
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    // A leading apostrophe makes a spreadsheet take the field as text; the next three rows expect
    // the same for the other leading characters.
    QTest::newRow("equals") << "=1+1"
                            << "'=1+1";
    QTest::newRow("plus") << "+1"
                          << "'+1";
    QTest::newRow("minus") << "-1"
                           << "'-1";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    // Both rules apply: the apostrophe goes inside the outer quotes, directly before the equals
    // sign, and the inner quotes are doubled.
    QTest::newRow("formula with comma and quote") << "=HYPERLINK(\"x\",1)"
                                                  << "\"'=HYPERLINK(\"\"x\"\",1)\"";
    // Only the first character decides: the minus inside a version must not bring an apostrophe.
    QTest::newRow("formula character inside") << "1.0-2"
                                              << "1.0-2";
}

// A spreadsheet opening the report must see each field whole and run none as a formula.
void TestBatchReport::fieldQuoting()
{
    QFETCH(QString, text);
    QTEST(BatchReport::csvField(text), "field");
}

// Every text column goes through the quoting; the header is fixed.
void TestBatchReport::rowsInCsv()
{
    BatchReport::Row row;
    row.address = "192.168.5.163";
    row.uuid = "00A1";
    row.serial = "=cmd|' /C calc'!A0";
    row.from_version = "1,0";
    row.to_version = "-2";
    row.result = "Failed";
    row.seconds = 42;
    // The serial starts with an equals sign but holds no comma or double quote, so it gets the
    // apostrophe alone; "1,0" is quoted for its comma and -2 gets an apostrophe for its minus. The
    // last row ends with CR LF as well.
    QCOMPARE(BatchReport::toCsv({row}),
             QByteArray("address,uuid,serial,from,to,result,seconds\r\n"
                        "192.168.5.163,00A1,'=cmd|' /C calc'!A0,\"1,0\",'-2,Failed,42\r\n"));
}

// Two cameras start together, one fails and one succeeds: no report while either upgrades,
// then one report holding both.
void TestBatchReport::batchEndsWithItsLastCamera()
{
    // Ended rows stay while the test looks at them.
    rig_->parts.report_hold_ms = 600000;
    rig_->parts.readdress_hold_ms = 600000;
    auto passing = rig_->addCamera(1);
    auto failing = rig_->addCamera(2);
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    QSignalSpy reported(&station, &UpgradeStation::batchReported);
    // The second camera is plugged in once the first has its upgrade frame. The first is still
    // upgrading then, so both belong to one batch.
    for (const auto& camera : {passing, failing}) {
        QVERIFY(rig_->plug(camera));
        QVERIFY(QTest::qWaitFor([&] { return Rig::upgradeFrames(*camera) >= 1; }, kWaitMs));
    }
    QByteArray passing_uuid = passing->config().unique_id;
    QByteArray failing_uuid = failing->config().unique_id;
    const kalo::pc::UvcDevice* passing_dev = station.registry()->getDevByUuid(passing_uuid);
    const kalo::pc::UvcDevice* failing_dev = station.registry()->getDevByUuid(failing_uuid);
    QVERIFY(passing_dev != nullptr && failing_dev != nullptr);
    // The values are copied before any report, since the passing camera later leaves the registry
    // and returns with another version. The device pointers must not be used after that.
    const QString passing_ip = passing_dev->dev_ip_;
    const QString failing_ip = failing_dev->dev_ip_;
    const QString old_version = passing_dev->dev_version_;
    const QString failing_from = failing_dev->dev_version_;
    const QString new_version = station.package().version;
    QVERIFY(!new_version.isEmpty());

    Rig::report(GlobalParams::UgFailed, Rig::uuidHex(failing->config()), "flash error");
    // The failure is already in the history here, so the wait below tests an open batch and not a
    // report still to be handled.
    QCOMPARE(rig_->historyRecords().size(), 1);
    // Several work periods, in which an early report would have been written.
    QTest::qWait(4 * UpgradeStation::kWorkPeriodMs);
    QCOMPARE(reported.count(), 0);
    QVERIFY(batchReports(rig_->parts.log_dir).isEmpty());

    Rig::report(GlobalParams::UgSuccess, Rig::uuidHex(passing->config()), "done");
    // The success report alone leaves the camera upgrading; its return with the package's version
    // ends the upgrade and with it the batch.
    QVERIFY(rig_->restartWithVersion(passing, new_version));
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, kWaitMs);
    const QStringList names = batchReports(rig_->parts.log_dir);
    QCOMPARE(names.size(), 1);
    QVERIFY(QRegularExpression("^upgrade-batch-\\d{8}_\\d{6}\\.csv$").match(names[0]).hasMatch());
    const QString path = QDir(rig_->parts.log_dir).filePath(names[0]);
    QCOMPARE(QDir::cleanPath(reported.at(0).at(0).toString()), QDir::cleanPath(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The header, two camera rows and the empty piece after the last line feed make 4.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.takeLast().isEmpty());
    QCOMPARE(lines.takeFirst(), QByteArray("address,uuid,serial,from,to,result,seconds\r"));
    QHash<QString, QStringList> rows;
    for (const QByteArray& line : qAsConst(lines)) {
        QVERIFY(line.endsWith('\r'));
        // Splitting at commas is enough because no field expected here holds one; a quoted comma
        // would break the count of 7. The rows are keyed by uuid, so their order in the file does
        // not matter.
        const QStringList fields = QString::fromUtf8(line.chopped(1)).split(',');
        QCOMPARE(fields.size(), 7);
        rows.insert(fields[1], fields);
    }
    const QStringList one = rows.value(Rig::uuidHex(passing->config()));
    // The first six fields are compared exactly; the seconds depend on the run and are checked
    // apart.
    QCOMPARE(one.mid(0, 6), QStringList({passing_ip, Rig::uuidHex(passing->config()),
                                         QString::fromLatin1(passing->config().serial_number),
                                         old_version, new_version, "Successful"}));
    bool number = false;
    // toLongLong() returns 0 for text that is no number, which would pass the comparison alone.
    // The flag is set before the right side of && reads it.
    QVERIFY(one[6].toLongLong(&number) >= 0 && number);
    const QStringList two = rows.value(Rig::uuidHex(failing->config()));
    // The target column names the package's version although this camera never came to run it.
    QCOMPARE(two.mid(0, 6), QStringList({failing_ip, Rig::uuidHex(failing->config()),
                                         QString::fromLatin1(failing->config().serial_number),
                                         failing_from, new_version, "Failed"}));

    // The batch is over: later ticks write nothing more.
    QTest::qWait(4 * UpgradeStation::kWorkPeriodMs);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(batchReports(rig_->parts.log_dir).size(), 1);
}

// A camera that never reports is dropped once its period ran out; its batch is reported
// then, the camera failed, instead of never.
void TestBatchReport::silentCameraEndsItsBatch()
{
    // Replaces the long period init() scheduled, before the station starts. With repeats off, the
    // camera is dropped after it and not started again.
    GlobalParams::get().upgrade_period = 1500;
    auto silent = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    QSignalSpy reported(&station, &UpgradeStation::batchReported);
    QVERIFY(rig_->plug(silent));
    QVERIFY(QTest::qWaitFor([&] { return Rig::upgradeFrames(*silent) >= 1; }, kWaitMs));
    const QString key = Rig::rowKey(silent->config());
    // No report is sent in this test, so the removed row is the sign that the period ran out. The
    // batch signal is waited for separately, which leaves the order of the two open.
    QTRY_VERIFY_WITH_TIMEOUT(rig_->removed.contains(key), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, kWaitMs);

    QFile file(reported.at(0).at(0).toString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The header, one camera row and the empty piece after the last line feed make 3, so the
    // camera is at index 1.
    QCOMPARE(lines.size(), 3);
    const QList<QByteArray> fields = lines[1].chopped(1).split(',');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(QString::fromLatin1(fields[1]), Rig::uuidHex(silent->config()));
    QCOMPARE(fields[5], QByteArray("Failed"));
}

QTEST_MAIN(TestBatchReport)
#include "tst_BatchReport.moc"
