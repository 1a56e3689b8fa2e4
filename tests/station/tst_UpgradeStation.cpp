#include "LogCapture.h"
#include "PackageImage.h"
#include "StationSchedulerRig.h"

#include "comm/GlobalParams.h"
#include "station/DevUgManager.h"
#include "station/UpgradeStation.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevices.h"

#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

using kalo::pc::DevUgManager;
using kalo::pc::GlobalParams;
using kalo::pc::SimCamera;
using kalo::pc::StationRow;
using kalo::pc::UpgradeStation;
using kalo::pc::UvcDevice;

namespace {

constexpr int kWaitMs = 20000;
// How long a job the test puts on a camera's worker holds it at most, should the test fail
// before it lets go.
constexpr int kHoldMs = 30000;

using Rig = StationSchedulerRig;

// Holds a camera's worker in a job of the test's until released, as a long camera call
// would; whatever the station asks of the camera queues behind it.
class WorkerHold
{
public:
    explicit WorkerHold(kalo::pc::CameraWorker* worker)
        : gate_(std::make_shared<QSemaphore>())
        , entered_(std::make_shared<QSemaphore>())
    {
        worker->post([gate = gate_, entered = entered_](UvcDevice&) {
            entered->release();
            gate->tryAcquire(1, kHoldMs);
        });
    }
    ~WorkerHold() { release(); }

    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

    bool waitEntered() { return entered_->tryAcquire(1, kWaitMs); }
    void release()
    {
        if (!released_)
            gate_->release();
        released_ = true;
    }

private:
    std::shared_ptr<QSemaphore> gate_;
    std::shared_ptr<QSemaphore> entered_;
    bool released_ = false;
};

} // namespace

class TestUpgradeStation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void camerasUpgradeTogether();
    void busyCameraHoldsBackNoOther();
    void cameraLeavingWhileItsRequestWaits();
    void serialThreadAnswers_data();
    void serialThreadAnswers();
    void reportsByIdentity_data();
    void reportsByIdentity();
    void unknownReportTypeIgnored();
    void recordAgeing_data();
    void recordAgeing();
    void readbackOutcomes_data();
    void readbackOutcomes();
    void localPackage_data();
    void localPackage();

private:
    bool plugListed(const std::shared_ptr<SimCamera>& camera);
    bool waitStarted(const SimCamera& camera, int count = 1);
    // The camera's success report, then its restart running the station's package.
    bool reportUpgraded(const std::shared_ptr<SimCamera>& camera, const QString& msg);

    std::unique_ptr<Rig> rig_;
};

void TestUpgradeStation::init()
{
    rig_ = std::make_unique<Rig>();
    Rig::scheduleOneUpgrade();
}

void TestUpgradeStation::cleanup()
{
    rig_.reset();
}

bool TestUpgradeStation::plugListed(const std::shared_ptr<SimCamera>& camera)
{
    if (!rig_->plug(camera))
        return false;
    const QString key = Rig::rowKey(camera->config());
    return QTest::qWaitFor([&] { return rig_->rows.contains(key); }, kWaitMs);
}

bool TestUpgradeStation::waitStarted(const SimCamera& camera, int count)
{
    return QTest::qWaitFor([&] { return Rig::upgradeFrames(camera) >= count; }, kWaitMs);
}

bool TestUpgradeStation::reportUpgraded(const std::shared_ptr<SimCamera>& camera,
                                        const QString& msg)
{
    const QString version = rig_->station().package().version;
    if (version.isEmpty())
        return false;
    Rig::report(GlobalParams::UgSuccess, Rig::uuidHex(camera->config()), msg);
    return rig_->restartWithVersion(camera, version);
}

// Three cameras are listed and started together; each one's reports move its own row and
// record alone.
void TestUpgradeStation::camerasUpgradeTogether()
{
    QList<std::shared_ptr<SimCamera>> cameras;
    for (int i = 1; i <= 3; ++i)
        cameras.append(rig_->addCamera(i));
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    for (const auto& camera : qAsConst(cameras))
        QVERIFY(rig_->plug(camera));
    for (const auto& camera : qAsConst(cameras))
        QVERIFY(waitStarted(*camera));

    for (const auto& camera : qAsConst(cameras)) {
        const StationRow row = rig_->rows.value(Rig::rowKey(camera->config()));
        QByteArray uuid = camera->config().unique_id;
        const UvcDevice* dev = station.registry()->getDevByUuid(uuid);
        QVERIFY(dev != nullptr);
        QCOMPARE(row.ip, dev->dev_ip_);
        QCOMPARE(row.sn, QString::fromLatin1(camera->config().serial_number));
        QCOMPARE(row.result, QString("Null"));
        QCOMPARE(row.tone, StationRow::NEUTRAL);
        QCOMPARE(row.log, QString("Connected"));
        QCOMPARE(station.getDevState(uuid), int(DevUgManager::UPGRADING));
    }
    QVERIFY(station.isUpgrading());

    const QString first = Rig::uuidHex(cameras[0]->config());
    const QString second = Rig::uuidHex(cameras[1]->config());
    Rig::report(GlobalParams::UgStart, first, "download package");
    Rig::report(GlobalParams::UgStart, second, "download package");
    Rig::report(GlobalParams::UgProgress, first, "write");
    Rig::report(GlobalParams::UgError, second, "bad block");
    Rig::report(GlobalParams::UgProgress, second, "write");
    QVERIFY(reportUpgraded(cameras[0], "done"));

    const StationRow one = rig_->rows.value(Rig::rowKey(cameras[0]->config()));
    QCOMPARE(one.result, QString("Successful"));
    QCOMPARE(one.tone, StationRow::PASSED);
    QCOMPARE(one.log, QString("done"));
    QCOMPARE(one.progress, 100);
    const StationRow two = rig_->rows.value(Rig::rowKey(cameras[1]->config()));
    QCOMPARE(two.result, QString("Error"));
    QCOMPARE(two.tone, StationRow::FAILING);
    QCOMPARE(two.log, QString("bad block"));
    QCOMPARE(two.progress, 10);
    const StationRow three = rig_->rows.value(Rig::rowKey(cameras[2]->config()));
    QCOMPARE(three.result, QString("Null"));
    QCOMPARE(three.progress, 0);

    QCOMPARE(station.getDevState(cameras[0]->config().unique_id), int(DevUgManager::SUCCEEDED));
    QCOMPARE(station.getDevState(cameras[1]->config().unique_id), int(DevUgManager::FAILED));
    QCOMPARE(station.getDevState(cameras[2]->config().unique_id), int(DevUgManager::UPGRADING));
    for (const auto& camera : qAsConst(cameras))
        QCOMPARE(Rig::upgradeFrames(*camera), 1);
}

// The station's request to a camera runs on that camera's worker, after what the worker is
// already doing: a camera held there is started only once it is free, and meanwhile the
// other cameras are started and reports are handled.
void TestUpgradeStation::busyCameraHoldsBackNoOther()
{
    auto held = rig_->addCamera(1);
    auto other = rig_->addCamera(2);
    UpgradeStation& station = rig_->start();
    std::unique_ptr<WorkerHold> hold;
    // Put on the worker the moment the camera is announced, before the station's next tick.
    QObject::connect(station.registry(), &kalo::pc::UvcDevices::devChanged, this,
                     [&](const QByteArray&, bool) {
                         QByteArray uuid = held->config().unique_id;
                         UvcDevice* dev = station.registry()->getDevByUuid(uuid);
                         if (hold == nullptr && dev != nullptr)
                             hold = std::make_unique<WorkerHold>(station.registry()->worker(dev));
                     });
    QVERIFY(plugListed(held));
    QVERIFY(hold != nullptr);
    QVERIFY(hold->waitEntered());
    QVERIFY(plugListed(other));
    QVERIFY(waitStarted(*other));
    QTRY_COMPARE_WITH_TIMEOUT(station.getDevState(held->config().unique_id),
                              int(DevUgManager::UPGRADING), kWaitMs);

    Rig::report(GlobalParams::UgStart, Rig::uuidHex(other->config()), "download package");
    QCOMPARE(rig_->rows.value(Rig::rowKey(other->config())).result, QString("Upgrading"));
    QCOMPARE(Rig::upgradeFrames(*held), 0);

    hold->release();
    QVERIFY(waitStarted(*held));
    QCOMPARE(Rig::upgradeFrames(*held), 1);
    QCOMPARE(Rig::upgradeFrames(*other), 1);
}

// A camera that leaves while its start request still waits on its worker is never asked;
// its record keeps what it had until its period ends and its row goes, and the other camera
// carries on.
void TestUpgradeStation::cameraLeavingWhileItsRequestWaits()
{
    GlobalParams::get().upgrade_period = 1500;
    auto leaving = rig_->addCamera(1);
    auto staying = rig_->addCamera(2);
    UpgradeStation& station = rig_->start();
    std::unique_ptr<WorkerHold> hold;
    QObject::connect(station.registry(), &kalo::pc::UvcDevices::devChanged, this,
                     [&](const QByteArray&, bool) {
                         QByteArray uuid = leaving->config().unique_id;
                         UvcDevice* dev = station.registry()->getDevByUuid(uuid);
                         if (hold == nullptr && dev != nullptr)
                             hold = std::make_unique<WorkerHold>(station.registry()->worker(dev));
                     });
    QVERIFY(plugListed(leaving));
    QVERIFY(plugListed(staying));
    QVERIFY(hold != nullptr);
    QVERIFY(hold->waitEntered());
    const QByteArray uuid = leaving->config().unique_id;
    QTRY_COMPARE_WITH_TIMEOUT(station.getDevState(uuid), int(DevUgManager::UPGRADING), kWaitMs);

    LogCapture capture;
    QVERIFY(rig_->unplug(leaving));
    QTRY_VERIFY_WITH_TIMEOUT(station.registry()->departuresPending() == 1, kWaitMs);
    hold->release();
    QTRY_COMPARE_WITH_TIMEOUT(station.registry()->departuresPending(), 0, kWaitMs);
    QCOMPARE(Rig::upgradeFrames(*leaving), 0);

    const QString key = Rig::rowKey(leaving->config());
    QTRY_VERIFY_WITH_TIMEOUT(rig_->removed.contains(key), kWaitMs);
    QCOMPARE(rig_->removed.count(key), 1);
    QCOMPARE(station.getDevState(uuid), -1);
    // The dropped request was never answered, so nothing took it for a refusal.
    QVERIFY2(!capture.contains(QtCriticalMsg, "req uvc device to start failed"),
             qPrintable(capture.dump()));
    QVERIFY(waitStarted(*staying));
}

void TestUpgradeStation::serialThreadAnswers_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("state");

    const int none = -1;
    QTest::newRow("started") << none << "listed" << int(DevUgManager::UPGRADING);
    QTest::newRow("succeeded") << int(GlobalParams::UgSuccess) << "listed"
                               << int(DevUgManager::SUCCEEDED);
    QTest::newRow("failed") << int(GlobalParams::UgFailed) << "listed" << int(DevUgManager::FAILED);
    QTest::newRow("error") << int(GlobalParams::UgError) << "listed" << int(DevUgManager::FAILED);
    QTest::newRow("another camera") << none << "other" << -1;
    QTest::newRow("the row's key only") << none << "last eight bytes" << -1;
    QTest::newRow("one byte short") << none << "short" << -1;
    QTest::newRow("no identity") << none << "empty" << -1;
}

// What the serial thread is told, asked from a thread of its own through what the station
// handed it: a listed camera's state, -1 for any other identity.
void TestUpgradeStation::serialThreadAnswers()
{
    QFETCH(int, report);
    QFETCH(QString, asked);
    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    rig_->start();
    QVERIFY(rig_->serial_station.has_value());
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    if (report == GlobalParams::UgSuccess) {
        QVERIFY(reportUpgraded(camera, "last word"));
    } else if (report >= 0) {
        Rig::report(static_cast<GlobalParams::UgProgressEnum>(report),
                    Rig::uuidHex(camera->config()), "last word");
    }

    const QByteArray uuid = camera->config().unique_id;
    QByteArray query;
    if (asked == "listed")
        query = uuid;
    else if (asked == "other")
        query = Rig::cameraConfig(2).unique_id;
    else if (asked == "last eight bytes")
        query = uuid.right(8);
    else if (asked == "short")
        query = uuid.left(uuid.size() - 1);

    int answer = -2;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { answer = rig_->serial_station->getDevState(query); }));
    thread->start();
    // The GUI thread stays free meanwhile: the answer needs nothing of it.
    QVERIFY(thread->wait(kWaitMs));
    QTEST(answer, "state");
}

void TestUpgradeStation::reportsByIdentity_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("applied");

    QTest::newRow("own identity") << "own" << true;
    QTest::newRow("own identity in lower case") << "lower case" << true;
    QTest::newRow("a camera not listed") << "other" << false;
    QTest::newRow("the row's key only") << "key" << false;
}

// A report reaches the record and row of the camera it names, whatever the case of its
// hexadecimal digits; one for a camera the station does not list changes nothing and is
// logged once. A success counts once the camera is back with the package's version.
void TestUpgradeStation::reportsByIdentity()
{
    QFETCH(QString, sent);
    QFETCH(bool, applied);
    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));

    QString uuid = Rig::uuidHex(camera->config());
    if (sent == "lower case")
        uuid = uuid.toLower();
    else if (sent == "other")
        uuid = Rig::uuidHex(Rig::cameraConfig(2));
    else if (sent == "key")
        uuid = Rig::rowKey(camera->config());
    LogCapture capture;
    Rig::report(GlobalParams::UgSuccess, uuid, "done");

    const StationRow row = rig_->rows.value(Rig::rowKey(camera->config()));
    const QByteArray own = camera->config().unique_id;
    const QString missing = "Can not find device with uuid";
    if (applied) {
        QCOMPARE(rig_->changes, 1);
        QCOMPARE(row.result, QString("Upgrading"));
        QCOMPARE(row.log, QString("done"));
        QCOMPARE(row.progress, 96);
        QCOMPARE(station.getDevState(own), int(DevUgManager::UPGRADING));
        QVERIFY(!capture.contains(QtCriticalMsg, missing));

        QVERIFY(rig_->restartWithVersion(camera, station.package().version));
        const StationRow back = rig_->rows.value(Rig::rowKey(camera->config()));
        QCOMPARE(rig_->changes, 2);
        QCOMPARE(back.result, QString("Successful"));
        QCOMPARE(back.log, QString("done"));
        QCOMPARE(back.progress, 100);
        QCOMPARE(station.getDevState(own), int(DevUgManager::SUCCEEDED));
    } else {
        QCOMPARE(rig_->changes, 0);
        QCOMPARE(row.result, QString("Null"));
        QCOMPARE(row.log, QString("Connected"));
        QCOMPARE(station.getDevState(own), int(DevUgManager::UPGRADING));
        QCOMPARE(capture.count(QtCriticalMsg, missing), 1);
        QVERIFY(capture.contains(QtCriticalMsg, uuid.right(16).toUpper()));
    }
}

// A report of a kind that newer camera firmware may send leaves the camera's record and row
// as they were, with one log line.
void TestUpgradeStation::unknownReportTypeIgnored()
{
    auto camera = rig_->addCamera(1);
    UpgradeStation& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    LogCapture capture;
    Rig::report(static_cast<GlobalParams::UgProgressEnum>(9), Rig::uuidHex(camera->config()),
                "newer kind");

    const StationRow row = rig_->rows.value(Rig::rowKey(camera->config()));
    QCOMPARE(rig_->changes, 0);
    QCOMPARE(row.result, QString("Null"));
    QCOMPARE(row.log, QString("Connected"));
    QCOMPARE(station.getDevState(camera->config().unique_id), int(DevUgManager::UPGRADING));
    QCOMPARE(capture.count(QtWarningMsg, "Unknown upgrade report type = 9"), 1);
}

void TestUpgradeStation::recordAgeing_data()
{
    QTest::addColumn<int>("finalReport");
    QTest::addColumn<bool>("repeatOk");
    QTest::addColumn<bool>("repeatError");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<bool>("repeated");

    const int none = -1;
    const int success = GlobalParams::UgSuccess;
    const int failure = GlobalParams::UgFailed;
    QTest::newRow("silent camera dropped") << none << false << false << false << false;
    QTest::newRow("silent camera retried") << none << false << true << false << true;
    QTest::newRow("success held, then dropped") << success << false << true << false << false;
    QTest::newRow("success repeated") << success << true << false << false << true;
    QTest::newRow("failure retried") << failure << false << true << false << true;
    QTest::newRow("retry of a camera gone") << failure << false << true << true << false;
}

// Once a started record's period has run out the station drops it with its row, or, as the
// repeat settings say and while the camera is attached, starts the camera again.
void TestUpgradeStation::recordAgeing()
{
    QFETCH(int, finalReport);
    QFETCH(bool, repeatOk);
    QFETCH(bool, repeatError);
    QFETCH(bool, unplugged);
    QFETCH(bool, repeated);
    GlobalParams& params = GlobalParams::get();
    params.upgrade_period = 1500;
    params.repeat_upgrade_ok = repeatOk;
    params.repeat_upgrade_error = repeatError;
    rig_->parts.report_hold_ms = 2500;
    rig_->parts.readdress_hold_ms = 2500;

    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    const QString key = Rig::rowKey(camera->config());
    if (finalReport == GlobalParams::UgSuccess) {
        QVERIFY(reportUpgraded(camera, "last word"));
    } else if (finalReport >= 0) {
        Rig::report(static_cast<GlobalParams::UgProgressEnum>(finalReport),
                    Rig::uuidHex(camera->config()), "last word");
    }
    QByteArray uuid = camera->config().unique_id;
    if (unplugged) {
        QVERIFY(rig_->unplug(camera));
        QTRY_VERIFY_WITH_TIMEOUT(!station.registry()->containDev(uuid), kWaitMs);
    }

    if (repeated) {
        QVERIFY(waitStarted(*camera, 2));
        QVERIFY(rig_->rows.contains(key));
        QVERIFY(rig_->removed.isEmpty());
        QCOMPARE(station.getDevState(uuid), int(DevUgManager::UPGRADING));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig_->removed.contains(key), kWaitMs);
    QCOMPARE(rig_->removed, QStringList{key});
    QVERIFY(rig_->rows.isEmpty());
    QCOMPARE(station.getDevState(uuid), -1);
    QCOMPARE(Rig::upgradeFrames(*camera), 1);
    // With the list empty again, downloads are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!station.isUpgrading(), kWaitMs);
}

void TestUpgradeStation::readbackOutcomes_data()
{
    QTest::addColumn<QString>("comesBack");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("tone");
    QTest::addColumn<int>("state");

    QTest::newRow("with the package's version")
        << "new"
        << "Successful" << int(StationRow::PASSED) << int(DevUgManager::SUCCEEDED);
    QTest::newRow("with the old version")
        << "old"
        << "Failed" << int(StationRow::FAILING) << int(DevUgManager::FAILED);
    QTest::newRow("never") << "never"
                           << "Failed" << int(StationRow::FAILING) << int(DevUgManager::FAILED);
}

// After its success report a camera's row waits, at 96 %, for the camera's return; the
// version it comes back with, or its absence past the period, ends the row, and the attempt
// goes into the history once.
void TestUpgradeStation::readbackOutcomes()
{
    QFETCH(QString, comesBack);
    GlobalParams& params = GlobalParams::get();
    params.upgrade_period = 1500;
    // A failed camera that is back would otherwise be dropped at the next tick.
    params.repeat_upgrade_error = true;
    // The ended row stays while the test looks at it.
    rig_->parts.report_hold_ms = 600000;
    rig_->parts.readdress_hold_ms = 600000;
    auto camera = rig_->addCamera(1);
    QVERIFY(rig_->storePackage());
    UpgradeStation& station = rig_->start();
    QVERIFY(plugListed(camera));
    QVERIFY(waitStarted(*camera));
    QByteArray uuid = camera->config().unique_id;
    const QString old_version = station.registry()->getDevByUuid(uuid)->dev_version_;
    const QString new_version = station.package().version;
    QVERIFY(!new_version.isEmpty());
    QVERIFY(old_version != new_version);
    const QString key = Rig::rowKey(camera->config());

    Rig::report(GlobalParams::UgSuccess, Rig::uuidHex(camera->config()), "done");
    QCOMPARE(rig_->rows.value(key).result, QString("Upgrading"));
    QCOMPARE(rig_->rows.value(key).progress, 96);
    QString log = "done";
    if (comesBack == "new") {
        QVERIFY(rig_->restartWithVersion(camera, new_version));
    } else if (comesBack == "old") {
        QVERIFY(rig_->restartWithVersion(camera, old_version));
        log = QString("The device restarted with version %1 instead of %2.")
                  .arg(old_version, new_version);
    } else {
        QVERIFY(rig_->unplug(camera));
        log = "No response from device for a long time, please restart device and try again!";
    }

    QTRY_VERIFY_WITH_TIMEOUT(rig_->rows.value(key).result != "Upgrading", kWaitMs);
    const StationRow row = rig_->rows.value(key);
    QTEST(row.result, "result");
    QTEST(int(row.tone), "tone");
    QCOMPARE(row.log, log);
    QCOMPARE(row.progress, comesBack == "new" ? 100 : 96);
    QTEST(station.getDevState(uuid), "state");

    const QList<QJsonObject> history = rig_->historyRecords();
    QCOMPARE(history.size(), 1);
    QTEST(history.first().value("result").toString(), "result");
    QCOMPARE(history.first().value("from").toString(), old_version);
    QCOMPARE(history.first().value("to").toString(), new_version);
    QCOMPARE(history.first().value("failure").toString(), comesBack == "new" ? QString() : log);
}

void TestUpgradeStation::localPackage_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");

    QTest::newRow("valid package") << "valid"
                                   << "1.0.2.3" << true;
    QTest::newRow("damaged package") << "damaged"
                                     << "1.0.2.3" << false;
    QTest::newRow("no package") << "none" << QString() << false;
}

// The store is read as the station starts; the verdict on the package follows from its
// check beside the GUI thread.
void TestUpgradeStation::localPackage()
{
    QFETCH(QString, package);
    PackageImage image = PackageImage::standard();
    if (package == "damaged")
        image.flip(image.moduleDataPos(1) + 5);
    const QString name = package == "none" ? QString() : PackageImage::standardName();
    if (!name.isEmpty())
        QVERIFY(image.write(rig_->firmwareDir() + name));

    QList<kalo::pc::StationPackage> read;
    QList<bool> verdicts;
    UpgradeStation station(rig_->parts);
    connect(&station, &UpgradeStation::packageChanged, this,
            [&](const kalo::pc::StationPackage& p) { read.append(p); });
    connect(&station, &UpgradeStation::packageChecked, this,
            [&](bool valid) { verdicts.append(valid); });
    station.start();
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().name, name);
    QCOMPARE(read.first().size, name.isEmpty() ? 0 : qint64(image.bytes.size()));
    QTEST(read.first().version, "version");
    QTRY_COMPARE_WITH_TIMEOUT(verdicts.size(), 1, kWaitMs);
    QTEST(verdicts.first(), "valid");
}

QTEST_MAIN(TestUpgradeStation)
#include "tst_UpgradeStation.moc"
