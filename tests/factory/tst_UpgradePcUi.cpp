/*
 * Tests the station window against simulated cameras, clouds and serial lines, and reads the
 * outcome from its widgets and from the frames the cameras received. Each test gets a fresh rig
 * from init() and sets up rig_->parts, the stored package and GlobalParams before start(), since
 * the station is built from them. A typical run goes from a plugged camera to its table row, the
 * start frame 0x061, reports posted over HTTP and the row's final state. Modal dialogs block the
 * click that opens them, so ModalScript steps, prepared first, operate them from within.
 */
#include "ArgumentRecorder.h"
#include "ModalScript.h"
#include "PackageImage.h"
#include "StationRig.h"

#include "cloud/SimCloudServer.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "factory/DownloadFileDlg.h"
#include "factory/UpgradePcUi.h"
#include "station/DevUgManager.h"
#include "uvc/UvcDevices.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using kalo::pc::DevUgManager;
using kalo::pc::GlobalParams;
using kalo::pc::SimCloudBehaviour;
using kalo::pc::SimCloudServer;
using kalo::pc::Util;

namespace {

// An upper limit, not a pause: the waits end as soon as their condition holds.
constexpr int kWaitMs = 20000;

// Column 3 is left out because it holds a progress bar widget instead of text;
// StationRig::progress() reads it.
enum Column { COL_IP = 0, COL_UUID = 1, COL_SN = 2, COL_RESULT = 4, COL_LOG = 5 };

struct Report
{
    GlobalParams::UgProgressEnum type;
    QString msg;
};
using Reports = QList<Report>;

// QCOMPARE needs the same type on both sides, so the colour constant becomes a QColor first.
QColor colour(Qt::GlobalColor c)
{
    return QColor(c);
}

// The PC side of the camera's link, as the camera is told it in the upgrade frame.
QByteArray upgradePayload(const QString& dev_ip, quint16 host_port)
{
    const QString pc_ip = dev_ip.left(dev_ip.lastIndexOf('.')) + ".20";
    // Seven bytes: the address in bytes 0 to 3, the port in bytes 4 and 5, and a fixed 3 at the
    // end. Both numbers are little-endian, so port 8080 (0x1F90) is stored as 90 1F.
    QByteArray payload(7, '\0');
    qToLittleEndian<quint32>(Util::verStrToUint(pc_ip), payload.data());
    qToLittleEndian<quint16>(host_port, payload.data() + 4);
    payload[6] = 3;
    return payload;
}

// The payload of the 0x064 frame: the camera's own address, little-endian, then a fixed 3. Unlike
// the upgrade frame it carries no port.
QByteArray addressPayload(const QString& ip)
{
    QByteArray payload(5, '\0');
    qToLittleEndian<quint32>(Util::verStrToUint(ip), payload.data());
    payload[4] = 3;
    return payload;
}

// The station's work timer, among the scheduler's own children.
QTimer* workTimer(UpgradePcUI& station)
{
    // Recognised by its interval, so a second direct child timer with the same interval could be
    // taken for it. The result is null when none matches.
    for (QTimer* timer :
         station.station()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == UpgradePcUI::kWorkPeriodMs)
            return timer;
    }
    return nullptr;
}

} // namespace

// Lets the list of reports travel through a column of the test table, which stores variants.
Q_DECLARE_METATYPE(Reports)

class TestUpgradePcUi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newCameraRowThenStart();
    void uuidColumnFitsItsKey();
    void progressSteps();
    void reports_data();
    void reports();
    void dropOrRepeat_data();
    void dropOrRepeat();
    void cameraComingBack_data();
    void cameraComingBack();
    void stateQuery_data();
    void stateQuery();
    void serialLinkAsksTheStation_data();
    void serialLinkAsksTheStation();
    void pauseWhileDownloading();
    void downloadClosedAnyWayLiftsPause();
    void downloadRefreshesLocalFirmware();
    void updateRefusedWhileUpgrading();
    void localFirmwareFields_data();
    void localFirmwareFields();
    void methodButtons();
    void aboutBox();
    void batchReportOffered();

private:
    // A camera plugged in and listed by the station; false when it never got its row.
    bool plugListed(const std::shared_ptr<kalo::pc::SimCamera>& camera);
    bool waitStarted(const kalo::pc::SimCamera& camera, int count = 1);
    // A report posted by the camera; after a success, the camera restarts running the
    // station's package.
    bool postFinal(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                   GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg);

    std::unique_ptr<StationRig> rig_;
};

void TestUpgradePcUi::init()
{
    rig_ = std::make_unique<StationRig>();
    StationRig::scheduleOneUpgrade();
}

// Runs after a failed test as well, so a station left open by an early return is gone before the
// next rig is made.
void TestUpgradePcUi::cleanup()
{
    rig_.reset();
}

// Needs a started station, because the row is looked up in its table.
bool TestUpgradePcUi::plugListed(const std::shared_ptr<kalo::pc::SimCamera>& camera)
{
    if (!rig_->plug(camera))
        return false;
    return QTest::qWaitFor([&] { return rig_->rowOf(camera->config()) >= 0; }, kWaitMs);
}

// count is the total number of 0x061 frames since the camera was made, not of further ones:
// waiting for 2 means waiting for the first repeat.
bool TestUpgradePcUi::waitStarted(const kalo::pc::SimCamera& camera, int count)
{
    return QTest::qWaitFor([&] { return StationRig::switches(camera, 0x061).size() >= count; },
                           kWaitMs);
}

// A success report does not finish the row by itself; the station waits for the camera to return
// with the package's version. Other outcomes are final with the report. False also when the
// station has no package and therefore no version to restart with.
bool TestUpgradePcUi::postFinal(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                                GlobalParams::UgProgressEnum type, const QString& uuid,
                                const QString& msg)
{
    if (!rig_->postReport(type, uuid, msg))
        return false;
    if (type != GlobalParams::UgSuccess)
        return true;
    const QString version = rig_->station().station()->package().version;
    return !version.isEmpty() && rig_->restartWithVersion(camera, version);
}

void TestUpgradePcUi::newCameraRowThenStart()
{
    auto camera = rig_->addCamera(1);
    // The station runs before the camera is plugged in, so the camera is a new arrival and not one
    // found at the start.
    UpgradePcUI& station = rig_->start();
    QVERIFY(rig_->plug(camera));
    QTRY_VERIFY_WITH_TIMEOUT(rig_->rowOf(camera->config()) >= 0, kWaitMs);

    const int row = rig_->rowOf(camera->config());
    QByteArray uuid = camera->config().unique_id;
    kalo::pc::UvcDevice* dev = station.registry()->getDevByUuid(uuid);
    QVERIFY(dev != nullptr);
    QCOMPARE(rig_->cell(row, COL_IP), dev->dev_ip_);
    QCOMPARE(rig_->cell(row, COL_UUID), QString("11121314151617A1"));
    QCOMPARE(rig_->cell(row, COL_SN), QString("KV2P2312000001"));
    // The row starts out gray with "Null" and "Connected"; these values hold until the first
    // report is handled.
    QCOMPARE(rig_->progress(row), 0);
    QCOMPARE(rig_->cell(row, COL_RESULT), QString("Null"));
    QCOMPARE(rig_->resultColour(row), colour(Qt::gray));
    QCOMPARE(rig_->cell(row, COL_LOG), QString("Connected"));
    const QTableWidgetItem* item = rig_->table()->item(row, COL_LOG);
    QVERIFY(!(item->flags() & Qt::ItemIsEditable));

    // The next tick asks the camera to fetch its upgrade from this machine's side of its link.
    QVERIFY(waitStarted(*camera));
    QCOMPARE(StationRig::switches(*camera, 0x061).first().payload,
             upgradePayload(dev->dev_ip_, GlobalParams::get().host_port));
    // The state changes as soon as the start frame is sent. The row's text follows later, with the
    // camera's first report.
    QCOMPARE(station.getDevState(uuid), int(DevUgManager::UPGRADING));
    QVERIFY(station.isUpgrading());

    QVERIFY(rig_->postReport(GlobalParams::UgStart, StationRig::uuidHex(camera->config()),
                             "download package"));
    // Can be read at once, because postReport() returns after the station has handled the report.
    QCOMPARE(rig_->cell(row, COL_RESULT), QString("Upgrading"));
    QCOMPARE(rig_->resultColour(row), colour(Qt::yellow));
    QCOMPARE(rig_->cell(row, COL_LOG), QString("download package"));
}

// The key column holds sixteen characters; cut off, two cameras whose ids differ only at
// the end look alike. The key is made of the font's widest digit.
void TestUpgradePcUi::uuidColumnFitsItsKey()
{
    UpgradePcUI& station = rig_->start();
    QTableWidget* table = rig_->table();
    const QFontMetrics metrics(table->font());
    QChar widest('0');
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        // Strictly wider, so among digits of equal width the first one stays.
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest))
            widest = digit;
    }
    const QString key(16, widest);
    // The row is added directly, because no real camera id consists of the widest digit alone.
    station.addOneDeviceToTable("192.168.89.10", key, "KV2P2312000001");
    QCOMPARE(rig_->cell(0, COL_UUID), key);
    // What the cell's delegate asks for, and the grid line beside it.
    QStyleOptionViewItem option;
    // Takes over the table's font and style, on which the size hint depends.
    option.initFrom(table);
    // One pixel is added when the grid is drawn: for a hint of 120 the column must be at least 121
    // wide.
    const int needed
        = table->itemDelegate()->sizeHint(option, table->model()->index(0, COL_UUID)).width()
          + (table->showGrid() ? 1 : 0);
    QTRY_VERIFY2_WITH_TIMEOUT(
        table->columnWidth(COL_UUID) >= needed,
        qPrintable(
            QString("%1 px wide for %2 px of text").arg(table->columnWidth(COL_UUID)).arg(needed)),
        kWaitMs);
}

// The camera reports no percentage, so each report moves the bar by a step that stops short
// of the end until success.
void TestUpgradePcUi::progressSteps()
{
    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    const int row = rig_->rowOf(camera->config());
    const QString uuid = StationRig::uuidHex(camera->config());
    // Each report adds 10 up to 90: the ninth reaches 90, and the tenth and eleventh leave the bar
    // there.
    const QList<int> expected{10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 90};
    for (int i = 0; i < expected.size(); ++i) {
        const QString msg = QString("step %1").arg(i);
        QVERIFY(rig_->postReport(GlobalParams::UgProgress, uuid, msg));
        QCOMPARE(rig_->progress(row), expected[i]);
        QCOMPARE(rig_->cell(row, COL_LOG), msg);
    }
    QVERIFY(rig_->postReport(GlobalParams::UgSuccess, uuid, "done"));
    // The success report moves the bar to 96 and leaves the row at "Upgrading", since the camera
    // has yet to prove its new version.
    QCOMPARE(rig_->progress(row), 96);
    QCOMPARE(rig_->cell(row, COL_RESULT), QString("Upgrading"));
    // The camera's return with the package's version is what completes the row: 100, "Successful",
    // green.
    QVERIFY(rig_->restartWithVersion(camera, rig_->station().station()->package().version));
    QCOMPARE(rig_->progress(row), 100);
    QCOMPARE(rig_->cell(row, COL_RESULT), QString("Successful"));
    QCOMPARE(rig_->resultColour(row), colour(Qt::green));
}

void TestUpgradePcUi::reports_data()
{
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("log");
    // As getDevState() returns it: 1 while upgrading, 2 after success, 3 after a failure or an
    // error.
    QTest::addColumn<int>("state");

    using G = GlobalParams;
    const QColor red = colour(Qt::red);
    QTest::newRow("error then error")
        << Reports{{G::UgError, "flash busy"}, {G::UgError, "flash gone"}} << "own" << 0 << "Error"
        << red << "Errorflash gone" << 3;
    // The bar goes on from 10 to 20 with the second progress report, but result, colour and log
    // stay those of the error.
    QTest::newRow("progress after an error keeps the error")
        << Reports{{G::UgProgress, "p1"}, {G::UgError, "bad block"}, {G::UgProgress, "p2"}} << "own"
        << 20 << "Error" << red << "bad block" << 3;
    // A failure leaves the bar where the last progress report put it, here at 10.
    QTest::newRow("failure") << Reports{{G::UgProgress, "p1"}, {G::UgFailed, "verify failed"}}
                             << "own" << 10 << "Failed" << red << "verify failed" << 3;
    // Two progress reports bring the bar to 20; the new start takes it back to 0.
    QTest::newRow("start again resets the bar")
        << Reports{{G::UgProgress, "p1"}, {G::UgProgress, "p2"}, {G::UgStart, "again"}} << "own"
        << 0 << "Upgrading" << colour(Qt::yellow) << "again" << 1;
    // An earlier error does not stand in the way of success: the row ends at 100 and green, once
    // the camera has come back.
    QTest::newRow("success after an error")
        << Reports{{G::UgError, "retrying"}, {G::UgSuccess, "done"}} << "own" << 100 << "Successful"
        << colour(Qt::green) << "done" << 2;
    // The id in a report is matched without regard to case.
    QTest::newRow("identity in lower case") << Reports{{G::UgProgress, "p1"}} << "lower case" << 10
                                            << "Upgrading" << colour(Qt::yellow) << "p1" << 1;
    // The listed camera's row stays as it was when it connected. Its state is 1 all the same,
    // because its own start frame has already gone out.
    QTest::newRow("report of a camera not listed")
        << Reports{{G::UgProgress, "p1"}, {G::UgSuccess, "done"}} << "another camera" << 0 << "Null"
        << colour(Qt::gray) << "Connected" << 1;
}

void TestUpgradePcUi::reports()
{
    QFETCH(Reports, reports);
    QFETCH(QString, target);

    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradePcUI& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    const int row = rig_->rowOf(camera->config());
    QString uuid = StationRig::uuidHex(camera->config());
    if (target == "lower case")
        uuid = uuid.toLower();
    else if (target == "another camera")
        uuid = StationRig::uuidHex(StationRig::cameraConfig(2));
    for (const Report& report : reports) {
        // Only reports in the camera's own name go through postFinal(). A success of another
        // camera must not restart this one.
        if (target == "own")
            QVERIFY(postFinal(camera, report.type, uuid, report.msg));
        else
            QVERIFY(rig_->postReport(report.type, uuid, report.msg));
    }

    QTEST(rig_->progress(row), "progress");
    QTEST(rig_->cell(row, COL_RESULT), "result");
    QTEST(rig_->resultColour(row), "colour");
    QTEST(rig_->cell(row, COL_LOG), "log");
    QTEST(station.getDevState(camera->config().unique_id), "state");
}

void TestUpgradePcUi::dropOrRepeat_data()
{
    QTest::addColumn<int>("finalReport");
    QTest::addColumn<bool>("repeatOk");
    QTest::addColumn<bool>("repeatError");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<int>("lastState");

    // No final report is sent for -1; the test posts one only for values from 0 up.
    const int none = -1;
    const int upgrading = DevUgManager::UPGRADING;
    const int succeeded = DevUgManager::SUCCEEDED;
    const int failed = DevUgManager::FAILED;
    QTest::newRow("silent camera dropped") << none << false << false << false << false << upgrading;
    // A camera that falls silent counts as an error for the repeat settings: it is retried with
    // repeatError, while repeatOk alone does not help it, as the next row shows.
    QTest::newRow("silent camera retried") << none << false << true << false << true << upgrading;
    QTest::newRow("silent camera, only successes repeat")
        << none << true << false << false << false << upgrading;
    QTest::newRow("success dropped")
        << int(GlobalParams::UgSuccess) << false << false << false << false << succeeded;
    QTest::newRow("success repeated")
        << int(GlobalParams::UgSuccess) << true << false << false << true << succeeded;
    QTest::newRow("success, only errors repeat")
        << int(GlobalParams::UgSuccess) << false << true << false << false << succeeded;
    // The setting asks for a repeat, but the camera is no longer attached, so the row is dropped.
    QTest::newRow("success repeated but camera gone")
        << int(GlobalParams::UgSuccess) << true << false << true << false << succeeded;
    QTest::newRow("failure retried")
        << int(GlobalParams::UgFailed) << false << true << false << true << failed;
    QTest::newRow("failure, only successes repeat")
        << int(GlobalParams::UgFailed) << true << false << false << false << failed;
    // An error is treated like a failure here: the same state and the same repeat setting.
    QTest::newRow("error retried")
        << int(GlobalParams::UgError) << false << true << false << true << failed;
    QTest::newRow("error dropped")
        << int(GlobalParams::UgError) << false << false << false << false << failed;
}

// With a short period the timer acts on a started camera within seconds: it drops the row,
// or, as the repeat settings say and while the camera is attached, upgrades it again.
void TestUpgradePcUi::dropOrRepeat()
{
    QFETCH(int, finalReport);
    QFETCH(bool, unplugged);
    QFETCH(bool, repeated);

    GlobalParams& params = GlobalParams::get();
    // Set before start(), together with the repeat settings and the holds below, so the station
    // works with them from its first tick.
    params.upgrade_period = 1500;
    QFETCH(bool, repeatOk);
    QFETCH(bool, repeatError);
    params.repeat_upgrade_ok = repeatOk;
    params.repeat_upgrade_error = repeatError;
    // The row stays this long after the camera's last word, or its return.
    rig_->parts.report_hold_ms = 2500;
    rig_->parts.readdress_hold_ms = 2500;

    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradePcUI& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    if (finalReport >= 0) {
        QVERIFY(postFinal(camera, static_cast<GlobalParams::UgProgressEnum>(finalReport),
                          StationRig::uuidHex(camera->config()), "last word"));
    }
    if (unplugged) {
        QVERIFY(rig_->unplug(camera));
        QByteArray uuid = camera->config().unique_id;
        // Waits until the registry has forgotten the camera. Before that the timer could still
        // find it attached and repeat the upgrade.
        QTRY_VERIFY_WITH_TIMEOUT(!station.registry()->containDev(uuid), kWaitMs);
    }

    const QByteArray uuid = camera->config().unique_id;
    if (repeated) {
        // The second start frame is the repeat itself.
        QVERIFY(waitStarted(*camera, 2));
        QCOMPARE(station.getDevState(uuid), int(DevUgManager::UPGRADING));
        QVERIFY(rig_->rowOf(camera->config()) >= 0);
        // A repeat uses the row the camera already has and does not add another.
        QCOMPARE(rig_->table()->rowCount(), 1);
    } else {
        // Until the row goes, the record keeps the state the camera left it in.
        QSet<int> states;
        // Every poll records the state, the last one after the row has gone. A dropped success
        // must give exactly {2, -1}: any state passed through in between would make the set
        // larger.
        QVERIFY(QTest::qWaitFor(
            [&] {
                states.insert(station.getDevState(uuid));
                return rig_->table()->rowCount() == 0;
            },
            kWaitMs));
        QFETCH(int, lastState);
        QCOMPARE(states, (QSet<int>{lastState, -1}));
        QCOMPARE(station.getDevState(uuid), -1);
        // The camera was dropped without a second start frame.
        QCOMPARE(StationRig::switches(*camera, 0x061).size(), 1);
        // With the list empty again, downloads are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!station.isUpgrading(), kWaitMs);
    }
}

void TestUpgradePcUi::cameraComingBack_data()
{
    QTest::addColumn<int>("finalReport");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("readdressed");
    QTest::addColumn<bool>("repeated");

    // A success that is not repeated: the returning camera is sent its address, keeps its row for
    // the hold time and is then dropped without a new upgrade.
    QTest::newRow("success, kept") << int(GlobalParams::UgSuccess) << false << true << false;
    QTest::newRow("success, repeated") << int(GlobalParams::UgSuccess) << true << false << true;
    // Both happen to a failure that is to be retried: the address is sent on the camera's return,
    // and a second start follows.
    QTest::newRow("failure, retried") << int(GlobalParams::UgFailed) << true << true << true;
    QTest::newRow("failure, dropped") << int(GlobalParams::UgFailed) << false << false << false;
}

// A finished camera restarts and is announced again: it keeps its one row, and the repeat
// settings decide whether it is sent its address and how soon the timer acts.
void TestUpgradePcUi::cameraComingBack()
{
    QFETCH(int, finalReport);
    QFETCH(bool, repeat);
    QFETCH(bool, readdressed);
    QFETCH(bool, repeated);

    GlobalParams& params = GlobalParams::get();
    params.upgrade_period = 3000;
    // Only the setting that matches the outcome is turned on, so each row tests its own setting.
    params.repeat_upgrade_ok = repeat && finalReport == GlobalParams::UgSuccess;
    params.repeat_upgrade_error = repeat && finalReport == GlobalParams::UgFailed;
    // Nothing happens on the report alone while the test replugs the camera.
    rig_->parts.report_hold_ms = 600000;
    rig_->parts.readdress_hold_ms = 1000;

    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradePcUI& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    // Posted directly and not through postFinal(), because here the camera restarts after a
    // failure too, in the step below.
    QVERIFY(rig_->postReport(static_cast<GlobalParams::UgProgressEnum>(finalReport),
                             StationRig::uuidHex(camera->config()), "finished"));
    QByteArray uuid = camera->config().unique_id;
    QVERIFY(rig_->restartWithVersion(camera, station.station()->package().version));
    // Read while the camera is back and attached; the frame sent to it is compared with this
    // address.
    const QString ip = station.registry()->getDevByUuid(uuid)->dev_ip_;

    if (repeated) {
        QVERIFY(waitStarted(*camera, 2));
        QCOMPARE(rig_->table()->rowCount(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rig_->table()->rowCount(), 0, kWaitMs);
        QCOMPARE(StationRig::switches(*camera, 0x061).size(), 1);
    }
    // Looked at after the repeat or the drop, so that an address frame sent at any time before
    // that is counted.
    const QList<StationRig::Switch> readdress = StationRig::switches(*camera, 0x064);
    QCOMPARE(readdress.size(), readdressed ? 1 : 0);
    if (readdressed)
        QCOMPARE(readdress.first().payload, addressPayload(ip));
}

void TestUpgradePcUi::stateQuery_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("state");

    // With -1 no report is posted: the start frame alone puts the camera into the upgrading state.
    QTest::newRow("started") << -1 << int(DevUgManager::UPGRADING);
    QTest::newRow("progressing") << int(GlobalParams::UgProgress) << int(DevUgManager::UPGRADING);
    QTest::newRow("succeeded") << int(GlobalParams::UgSuccess) << int(DevUgManager::SUCCEEDED);
    QTest::newRow("failed") << int(GlobalParams::UgFailed) << int(DevUgManager::FAILED);
    QTest::newRow("error") << int(GlobalParams::UgError) << int(DevUgManager::FAILED);
}

// What the serial thread is told about a camera: its state while listed, -1 for any other
// identity, however close to a listed one.
void TestUpgradePcUi::stateQuery()
{
    QFETCH(int, report);
    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradePcUI& station = rig_->start();
    const QByteArray uuid = camera->config().unique_id;
    // Not listed before it is plugged in, although the station already runs.
    QCOMPARE(station.getDevState(uuid), -1);
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    if (report >= 0) {
        QVERIFY(postFinal(camera, static_cast<GlobalParams::UgProgressEnum>(report),
                          StationRig::uuidHex(camera->config()), "report"));
    }
    QTEST(station.getDevState(uuid), "state");
    // The whole id must match. An id cut short, its last eight bytes, the id of a neighbouring
    // camera and an empty id are all unknown.
    QCOMPARE(station.getDevState(uuid.left(23)), -1);
    QCOMPARE(station.getDevState(uuid.right(8)), -1);
    QCOMPARE(station.getDevState(StationRig::cameraConfig(2).unique_id), -1);
    QCOMPARE(station.getDevState(QByteArray()), -1);
}

void TestUpgradePcUi::serialLinkAsksTheStation_data()
{
    QTest::addColumn<bool>("listed");
    QTest::newRow("camera the station lists") << true;
    QTest::newRow("camera the station does not list") << false;
}

// The serial thread hands a camera over to network mode only when the station's answer says
// it does not list the camera yet.
void TestUpgradePcUi::serialLinkAsksTheStation()
{
    QFETCH(bool, listed);
    auto serial = rig_->addSerialCamera(1);
    QVERIFY(serial != nullptr);
    // The same index as the serial camera, so both carry one unique id: a single camera seen over
    // two links.
    auto camera = rig_->addCamera(1);
    // The serial line comes once the station lists the camera, which a prompt line would
    // otherwise reach before the camera's settle wait has ended.
    if (listed) {
        // The camera stays in the rig's list although it is unplugged, so the station can find its
        // port once it is plugged in again.
        serial->unplug();
        QVERIFY(rig_->plug(camera));
    }
    UpgradePcUI& station = rig_->start();
    const QByteArray uuid = camera->config().unique_id;
    if (listed) {
        QTRY_VERIFY_WITH_TIMEOUT(station.getDevState(uuid) >= 0, kWaitMs);
        QVERIFY(serial->plug());
    }

    // The second unique-id request comes after the first poll has done all it would do.
    const auto uuidRequests = [&] {
        int n = 0;
        for (const auto& f : serial->frames())
            n += f.frame.cmd_set == 8 && f.frame.cmd_id == 0x060 ? 1 : 0;
        return n;
    };
    // A single request could still be followed by the hand-over; at the second one the first poll
    // is finished, and the state read below is its full result.
    QTRY_VERIFY_WITH_TIMEOUT(uuidRequests() >= 2, kWaitMs);

    const kalo::pc::SimSerialState state = serial->state();
    if (listed) {
        // The camera was asked for its id and then left alone: no upgrade indication, no mode
        // change and no address.
        QCOMPARE(state.upgrade_indications, 0);
        QCOMPARE(state.ug_mode, uint8_t(0));
        QVERIFY(state.ip.isEmpty());
    } else {
        QCOMPARE(state.upgrade_indications, 1);
        QCOMPARE(state.ug_mode, uint8_t(1));
        // The address given over the serial line must be the one the pool holds for this unique
        // id.
        QCOMPARE(state.ip, GlobalParams::get().applyForAnIpAddr(uuid, false));
    }
}

namespace {

// A cloud whose one package trickles in: the download is under way for as long as a test
// needs it to be.
std::unique_ptr<SimCloudServer> slowCloud(const QString& root)
{
    QFile file(root + "/" + PackageImage::standardName());
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    // At 1024 bytes every 200 ms, this 1 MiB takes 1024 pieces or about 205 seconds, ten times the
    // longest wait, so the download cannot finish during a test.
    file.write(QByteArray(1024 * 1024, 'p'));
    file.close();
    auto cloud = std::make_unique<SimCloudServer>(root);
    SimCloudBehaviour behaviour;
    behaviour.piece_bytes = 1024;
    behaviour.piece_delay_ms = 200;
    cloud->setBehaviour(behaviour);
    // Null when the cloud cannot listen, as when its file cannot be written; callers check for it.
    // The cloud serves from root, which has to outlive it.
    return cloud->listen() ? std::move(cloud) : nullptr;
}

// Null unless the dialog is on the screen, so it serves both as a script's condition and as its
// way to the dialog. A dialog that exists but is hidden does not count.
DownloadFileDlg* openDialog(UpgradePcUI& station)
{
    auto* dialog = station.findChild<DownloadFileDlg*>();
    return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

void TestUpgradePcUi::pauseWhileDownloading()
{
    QTemporaryDir cloud_root;
    auto cloud = slowCloud(cloud_root.path());
    QVERIFY(cloud != nullptr);
    rig_->parts.query_url = cloud->queryUrl();
    auto camera = rig_->addCamera(1);
    UpgradePcUI& station = rig_->start();
    QTimer* timer = workTimer(station);
    QVERIFY(timer != nullptr);
    int ticks = 0;
    // Counts the station's own work ticks, so the script can wait for chances to start an upgrade
    // and not for a fixed time.
    connect(timer, &QTimer::timeout, this, [&ticks] { ++ticks; });

    const QByteArray uuid = camera->config().unique_id;
    int ticks_at_row = 0;
    // Starting values that no real answer can have: -1 already means an unlisted camera, and a
    // count is not negative. They show if the last step did not run.
    int state_while_paused = -2;
    int starts_while_paused = -1;
    // The camera is plugged in once the download is known to run, so it arrives during the pause.
    // After its row appears, three ticks pass in which a station without a pause would have sent
    // the start frame.
    ModalScript script({{"package information arrived",
                         [&] { return openDialog(station) != nullptr && station.isDownloading(); },
                         [&] { rig_->plug(camera); }},
                        {"camera listed", [&] { return rig_->rowOf(camera->config()) >= 0; },
                         [&] { ticks_at_row = ticks; }},
                        {"three ticks later", [&] { return ticks >= ticks_at_row + 3; },
                         [&] {
                             // Recorded here and compared after the dialog has closed: a check
                             // failing inside the lambda would leave just the lambda, with the
                             // dialog still open.
                             state_while_paused = station.getDevState(uuid);
                             starts_while_paused = StationRig::switches(*camera, 0x061).size();
                             openDialog(station)->findChild<QPushButton*>("pbFuncBtn")->click();
                         }}},
                       kWaitMs);
    station.findChild<QPushButton*>("pbLocalFwUpdate")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));

    QCOMPARE(state_while_paused, int(DevUgManager::WAITING));
    QCOMPARE(starts_while_paused, 0);
    QVERIFY(!station.isDownloading());
    // The pause ends with the dialog, and the waiting camera is started without being plugged in
    // again.
    QVERIFY(waitStarted(*camera));
}

// Closing the dialog without its button ends the download all the same; cameras must not
// stay paused behind it.
void TestUpgradePcUi::downloadClosedAnyWayLiftsPause()
{
    QTemporaryDir cloud_root;
    auto cloud = slowCloud(cloud_root.path());
    QVERIFY(cloud != nullptr);
    rig_->parts.query_url = cloud->queryUrl();
    auto camera = rig_->addCamera(1);
    UpgradePcUI& station = rig_->start();

    // reject() is the way out that Escape takes; the button is not touched.
    ModalScript script({{"package information arrived",
                         [&] { return openDialog(station) != nullptr && station.isDownloading(); },
                         [&] { openDialog(station)->reject(); }}},
                       kWaitMs);
    station.findChild<QPushButton*>("pbLocalFwUpdate")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QVERIFY(!station.isDownloading());
    // Plugged in after the dialog has gone, so a pause left behind would show as a start frame
    // that does not come.
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
}

void TestUpgradePcUi::downloadRefreshesLocalFirmware()
{
    QTemporaryDir cloud_root;
    const QString name = PackageImage::standardName();
    const PackageImage image = PackageImage::standard();
    QVERIFY(image.write(cloud_root.filePath(name)));
    SimCloudServer cloud(cloud_root.path());
    QVERIFY(cloud.listen());
    rig_->parts.query_url = cloud.queryUrl();
    UpgradePcUI& station = rig_->start();
    auto* fw_name = station.findChild<QLineEdit*>("leLocalFwName");
    auto* fw_valid = station.findChild<QLabel*>("lbFwValid");
    // Nothing is stored locally yet: no name and the verdict "Invalid". The change after the
    // download can then come from the download alone.
    QCOMPARE(fw_name->text(), QString());
    QCOMPARE(fw_valid->text(), QString("Invalid"));

    QString file_label;
    QString info_label;
    int bar = -1;
    // The button reading "Quit" marks the end of the download; until then it says "Cancel".
    ModalScript script({{"download finished",
                         [&] {
                             DownloadFileDlg* dialog = openDialog(station);
                             return dialog != nullptr
                                    && dialog->findChild<QPushButton*>("pbFuncBtn")->text()
                                           == "Quit";
                         },
                         [&] {
                             DownloadFileDlg* dialog = openDialog(station);
                             file_label = dialog->findChild<QLabel*>("lbDownloadFile")->text();
                             info_label = dialog->findChild<QLabel*>("lbDownloadInfo")->text();
                             bar = dialog->findChild<QProgressBar*>("pbDownloadProgress")->value();
                             dialog->findChild<QPushButton*>("pbFuncBtn")->click();
                         }}},
                       kWaitMs);
    station.findChild<QPushButton*>("pbLocalFwUpdate")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));

    QCOMPARE(file_label, name);
    QCOMPARE(info_label, QString("Download successfully"));
    QCOMPARE(bar, 100);
    QCOMPARE(fw_name->text(), name);
    // The size is shown in bytes and again in whole megabytes, where a small package reads as 0.
    QCOMPARE(station.findChild<QLineEdit*>("leFwSize")->text(),
             QString("%1 | 0 MB").arg(image.bytes.size()));
    // Name and size are there as soon as the dialog has closed, while the verdict comes from a
    // check that runs beside the window, so it is waited for.
    QTRY_COMPARE(fw_valid->text(), QString("Valid"));
    QVERIFY(!station.isDownloading());
}

void TestUpgradePcUi::updateRefusedWhileUpgrading()
{
    QTemporaryDir cloud_root;
    // A working cloud, so that a query sent by mistake would arrive and be recorded instead of
    // failing unseen.
    SimCloudServer cloud(cloud_root.path());
    QVERIFY(cloud.listen());
    rig_->parts.query_url = cloud.queryUrl();
    auto camera = rig_->addCamera(1);
    UpgradePcUI& station = rig_->start();
    QVERIFY(plugListed(camera));
    // The refusal depends on an upgrade being under way, so the start frame must have gone out
    // before the button is clicked.
    QVERIFY(waitStarted(*camera));
    QVERIFY(station.isUpgrading());

    QString title;
    QString text;
    ModalScript script(
        {{"warning shown",
          [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              title = box->windowTitle();
              text = box->text();
              box->button(QMessageBox::Ok)->click();
          }}},
        kWaitMs);
    station.findChild<QPushButton*>("pbLocalFwUpdate")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(title, QString("Warning"));
    QCOMPARE(text, QString("Please try again after upgrading"));
    // The refusal comes before any network traffic: the cloud was not even asked for the newest
    // package.
    QVERIFY(cloud.queries().isEmpty());
}

void TestUpgradePcUi::localFirmwareFields_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("valid");
    QTest::addColumn<QString>("style");

    QTest::newRow("valid package") << "valid"
                                   << "Valid"
                                   << "background-color:rgb(0, 255, 0)";
    QTest::newRow("damaged package") << "damaged"
                                     << "Invalid"
                                     << "background-color:red";
    // A missing package looks the same as a damaged one in the verdict; the empty name field is
    // what tells them apart.
    QTest::newRow("no package") << "none"
                                << "Invalid"
                                << "background-color:red";
}

void TestUpgradePcUi::localFirmwareFields()
{
    QFETCH(QString, package);
    PackageImage image = PackageImage::standard();
    // Changes data inside a module and leaves the file's name and length alone, so the damage can
    // be found only by checking the content.
    if (package == "damaged")
        image.flip(image.moduleDataPos(1) + 5);
    const QString name = package == "none" ? QString() : PackageImage::standardName();
    if (!name.isEmpty())
        QVERIFY(image.write(rig_->firmwareDir() + name));

    UpgradePcUI& station = rig_->start();
    // The name is shown for a damaged package too; being listed does not depend on the verdict.
    QCOMPARE(station.findChild<QLineEdit*>("leLocalFwName")->text(), name);
    if (!name.isEmpty()) {
        QCOMPARE(station.findChild<QLineEdit*>("leFwSize")->text(),
                 QString("%1 | 0 MB").arg(image.bytes.size()));
    }
    // The package is checked beside the window, which shows the verdict when it comes.
    auto* label = station.findChild<QLabel*>("lbFwValid");
    QFETCH(QString, valid);
    // The style is compared after the text has settled, so that it belongs to the same verdict.
    QTRY_COMPARE(label->text(), valid);
    QTEST(label->styleSheet(), "style");
}

void TestUpgradePcUi::methodButtons()
{
    auto serial = rig_->addSerialCamera(1);
    QVERIFY(serial != nullptr);
    // Chosen before start(), so the window has to come up with the serial button checked and the
    // status line showing.
    GlobalParams::get().com_method = 1;
    UpgradePcUI& station = rig_->start();
    auto* com = station.findChild<QRadioButton*>("rbCom");
    auto* uvc = station.findChild<QRadioButton*>("rbUvc");
    auto* info = station.findChild<QLabel*>("lbComInfo");
    QVERIFY(com->isChecked());
    QVERIFY(!uvc->isChecked());
    QVERIFY(!info->isHidden());

    // However soon the serial method is chosen again after UVC stopped the thread, the
    // thread runs and its status lines reach the label.
    const QString line = "<font color=green>" + serial->portName() + " : OK</font>";
    // The pauses are spread around the serial thread's sleeps of 50 and 100 ms, which the rig
    // sets, so the thread is asked to run again at different points of its stopping.
    for (int pause_ms : {0, 1, 5, 20, 60, 150}) {
        uvc->click();
        QCOMPARE(GlobalParams::get().com_method, 0);
        QVERIFY(info->isHidden());
        QTest::qWait(pause_ms);

        com->click();
        QCOMPARE(GlobalParams::get().com_method, 1);
        QVERIFY(!info->isHidden());
        // The label is emptied on the change of method. The line awaited next must therefore come
        // from the thread that has just been started, not from the round before.
        QCOMPARE(info->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(info->text().contains(line), kWaitMs);
    }
}

void TestUpgradePcUi::aboutBox()
{
    UpgradePcUI& station = rig_->start();
    QString title;
    QString text;
    QList<QAbstractButton*> buttons;
    bool yes_default = false;
    ModalScript script(
        {{"about box shown",
          [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              title = box->windowTitle();
              text = box->text();
              // The buttons belong to the box and may be gone when it closes, so afterwards only
              // their number is used.
              buttons = box->buttons();
              yes_default = box->defaultButton() == box->button(QMessageBox::Yes);
              box->button(QMessageBox::Yes)->click();
          }}},
        kWaitMs);
    station.findChild<QAction*>("mhAbout")->trigger();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(title, QString("Software Version"));
    QCOMPARE(text, QString("Current software version: 0.0.0.18@20201104"));
    QCOMPARE(buttons.size(), 1);
    QVERIFY(yes_default);
}

// Each report is offered by one button that shows the folder of the latest report.
void TestUpgradePcUi::batchReportOffered()
{
    UpgradePcUI& station = rig_->start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = ArgumentRecorder::write(dir.path());
    QVERIFY(!recorder.isEmpty());
    // Replaces the system's file manager with a small program that writes down its arguments, so
    // no folder window opens during the test.
    station.setFolderOpener(kalo::pc::FolderOpener(recorder, {}));
    QVERIFY(station.findChild<QPushButton*>("pbOpenReport") == nullptr);

    // The second name has a comma and a space in it: the path must still reach the opener as a
    // single argument.
    for (const QString& folder : {QStringLiteral("first"), QStringLiteral("second, too")}) {
        QVERIFY(QDir(dir.path()).mkpath(folder));
        const QString path = dir.filePath(folder + "/upgrade-batch-20270102_120000.csv");
        // Raised by hand in place of a finished batch. The report file itself is not created; its
        // folder is all that the opener needs.
        emit station.station()->batchReported(path);
        QVERIFY(station.statusBar()->currentMessage().endsWith(path));
        const QList<QPushButton*> offers = station.findChildren<QPushButton*>("pbOpenReport");
        // Still one button after the second report, so offers do not pile up.
        QCOMPARE(offers.size(), 1);
        // Removes what the previous round recorded, which could otherwise be read in place of this
        // click's result.
        QFile::remove(recorder + ".args");
        offers.first()->click();
        // The opener is given the folder and not the report's path. It runs as a separate program,
        // so its record is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(ArgumentRecorder::recorded(recorder),
                                  QStringList{dir.filePath(folder)}, kWaitMs);
    }
}

QTEST_MAIN(TestUpgradePcUi)
#include "tst_UpgradePcUi.moc"
