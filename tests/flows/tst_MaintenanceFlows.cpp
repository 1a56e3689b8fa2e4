// The maintenance flows without a window: the log export, with the camera switching to its
// network personality and coming back as another camera object, and the upgrade from a
// package file, against the simulated camera and its HTTP API on loopback.
#include "FlowRig.h"
#include "PackageImage.h"
#include "StandardCamera.h"
#include "comm/GlobalParams.h"
#include "flows/LogExportFlow.h"
#include "flows/ManualUpgradeFlow.h"
#include "uvc/NetRig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::LogExportFlow;
using kalo::pc::ManualUpgradeFlow;
using kalo::pc::SimCameraNetConfig;

namespace {

constexpr int kAnswerMs = 20000;
// Already in the store before an upgrade, and expected to be gone after a successful one. The
// tests write the standard package's content under this name.
const QString kOlderPackage = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.0.1_release.bin";
const QString kSaved = "Extract log file successfully and device will reboot now!";
const QString kFailed = "Extract log failed, please try again later!";

// Includes hidden files, so a leftover temporary copy shows up, and sorts by name, so that results
// can be compared with fixed lists.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The camera in its network personality, as the registry hands it over once it is back.
struct NetCamera
{
    explicit NetCamera(const SimCameraNetConfig& config = SimCameraNetConfig())
        : net(config)
        , worker(net.device.get())
    {
    }
    // The order of these two matters: the worker is built from the device inside net, and as the
    // later member it is destroyed first, while that device still exists.
    NetRig net;
    CameraWorker worker;
};

} // namespace

class TestMaintenanceFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void exportInNetworkMode_data();
    void exportInNetworkMode();
    void exportAfterSwitching();
    void exportRefused();
    void exportWhenTheCameraNeverReturns();
    void exportWhenTheCameraLeavesMidTransfer();
    void upgradeFromFile_data();
    void upgradeFromFile();
    void upgradeCancelledDuringTheCheck();

private:
    QString firmware_dir_;
    QString log_dir_;
};

void TestMaintenanceFlows::initTestCase()
{
    qRegisterMetaType<GlobalParams::UgProgressEnum>();
    QFile::remove(QCoreApplication::applicationDirPath() + "/../config/pravix_macos.ini");
    firmware_dir_ = treeDir("firmware");
    log_dir_ = NetRig::logDir();
}

// Empties both directories before each row, since the tests compare their whole contents.
void TestMaintenanceFlows::init()
{
    GlobalParams::get().setProductInfo(cameraProductInfo());
    GlobalParams::get().host_port = 10086;
    for (const QString& dir : {firmware_dir_, log_dir_}) {
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
    }
}

void TestMaintenanceFlows::exportInNetworkMode_data()
{
    QTest::addColumn<int>("log_status");
    QTest::addColumn<bool>("saved");

    QTest::newRow("archive sent") << 200 << true;
    QTest::newRow("camera answers with an error") << 500 << false;
}

// The archive's transfer waits on the camera's worker while the camera's HTTP API, on this
// thread, answers it.
void TestMaintenanceFlows::exportInNetworkMode()
{
    QFETCH(int, log_status);
    QFETCH(bool, saved);

    SimCameraNetConfig config;
    config.log_status = log_status;
    NetCamera camera(config);
    QVERIFY(camera.net.listening);
    LogExportFlow flow;
    QSignalSpy waiting(&flow, &LogExportFlow::waiting);
    QSignalSpy ended(&flow, &LogExportFlow::ended);

    QVERIFY(flow.start(camera.net.device.get(), &camera.worker));
    // A running export refuses a second start and carries on; it is not replaced.
    QVERIFY(!flow.start(camera.net.device.get(), &camera.worker));
    QVERIFY(ended.wait(kAnswerMs));
    QCOMPARE(ended.first().at(0).toBool(), saved);
    QCOMPARE(ended.first().at(1).toString(), saved ? kSaved : kFailed);
    // The camera is already in network mode, so there is no switch to wait for and the user is not
    // told to keep it connected.
    QCOMPARE(waiting.size(), 0);
    const QStringList logs = filesIn(log_dir_);
    QCOMPARE(logs.size(), saved ? 1 : 0);
    if (saved)
        QVERIFY2(logs.first().endsWith("_camera_log.tar.gz"), qPrintable(logs.first()));
    // The path the user is shown: absolute, without the executable's "bin/.." in it.
    QCOMPARE(ended.first().at(2).toString(),
             saved ? QDir(log_dir_).absoluteFilePath(logs.first()) : QString());
    QVERIFY(!ended.first().at(2).toString().contains(".."));

    // Ending the export must not restart the camera by itself; only reboot() does. This holds for
    // the row with status 500 too: the camera answered, so it is still the one to be rebooted.
    QVERIFY(!camera.net.rebootRequested());
    flow.reboot();
    QTRY_VERIFY_WITH_TIMEOUT(camera.net.rebootRequested(), kAnswerMs);
    QVERIFY(!flow.isRunning());
}

// The camera object that took the switch is not the one that serves the archive; offers of
// other cameras meanwhile change nothing.
void TestMaintenanceFlows::exportAfterSwitching()
{
    // Built first because the UVC camera below takes over its address: the two objects stand for
    // one camera before and after the switch.
    NetCamera returned;
    QVERIFY(returned.net.listening);
    FlowCamera uvc(returned.net.device->dev_ip_);
    QVERIFY(uvc.opened);
    FlowCamera elsewhere("192.168.90.10");
    LogExportFlow flow;
    QSignalSpy waiting(&flow, &LogExportFlow::waiting);
    QSignalSpy ended(&flow, &LogExportFlow::ended);

    QVERIFY(flow.start(uvc.device.get(), uvc.worker.get()));
    QVERIFY(waiting.wait(kAnswerMs));
    QCOMPARE(waiting.first().at(0).toString(), QString("Extracting Log"));
    QCOMPARE(waiting.first().at(1).toString(),
             QString("Please waiting and keep the device connected!"));
    QTRY_COMPARE(uvc.payloadsOf(8, 0x064), QList<QByteArray>{switchPayload(uvc.device->dev_ip_)});

    // None of these may start the transfer: the first is the object that took the switch, the
    // second has another address and the third is null. Handling events afterwards gives a wrongly
    // accepted offer the chance to show.
    flow.offerCamera(uvc.device.get(), uvc.worker.get());
    flow.offerCamera(elsewhere.device.get(), elsewhere.worker.get());
    flow.offerCamera(nullptr, nullptr);
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 0);
    QVERIFY(flow.isRunning());

    flow.offerCamera(returned.net.device.get(), &returned.worker);
    QVERIFY(ended.wait(kAnswerMs));
    QCOMPARE(ended.first().at(1).toString(), kSaved);
    QCOMPARE(filesIn(log_dir_).size(), 1);
    flow.reboot();
    // The request must reach the object that served the archive, not the one the export was
    // started with.
    QTRY_VERIFY_WITH_TIMEOUT(returned.net.rebootRequested(), kAnswerMs);
}

void TestMaintenanceFlows::exportRefused()
{
    // Not initialised, so the request to switch fails before a frame reaches the camera.
    FlowCamera camera("192.168.89.10", false);
    QVERIFY(camera.opened);
    LogExportFlow flow;
    QSignalSpy refused(&flow, &LogExportFlow::refused);
    QSignalSpy waiting(&flow, &LogExportFlow::waiting);
    QSignalSpy ended(&flow, &LogExportFlow::ended);
    QTest::ignoreMessage(QtCriticalMsg, "Require device switch to net mode failed!");

    QVERIFY(flow.start(camera.device.get(), camera.worker.get()));
    QVERIFY(refused.wait(kAnswerMs));
    // A refusal is the whole answer: neither the waiting notice nor an end of the export may
    // accompany it.
    QCOMPARE(waiting.size() + ended.size(), 0);
    QVERIFY(!flow.isRunning());
    QVERIFY(camera.payloadsOf(8, 0x064).isEmpty());
    QVERIFY(!flow.start(nullptr, nullptr));
}

void TestMaintenanceFlows::exportWhenTheCameraNeverReturns()
{
    FlowCamera camera;
    LogExportFlow flow;
    // Set before start(), so that the wait for the camera's return ends after 300 ms.
    flow.setNetModeWaitMs(300);
    QSignalSpy waiting(&flow, &LogExportFlow::waiting);
    QSignalSpy ended(&flow, &LogExportFlow::ended);

    QVERIFY(flow.start(camera.device.get(), camera.worker.get()));
    QVERIFY(ended.wait(kAnswerMs));
    // One waiting notice shows that the switch itself went through and that the export failed only
    // because no camera was offered.
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(ended.first().at(0).toBool(), false);
    QCOMPARE(ended.first().at(1).toString(), kFailed);
    QCOMPARE(ended.first().at(2).toString(), QString());
    QVERIFY(filesIn(log_dir_).isEmpty());
    // Nobody served the archive, so nobody is told to reboot.
    flow.reboot();
}

// The registry stops a departing camera's worker; the transfer it waited for is cut short.
void TestMaintenanceFlows::exportWhenTheCameraLeavesMidTransfer()
{
    NetCamera camera;
    SilentPeer silent;
    QVERIFY(silent.listening);
    // Set after the camera was built, so the transfer goes to the silent peer and not to the
    // camera's own API.
    GlobalParams::get().device_port = silent.serverPort();
    // Silence would otherwise end the transfer on its own, long after this test's wait.
    kalo::pc::UvcDevice::NetOptions options = camera.net.device->netOptions();
    // 40000 ms against the 20000 ms this test waits: if the export ends in time, it is the
    // worker's stop that ended it.
    options.answer_timeout_ms = 2 * kAnswerMs;
    camera.net.device->setNetOptions(options);
    LogExportFlow flow;
    QSignalSpy ended(&flow, &LogExportFlow::ended);

    QVERIFY(flow.start(camera.net.device.get(), &camera.worker));
    // The transfer must be under way before the worker is stopped; stopped earlier, the test would
    // only cover a transfer that had not begun.
    QTRY_COMPARE_WITH_TIMEOUT(silent.connections, 1, kAnswerMs);
    camera.worker.stop();
    QVERIFY(ended.wait(kAnswerMs));
    QCOMPARE(ended.first().at(0).toBool(), false);
    QCOMPARE(ended.first().at(1).toString(), kFailed);
    QVERIFY(filesIn(log_dir_).isEmpty());
}

void TestMaintenanceFlows::upgradeFromFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("camera_present");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("store_after");

    const QString name = PackageImage::standardName();
    // The older package and its "Ugsys_" companion. A successful install leaves only the new
    // package, while a refused one must leave both as they were.
    const QStringList before{kOlderPackage, "Ugsys_" + kOlderPackage};
    QTest::newRow("valid package") << "elsewhere" << true << "" << QStringList{name};
    // The chosen file lies in the very directory the install clears, so it must survive the
    // clearing with its content unchanged.
    QTest::newRow("package already in the store") << "store" << true << "" << QStringList{name};
    QTest::newRow("invalid package") << "invalid" << true << "Firmware Invalid" << before;
    QTest::newRow("camera gone") << "elsewhere" << false << "No Device Connected" << before;
}

void TestMaintenanceFlows::upgradeFromFile()
{
    QFETCH(QString, chosen);
    QFETCH(bool, camera_present);
    QFETCH(QString, refusal);
    QFETCH(QStringList, store_after);

    QVERIFY(PackageImage::standard().write(firmware_dir_ + "/" + kOlderPackage));
    QVERIFY(writeFile(firmware_dir_ + "/Ugsys_" + kOlderPackage, "derived"));
    QTemporaryDir elsewhere;
    const QString name = PackageImage::standardName();
    const QString path = (chosen == "store" ? firmware_dir_ : elsewhere.path()) + "/" + name;
    // The file has a valid package name and 4096 bytes of "x", so only its content can cause the
    // refusal.
    if (chosen == "invalid")
        QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    else
        QVERIFY(PackageImage::standard().write(path));
    // Read before the flow runs, because in the "store" row the source lies in the directory that
    // install() changes.
    const QByteArray package = readFile(path);
    FlowCamera camera;
    ManualUpgradeFlow flow;
    QSignalSpy checked(&flow, &ManualUpgradeFlow::checked);
    QSignalSpy refused(&flow, &ManualUpgradeFlow::refused);

    flow.check(path, cameraProductInfo());
    QVERIFY(checked.wait(kAnswerMs));
    QCOMPARE(checked.first().at(0).toBool(), chosen != "invalid");
    // Called even after a failed check, to show that install() itself refuses a package that did
    // not pass.
    const bool installed = camera_present ? flow.install(camera.device.get(), camera.worker.get())
                                          : flow.install(nullptr, nullptr);

    QCOMPARE(installed, refusal.isEmpty());
    // Compared without waiting: install() has to finish its changes to the store before it
    // returns.
    QCOMPARE(filesIn(firmware_dir_), store_after);
    if (installed) {
        QCOMPARE(refused.size(), 0);
        QCOMPARE(readFile(firmware_dir_ + "/" + name), package);
        // The request is sent on the camera's worker after install() has returned, so its arrival
        // is polled.
        QTRY_COMPARE_WITH_TIMEOUT(camera.payloadsOf(8, 0x061).size(), 1, kAnswerMs);
        return;
    }
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toString(), refusal);
    QCOMPARE(refused.first().at(1).toString(),
             refusal == "Firmware Invalid"
                 ? QString("Please select valid firmware package and try again!")
                 : QString("Please insert device first and try again!"));
    // Lets the worker finish whatever was queued; before that, a missing request frame would prove
    // nothing.
    QTRY_COMPARE(camera.worker->pending(), 0);
    QVERIFY(camera.payloadsOf(8, 0x061).isEmpty());
}

// A check dropped before it answered leaves the store as it was, without its hidden copy.
void TestMaintenanceFlows::upgradeCancelledDuringTheCheck()
{
    QVERIFY(PackageImage::standard().write(firmware_dir_ + "/" + kOlderPackage));
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(PackageImage::standardName());
    QVERIFY(PackageImage::standard().write(path));
    ManualUpgradeFlow flow;
    QSignalSpy checked(&flow, &ManualUpgradeFlow::checked);

    flow.check(path, cameraProductInfo());
    // No event has been handled since check(), so its answer cannot have been delivered yet.
    flow.cancel();
    QCoreApplication::processEvents();
    QCOMPARE(checked.size(), 0);
    QCOMPARE(filesIn(firmware_dir_), QStringList{kOlderPackage});
    FlowCamera camera;
    // A camera is present, but the dropped check approved no package, so there is nothing to
    // install and the store stays untouched.
    QVERIFY(!flow.install(camera.device.get(), camera.worker.get()));
    QCOMPARE(filesIn(firmware_dir_), QStringList{kOlderPackage});
}

QTEST_GUILESS_MAIN(TestMaintenanceFlows)
#include "tst_MaintenanceFlows.moc"
