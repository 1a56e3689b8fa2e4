#include "LogCapture.h"
#include "NamespaceVerdict.h"
#include "RegistryWatch.h"
#include "comm/GlobalParams.h"
#include "flows/LogExportFlow.h"
#include "package/PackageName.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCameraHttpApi.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "sim/camera/SimLinkAddresses.h"
#include "uvc/CameraWorker.h"
#include "uvc/NetModeClaims.h"
#include "uvc/UvcDevices.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;
using kalo::pc::LogExportFlow;
using kalo::pc::NetModeClaims;
using kalo::pc::PackageName;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraHttpApi;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimHttpRecord;
using kalo::pc::SimLinkAddresses;
using kalo::pc::SimUsbBus;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

constexpr char kChildFlag[] = "PRAVIX_STRANDED_CHILD";
constexpr int kChildMs = 150000;
const QByteArray kSerial = QByteArrayLiteral("KV2P2312000042");
const QString kName = QStringLiteral("PRAVIX_Kivu_KV2P2312000042");
constexpr int kStepMs = 20000;

QString logDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../log"));
}

int countOf(const QList<SimHttpRecord>& records, const QString& path)
{
    int count = 0;
    for (const SimHttpRecord& record : records) {
        if (record.path == path) {
            ++count;
        }
    }
    return count;
}

} // namespace

// Runs inside the private network namespace: the real registry, hot-plug monitor, HTTP
// facility and address discovery against one simulated camera on a simulated bus, which
// shows up in network mode as a camera left there by an earlier run does, or because a flow
// of this run sent it there.
class TestStrandedCamerasInNamespace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void cameraFoundInNetworkModeIsSettled_data();
    void cameraFoundInNetworkModeIsSettled();
    void cameraSentByALogExportIsLeftToIt();
    void logExportThatGaveUpReleasesTheCamera();
    void cameraSentToUpgradeIsLeftToIt();

private:
    bool announced(int count, bool flag);
    UvcDevice* camera(UvcDevice::DevMode mode);
    // Where the pool puts this camera: its own address once it has one, else a free one,
    // where it comes up as a camera never seen in this run does. Elsewhere the registry
    // would move it first.
    static QString addressFor(const QByteArray& uuid);
    // Every job posted to the camera's worker before this call has ended.
    static bool workerDrained(CameraWorker* worker);

    SimUsbBus bus_;
    QTemporaryDir store_;
    QByteArray uuid_;
    QString uuid_text_;
    QStringList logs_before_;
    std::shared_ptr<SimCamera> camera_;
    std::unique_ptr<SimCameraNetwork> sim_;
    std::unique_ptr<UvcDevices> registry_;
    std::unique_ptr<QSignalSpy> spy_;
};

void TestStrandedCamerasInNamespace::initTestCase()
{
    QVERIFY(SimLinkAddresses::available());
    QVERIFY(store_.isValid());
    QVERIFY(QDir().mkpath(logDir()));
    logs_before_ = QDir(logDir()).entryList(QDir::Files);
    bus_.selectAsDefault();
}

void TestStrandedCamerasInNamespace::init()
{
    for (const QString& name : QDir(store_.path()).entryList(QDir::Files)) {
        QVERIFY(QFile::remove(store_.filePath(name)));
    }
    camera_ = std::make_shared<SimCamera>();
    uuid_ = camera_->config().unique_id;
    uuid_text_ = QString::fromLatin1(uuid_.toHex().toUpper());
    SimCameraNetConfig config;
    config.device_port = GlobalParams::get().device_port;
    sim_ = std::make_unique<SimCameraNetwork>(camera_, bus_, config);

    UvcDevices::Options options;
    options.add_wait_ms = 300;
    options.device.address_wait_ms = 200;
    options.settle_stranded = true;
    options.firmware_dir = store_.path() + QLatin1Char('/');
    registry_ = std::make_unique<UvcDevices>(
        [this](const QUsbDevice::Id&, UvcDevice::DevMode mode) {
            return mode == UvcDevice::UVC_MODE ? std::make_unique<SimCameraLink>(camera_) : nullptr;
        },
        options);
    spy_ = std::make_unique<QSignalSpy>(registry_.get(), &UvcDevices::devChanged);
}

// The camera leaves while the registry watches, so its pool address is released and the
// next case sees its link come up as new.
void TestStrandedCamerasInNamespace::cleanup()
{
    sim_->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(registry_->cameras().isEmpty() && registry_->initsRunning() == 0,
                             kStepMs);
    spy_.reset();
    registry_.reset();
    sim_.reset();
}

void TestStrandedCamerasInNamespace::cleanupTestCase()
{
    kalo::pc::UsbBackend::setDefaultFactory({});
    for (const QString& name : QDir(logDir()).entryList(QDir::Files)) {
        if (!logs_before_.contains(name)) {
            QFile::remove(logDir() + QLatin1Char('/') + name);
        }
    }
}

bool TestStrandedCamerasInNamespace::announced(int count, bool flag)
{
    return RegistryWatch::announced(*spy_, count, flag, kSerial, kStepMs);
}

UvcDevice* TestStrandedCamerasInNamespace::camera(UvcDevice::DevMode mode)
{
    return RegistryWatch::onlyCamera(*registry_, kName, mode);
}

QString TestStrandedCamerasInNamespace::addressFor(const QByteArray& uuid)
{
    const QList<IpAddrItem> entries = GlobalParams::get().addressPool().entries();
    for (const IpAddrItem& item : entries) {
        if (item.uuid == uuid) {
            return item.ip;
        }
    }
    for (const IpAddrItem& item : entries) {
        if (!item.used && item.uuid.isEmpty() && !item.existed) {
            return item.ip;
        }
    }
    return QString();
}

bool TestStrandedCamerasInNamespace::workerDrained(CameraWorker* worker)
{
    if (worker == nullptr) {
        return false;
    }
    QObject context;
    bool ran = false;
    worker->ask(
        &context, [](UvcDevice&) { return true; }, [&ran](bool) { ran = true; });
    QElapsedTimer timer;
    timer.start();
    while (!ran && timer.elapsed() < kStepMs) {
        QTest::qWait(20);
    }
    return ran;
}

// With no flow waiting for it, the camera finishes its interrupted download when the store
// holds a newer package that it may take, and is rebooted into UVC otherwise.
void TestStrandedCamerasInNamespace::cameraFoundInNetworkModeIsSettled_data()
{
    QTest::addColumn<QString>("package_version");
    // Empty: the camera's own build status.
    QTest::addColumn<QString>("package_status");
    QTest::addColumn<bool>("served");

    QTest::newRow("empty store") << QString() << QString() << false;
    QTest::newRow("newer package") << QStringLiteral("0.1.2.4") << QString() << true;
    QTest::newRow("same version") << QStringLiteral("0.1.2.3") << QString() << false;
    QTest::newRow("older package") << QStringLiteral("0.1.0.9") << QString() << false;
    QTest::newRow("newer debug build for a release camera")
        << QStringLiteral("0.2.0.0") << QStringLiteral("debug") << false;
}

void TestStrandedCamerasInNamespace::cameraFoundInNetworkModeIsSettled()
{
    QFETCH(QString, package_version);
    QFETCH(QString, package_status);
    QFETCH(bool, served);

    const QJsonObject identity = SimCameraHttpApi::identityOf(camera_->config());
    QCOMPARE(identity.value("status").toString(), QStringLiteral("release"));
    if (!package_version.isEmpty()) {
        const QString status
            = package_status.isEmpty() ? identity.value("status").toString() : package_status;
        QFile package(store_.filePath(
            PackageName::fileName(PackageName::prefixOf(identity), package_version, status)));
        QVERIFY(package.open(QIODevice::WriteOnly));
        QVERIFY(package.write("package") > 0);
    }

    LogCapture capture;
    const QString address = addressFor(uuid_);
    QVERIFY(!address.isEmpty());
    sim_->switchToNetwork(address);
    QVERIFY2(announced(1, true), qPrintable(capture.dump()));
    QVERIFY(camera(UvcDevice::NET_MODE) != nullptr);

    if (served) {
        QTRY_COMPARE_WITH_TIMEOUT(sim_->upgradeRequests().size(), 1, kStepMs);
        const kalo::pc::SimUpgradeRequest request = sim_->upgradeRequests().first();
        QVERIFY(!request.by_frame);
        QCOMPARE(request.server_ip, address.left(address.lastIndexOf('.')) + ".20");
        QCOMPARE(request.server_port, GlobalParams::get().host_port);
        QVERIFY(workerDrained(registry_->worker(camera(UvcDevice::NET_MODE))));
        QCOMPARE(countOf(sim_->requests(), "/run_shell_script"), 0);
        QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Network);
        QCOMPARE(capture.count(QtInfoMsg,
                               QStringLiteral("Camera Id(%1) found in network mode, served its "
                                              "package again")
                                   .arg(uuid_text_)),
                 1);
        return;
    }

    // Back on the bus as the UVC camera, where the windows can reach it again.
    QVERIFY(announced(2, false));
    QVERIFY(announced(3, true));
    QVERIFY(camera(UvcDevice::UVC_MODE) != nullptr);
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Uvc);
    QCOMPARE(countOf(sim_->requests(), "/run_shell_script"), 1);
    QCOMPARE(sim_->upgradeRequests().size(), 0);
    QCOMPARE(capture.count(QtInfoMsg,
                           QStringLiteral("Camera Id(%1) found in network mode, rebooted into UVC")
                               .arg(uuid_text_)),
             1);
}

// The log export switches the camera itself and takes it up when it comes back; the camera
// must still be in network mode when the flow fetches the archive.
void TestStrandedCamerasInNamespace::cameraSentByALogExportIsLeftToIt()
{
    sim_->plug();
    QVERIFY(announced(1, true));
    UvcDevice* uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);

    LogExportFlow flow;
    QSignalSpy ended(&flow, &LogExportFlow::ended);
    connect(registry_.get(), &UvcDevices::devChanged, &flow, [this, &flow](QByteArray, bool in) {
        UvcDevice* dev = in ? registry_->getDevByName(kName) : nullptr;
        flow.offerCamera(dev, registry_->worker(dev));
    });
    LogCapture capture;
    QVERIFY(flow.start(uvc, registry_->worker(uvc)));
    QVERIFY(announced(3, true));
    QVERIFY(camera(UvcDevice::NET_MODE) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kStepMs);
    QVERIFY2(ended.first().at(0).toBool(), qPrintable(capture.dump()));
    QCOMPARE(countOf(sim_->requests(), "/download_log"), 1);
    QCOMPARE(countOf(sim_->requests(), "/run_shell_script"), 0);
    QVERIFY(!capture.contains("found in network mode"));

    // The flow's own reboot brings it back, and a camera back in UVC is not looked at again.
    flow.reboot();
    QVERIFY(announced(5, true));
    QVERIFY(camera(UvcDevice::UVC_MODE) != nullptr);
    QCOMPARE(countOf(sim_->requests(), "/run_shell_script"), 1);
    QVERIFY(!capture.contains("found in network mode"));
}

// A log export that has given up on the camera no longer claims it: coming back late, the
// camera is one left in network mode like any other.
void TestStrandedCamerasInNamespace::logExportThatGaveUpReleasesTheCamera()
{
    SimCameraNetConfig late;
    late.device_port = GlobalParams::get().device_port;
    late.stays_off_after_switch = true;
    sim_ = std::make_unique<SimCameraNetwork>(camera_, bus_, late);
    sim_->plug();
    QVERIFY(announced(1, true));
    UvcDevice* uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);

    LogExportFlow flow;
    flow.setNetModeWaitMs(300);
    QSignalSpy ended(&flow, &LogExportFlow::ended);
    QVERIFY(flow.start(uvc, registry_->worker(uvc)));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kStepMs);
    QVERIFY(!ended.first().at(0).toBool());
    QVERIFY(!NetModeClaims::get().take(uuid_));
}

// The upgrade flows tell the camera to upgrade over its frame channel; it comes back in
// network mode to fetch its package and must not be sent back to UVC before it has.
void TestStrandedCamerasInNamespace::cameraSentToUpgradeIsLeftToIt()
{
    sim_->plug();
    QVERIFY(announced(1, true));
    UvcDevice* uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);

    LogCapture capture;
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(3, true));
    UvcDevice* net = camera(UvcDevice::NET_MODE);
    QVERIFY(net != nullptr);
    QVERIFY(workerDrained(registry_->worker(net)));
    QCOMPARE(countOf(sim_->requests(), "/run_shell_script"), 0);
    QCOMPARE(sim_->upgradeRequests().size(), 1);
    QVERIFY(sim_->upgradeRequests().first().by_frame);
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Network);
    QVERIFY(!capture.contains("found in network mode"));
}

int main(int argc, char** argv)
{
    return runInPrivateNetworkNamespace<TestStrandedCamerasInNamespace>(argc, argv, kChildFlag,
                                                                        kChildMs);
}
#include "tst_strandedcameras.moc"
