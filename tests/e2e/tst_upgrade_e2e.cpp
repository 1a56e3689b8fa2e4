#include "../uvc/RegistryWatch.h"
#include "LogCapture.h"
#include "NamespaceChild.h"
#include "UpgradePackages.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "sim/camera/SimLinkAddresses.h"
#include "uvc/UvcDevices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::HttpServer;
using kalo::pc::HttpServiceConfig;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimLinkAddresses;
using kalo::pc::SimUsbBus;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

constexpr char kChildFlag[] = "PRAVIX_UPGRADE_E2E_CHILD";
const QByteArray kSerial = QByteArrayLiteral("KV2P2312000042");
const QString kName = QStringLiteral("PRAVIX_Kivu_KV2P2312000042");
const QString kOldVersion = QStringLiteral("0.1.2.3");
const QString kNewVersion = QStringLiteral("1.0.2.3");
constexpr uint32_t kNewVersionNumber = 0x01000203;
// Every step of a scenario (a move across the bus, an initialisation, a whole upgrade)
// ends well within this; it only keeps a broken build from hanging.
constexpr int kStepMs = 30000;
// Longer than a camera takes to leave and come back and be initialised with the short
// waits below, so a camera that was going to return would have done so.
constexpr int kReturnWindowMs = 4000;

struct Report
{
    GlobalParams::UgProgressEnum type;
    QString uuid;
    QString msg;
};

} // namespace

// Runs inside the private network namespace: the real registry, address discovery and
// PC-side HTTP service against one simulated camera whose link addresses appear on this
// namespace's loopback device, and whose own upgrade client downloads and checks its
// package from that service.
class TestUpgradeInNamespace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void upgradesToTheNewVersion();
    void refusesABrokenPackage_data();
    void refusesABrokenPackage();
    void reportsAnErrorThenAFailure();
    void unpluggedInTheMiddleOfItsDownload();
    void neverReturnsInNetworkMode_data();
    void neverReturnsInNetworkMode();

private:
    void startService();
    void startCamera(const SimCameraNetConfig& config);
    SimCameraNetConfig healthyConfig() const;
    QString buildPackage(int packet0_bytes);
    // Plugs the camera in and selects it as the main window does; the UVC camera object.
    UvcDevice* plugAndSelect();
    // Waits until the registry has announced count changes, the last one being flag.
    bool announced(int count, bool flag);
    UvcDevice* camera(UvcDevice::DevMode mode);
    // Like the upgrade dialog: until the camera reports success or failure, or the bound.
    bool waitForOutcome(int ms);
    QList<GlobalParams::UgProgressEnum> reportTypes() const;
    bool uuidsMatch(const QByteArray& uuid) const;
    QStringList stagedFiles() const;

    SimUsbBus bus_;
    std::unique_ptr<QTemporaryDir> tmp_;
    QString firmware_dir_;
    QString camera_temp_dir_;
    QThread service_thread_;
    HttpServer* service_ = nullptr;
    std::shared_ptr<SimCamera> camera_;
    std::unique_ptr<SimCameraNetwork> sim_;
    std::unique_ptr<UvcDevices> registry_;
    std::unique_ptr<QSignalSpy> spy_;
    QList<Report> reports_;
    QMetaObject::Connection progress_;
};

void TestUpgradeInNamespace::initTestCase()
{
    QVERIFY(SimLinkAddresses::available());
    QVERIFY(!qEnvironmentVariable("PRAVIX_FWTOOL").isEmpty());
    bus_.selectAsDefault();
}

void TestUpgradeInNamespace::cleanupTestCase()
{
    kalo::pc::UsbBackend::setDefaultFactory({});
}

void TestUpgradeInNamespace::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    firmware_dir_ = tmp_->path() + QStringLiteral("/firmware/");
    camera_temp_dir_ = tmp_->path() + QStringLiteral("/camera");
    QVERIFY(QDir().mkpath(firmware_dir_));
    QVERIFY(QDir().mkpath(camera_temp_dir_));
    reports_.clear();
    progress_ = connect(
        &GlobalParams::get(), &GlobalParams::devUpgradeProgress, this,
        [this](GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg) {
            reports_.append({type, uuid, msg});
        },
        Qt::QueuedConnection);
    startService();
}

void TestUpgradeInNamespace::cleanup()
{
    registry_.reset();
    spy_.reset();
    sim_.reset();
    camera_.reset();
    disconnect(progress_);
    service_thread_.quit();
    QVERIFY(service_thread_.wait(10000));
    service_ = nullptr;
    tmp_.reset();
}

void TestUpgradeInNamespace::startService()
{
    HttpServiceConfig config;
    config.params = &GlobalParams::get();
    config.firmware_dir = firmware_dir_;
    config.port = 0;
    service_ = new HttpServer(config);
    service_->moveToThread(&service_thread_);
    connect(&service_thread_, &QThread::started, service_, &HttpServer::initServer);
    connect(&service_thread_, &QThread::finished, service_, &QObject::deleteLater);
    service_thread_.start();
    QTRY_VERIFY_WITH_TIMEOUT(service_->serverPort() != 0, 5000);
    // The camera's own server listens on device_port on its side of the link; the service
    // takes a port of its own, which the upgrade frame carries to the camera.
    QVERIFY(service_->serverPort() != GlobalParams::get().device_port);
    GlobalParams::get().host_port = service_->serverPort();
}

SimCameraNetConfig TestUpgradeInNamespace::healthyConfig() const
{
    SimCameraNetConfig config;
    config.device_port = GlobalParams::get().device_port;
    config.upgrader.enabled = true;
    config.upgrader.host_wait_ms = 20000;
    config.upgrader.connect_timeout_ms = 3000;
    config.upgrader.idle_timeout_ms = 5000;
    config.upgrader.write_step_ms = 150;
    config.upgrader.temp_dir = camera_temp_dir_;
    return config;
}

void TestUpgradeInNamespace::startCamera(const SimCameraNetConfig& config)
{
    if (!camera_) {
        camera_ = std::make_shared<SimCamera>();
    }
    sim_ = std::make_unique<SimCameraNetwork>(camera_, bus_, config);
    if (registry_) {
        return;
    }
    UvcDevices::Options options;
    options.add_wait_ms = 300;
    options.device.address_wait_ms = 200;
    options.device.camera_connect_timeout_ms = 3000;
    options.device.answer_timeout_ms = 5000;
    registry_ = std::make_unique<UvcDevices>(
        [this](const QUsbDevice::Id&, UvcDevice::DevMode) {
            return std::make_unique<SimCameraLink>(camera_);
        },
        options);
    spy_ = std::make_unique<QSignalSpy>(registry_.get(), &UvcDevices::devChanged);
}

QString TestUpgradeInNamespace::buildPackage(int packet0_bytes)
{
    QString error;
    const QString path = UpgradePackages::build(firmware_dir_, kNewVersion, packet0_bytes, &error);
    if (path.isEmpty()) {
        qWarning().noquote() << "pravix-fwtool build failed:" << error;
    }
    return path;
}

bool TestUpgradeInNamespace::announced(int count, bool flag)
{
    return RegistryWatch::announced(*spy_, count, flag, kSerial, kStepMs);
}

UvcDevice* TestUpgradeInNamespace::camera(UvcDevice::DevMode mode)
{
    return RegistryWatch::onlyCamera(*registry_, kName, mode);
}

UvcDevice* TestUpgradeInNamespace::plugAndSelect()
{
    sim_->plug();
    if (!announced(spy_->count() + 1, true)) {
        return nullptr;
    }
    UvcDevice* uvc = camera(UvcDevice::UVC_MODE);
    if (uvc != nullptr) {
        GlobalParams::get().setProductInfo(uvc->dev_info_);
        uvc->selected_ = true;
    }
    return uvc;
}

bool TestUpgradeInNamespace::waitForOutcome(int ms)
{
    QElapsedTimer timer;
    timer.start();
    auto over = [this] {
        return std::any_of(reports_.cbegin(), reports_.cend(), [](const Report& r) {
            return r.type == GlobalParams::UgSuccess || r.type == GlobalParams::UgFailed;
        });
    };
    while (!over() && timer.elapsed() < ms) {
        QTest::qWait(20);
    }
    return over();
}

QList<GlobalParams::UgProgressEnum> TestUpgradeInNamespace::reportTypes() const
{
    QList<GlobalParams::UgProgressEnum> types;
    for (const Report& report : reports_) {
        types.append(report.type);
    }
    return types;
}

bool TestUpgradeInNamespace::uuidsMatch(const QByteArray& uuid) const
{
    const QString hex = QString::fromLatin1(uuid.toHex());
    return !uuid.isEmpty()
           && std::all_of(reports_.cbegin(), reports_.cend(), [&hex](const Report& r) {
                  return r.uuid.compare(hex, Qt::CaseInsensitive) == 0;
              });
}

QStringList TestUpgradeInNamespace::stagedFiles() const
{
    return QDir(camera_temp_dir_).entryList(QDir::Files | QDir::Hidden);
}

void TestUpgradeInNamespace::upgradesToTheNewVersion()
{
    LogCapture capture;
    const QString source = buildPackage(60000);
    QVERIFY(!source.isEmpty());
    startCamera(healthyConfig());

    UvcDevice* uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_version_, kOldVersion);
    const QString address = uvc->dev_ip_;
    const QByteArray uuid = uvc->dev_uuid_;
    QCOMPARE(address, QStringLiteral("192.168.89.10"));

    // Asked to upgrade, it leaves the bus and returns as the network device on its pool
    // address, where the registry initialises it.
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(2, false));
    QVERIFY(announced(3, true));
    UvcDevice* net = camera(UvcDevice::NET_MODE);
    QVERIFY(net != nullptr);
    QCOMPARE(net->dev_ip_, address);
    QCOMPARE(net->dev_uuid_, uuid);
    QCOMPARE(sim_->address(), address);
    QCOMPARE(sim_->upgradeRequests().size(), 1);
    QCOMPARE(sim_->upgradeRequests().first().server_ip, SimLinkAddresses::pcAddress(address));
    QCOMPARE(sim_->upgradeRequests().first().server_port, service_->serverPort());

    // It fetches, checks and installs the package the service derived for it, and says so.
    QVERIFY(waitForOutcome(kStepMs));
    const QList<GlobalParams::UgProgressEnum> types = reportTypes();
    QCOMPARE(types.first(), GlobalParams::UgStart);
    QCOMPARE(types.last(), GlobalParams::UgSuccess);
    QVERIFY2(types.count(GlobalParams::UgProgress) >= 5, qPrintable(QString::number(types.size())));
    QCOMPARE(types.count(GlobalParams::UgStart) + types.count(GlobalParams::UgProgress) + 1,
             types.size());
    QVERIFY(uuidsMatch(uuid));
    QVERIFY(reports_.last().msg.contains(kNewVersion));
    QVERIFY(QFileInfo::exists(firmware_dir_ + "Ugsys_" + QFileInfo(source).fileName()));

    // What it asked: the offer for its own identity, the package of the offered version
    // for its status, and the go-ahead before writing; the offer being newer needs no
    // question about the version.
    const QString camera_items
        = QStringLiteral("product=%1&branch=%2&platform=%3&status=release")
              .arg(UpgradePackages::kProduct, UpgradePackages::kBranch, UpgradePackages::kPlatform);
    QStringList asked;
    for (const kalo::pc::SimClientRecord& record : sim_->clientRequests()) {
        QCOMPARE(record.status, 200);
        asked.append(record.target);
    }
    QCOMPARE(asked,
             (QStringList{
                 "/query?cmd=2&" + camera_items + "&seqid="
                     + QString::fromLatin1(uuid.toHex().toUpper()) + "&version=" + kOldVersion,
                 "/download?cmd=2&" + camera_items + "&version=" + kNewVersion,
                 "/common?cmd=1",
             }));

    // It reboots into UVC and the registry announces it again, with the new version.
    QVERIFY(announced(4, false));
    QVERIFY(announced(5, true));
    uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_ip_, address);
    QCOMPARE(registry_->getDevVersion(kName), kNewVersion);
    QCOMPARE(uvc->dev_version_, kNewVersion);
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Uvc);
    QCOMPARE(stagedFiles(), QStringList());
    QCOMPARE(reports_.size(), types.size());
    QString criticals;
    for (const LogCapture::Entry& entry : capture.entries()) {
        if (entry.type == QtCriticalMsg) {
            criticals += entry.text + QLatin1Char('\n');
        }
    }
    QVERIFY2(criticals.isEmpty(), qPrintable(criticals));
}

void TestUpgradeInNamespace::refusesABrokenPackage_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("reason");

    QTest::newRow("package md5") << "package md5"
                                 << "Package MD5 mismatch";
    QTest::newRow("header crc") << "header crc"
                                << "Package header CRC-32 mismatch";
    QTest::newRow("module crc") << "module crc"
                                << "Module 0 CRC-32 mismatch";
    QTest::newRow("packet md5") << "packet md5"
                                << "Camera packet 7 MD5 mismatch";
    QTest::newRow("other product") << "other product"
                                   << "Package is for another camera";
    QTest::newRow("truncated") << "truncated"
                               << "Package header invalid";
    QTest::newRow("same version") << "same version"
                                  << "The PC declined version 1.0.2.3";
}

// The service sends an existing per-device package as it is, so what the camera gets is
// exactly the broken file; every transfer check passes and only the camera's own reading
// of the package can stop it.
void TestUpgradeInNamespace::refusesABrokenPackage()
{
    QFETCH(QString, breakage);
    QFETCH(QString, reason);
    const QString source = buildPackage(20000);
    QVERIFY(!source.isEmpty());
    QString error;
    const QString ug = UpgradePackages::derive(source, &error);
    QVERIFY2(!ug.isEmpty(), qPrintable(error));
    QByteArray pkg = UpgradePackages::readAll(ug);
    const int last_byte = pkg.size() - 1;
    if (breakage == "package md5") {
        pkg[last_byte] = char(pkg.at(last_byte) ^ 0x01);
    } else if (breakage == "header crc") {
        pkg[0x60] = char(pkg.at(0x60) ^ 0x01);
    } else if (breakage == "module crc") {
        pkg[last_byte] = char(pkg.at(last_byte) ^ 0x01);
        UpgradePackages::resealPackets(pkg);
        UpgradePackages::resealCameraHeader(pkg);
        UpgradePackages::resealPackage(pkg);
    } else if (breakage == "packet md5") {
        pkg[last_byte] = char(pkg.at(last_byte) ^ 0x01);
        UpgradePackages::resealCameraHeader(pkg);
        UpgradePackages::resealModule(pkg);
        UpgradePackages::resealPackage(pkg);
    } else if (breakage == "other product") {
        pkg.replace(0x10, 16, QByteArray("Pravix_dorn_2P").leftJustified(16, '\0'));
        UpgradePackages::resealPackage(pkg);
    } else if (breakage == "truncated") {
        pkg.chop(64);
    }
    QVERIFY(UpgradePackages::write(ug, pkg));

    startCamera(healthyConfig());
    if (breakage == "same version") {
        camera_->setVersion(kNewVersionNumber);
    }
    const QString before = breakage == "same version" ? kNewVersion : kOldVersion;
    UvcDevice* uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_version_, before);
    const QByteArray uuid = uvc->dev_uuid_;
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(3, true));

    // An error naming what is wrong, then the failure; nothing is installed.
    QVERIFY(waitForOutcome(kStepMs));
    const QList<GlobalParams::UgProgressEnum> types = reportTypes();
    QCOMPARE(types.first(), GlobalParams::UgStart);
    QVERIFY(types.size() >= 3);
    QCOMPARE(types.at(types.size() - 2), GlobalParams::UgError);
    QCOMPARE(types.last(), GlobalParams::UgFailed);
    QVERIFY(!types.contains(GlobalParams::UgSuccess));
    QVERIFY2(reports_.at(types.size() - 2).msg.contains(reason),
             qPrintable(reports_.at(types.size() - 2).msg));
    QVERIFY(uuidsMatch(uuid));
    // A broken package is never confirmed; an offer of the version it runs is not fetched.
    QStringList asked;
    for (const kalo::pc::SimClientRecord& record : sim_->clientRequests()) {
        asked.append(record.target.section(QLatin1Char('&'), 0, 1));
    }
    const QStringList expected
        = breakage == "same version"
              ? QStringList{"/query?cmd=2&product=Pravix_kivu_2P", "/common?cmd=2&state=0"}
              : QStringList{"/query?cmd=2&product=Pravix_kivu_2P",
                            "/download?cmd=2&product=Pravix_kivu_2P"};
    QCOMPARE(asked, expected);

    // Back in UVC with the firmware it had; the store is as the test left it.
    QVERIFY(announced(5, true));
    uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);
    QCOMPARE(registry_->getDevVersion(kName), before);
    QCOMPARE(UpgradePackages::readAll(ug), pkg);
    QCOMPARE(stagedFiles(), QStringList());
}

void TestUpgradeInNamespace::reportsAnErrorThenAFailure()
{
    QVERIFY(!buildPackage(20000).isEmpty());
    SimCameraNetConfig config = healthyConfig();
    config.upgrader.faults.fail_while_writing = true;
    startCamera(config);
    UvcDevice* uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    const QByteArray uuid = uvc->dev_uuid_;
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(3, true));

    QVERIFY(waitForOutcome(kStepMs));
    const QList<GlobalParams::UgProgressEnum> types = reportTypes();
    QCOMPARE(types.first(), GlobalParams::UgStart);
    QVERIFY(types.count(GlobalParams::UgProgress) >= 4);
    QCOMPARE(types.mid(types.size() - 2),
             (QList<GlobalParams::UgProgressEnum>{GlobalParams::UgError, GlobalParams::UgFailed}));
    QVERIFY(reports_.at(types.size() - 2).msg.contains("Writing packet 0 failed"));
    QVERIFY(uuidsMatch(uuid));

    QVERIFY(announced(5, true));
    QVERIFY(camera(UvcDevice::UVC_MODE) != nullptr);
    QCOMPARE(registry_->getDevVersion(kName), kOldVersion);
    QCOMPARE(stagedFiles(), QStringList());
}

// The service streams a package several times larger than what the loopback buffers hold
// while the camera drops off the link a megabyte in, so the service is still sending: it
// must live through the broken connection, the registry must let the camera go, and the
// same camera plugged in again must upgrade through the same service.
void TestUpgradeInNamespace::unpluggedInTheMiddleOfItsDownload()
{
    constexpr int kPacketBytes = 24 * 1024 * 1024;
    const QString source = buildPackage(kPacketBytes);
    QVERIFY(!source.isEmpty());
    SimCameraNetConfig config = healthyConfig();
    config.upgrader.faults.unplug_after_bytes = 1024 * 1024;
    startCamera(config);
    UvcDevice* uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(3, true));

    // Gone from the bus and from the registry, with no outcome reported.
    QVERIFY(announced(4, false));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->mode(), SimCameraNetwork::Mode::Off, kStepMs);
    QVERIFY(registry_->cameras().isEmpty());
    QVERIFY(!waitForOutcome(kReturnWindowMs));
    QCOMPARE(spy_->count(), 4);
    QCOMPARE(reportTypes().first(), GlobalParams::UgStart);
    QVERIFY(!reportTypes().contains(GlobalParams::UgError));
    QCOMPARE(stagedFiles(), QStringList());
    const QString ug = firmware_dir_ + "Ugsys_" + QFileInfo(source).fileName();
    const QByteArray derived = UpgradePackages::readAll(ug);
    QVERIFY(derived.size() > kPacketBytes);
    QVERIFY(service_thread_.isRunning());

    // Plugged in again as it was, it is the UVC camera with its old firmware; healthy, it
    // upgrades through the same service from the same stored package.
    sim_.reset();
    startCamera(healthyConfig());
    reports_.clear();
    uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_version_, kOldVersion);
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    QVERIFY(announced(7, true));
    QVERIFY(waitForOutcome(kStepMs));
    QCOMPARE(reportTypes().last(), GlobalParams::UgSuccess);
    QVERIFY(announced(9, true));
    QCOMPARE(registry_->getDevVersion(kName), kNewVersion);
    QCOMPARE(UpgradePackages::readAll(ug), derived);
}

void TestUpgradeInNamespace::neverReturnsInNetworkMode_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::newRow("asked to upgrade") << true;
    QTest::newRow("asked to change address") << false;
}

// The camera takes the switch frame and leaves the bus, and its network personality never
// comes up. The caller's wait for it ends at its bound, with the registry empty and the
// camera untouched; power brings it back as the UVC camera it was.
void TestUpgradeInNamespace::neverReturnsInNetworkMode()
{
    QFETCH(bool, upgrade);
    QVERIFY(!buildPackage(20000).isEmpty());
    SimCameraNetConfig config = healthyConfig();
    config.stays_off_after_switch = true;
    startCamera(config);
    UvcDevice* uvc = plugAndSelect();
    QVERIFY(uvc != nullptr);
    const QString address = uvc->dev_ip_;
    QCOMPARE(upgrade ? uvc->reqDevUpgrade() : uvc->reqDevChangeIpAddr(address), 0);
    QVERIFY(announced(2, false));

    QVERIFY(!waitForOutcome(kReturnWindowMs));
    QCOMPARE(spy_->count(), 2);
    QVERIFY(registry_->cameras().isEmpty());
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Off);
    QVERIFY(reports_.isEmpty());
    QVERIFY(!QNetworkInterface::allAddresses().contains(QHostAddress(address)));

    UvcDevice* back = plugAndSelect();
    QVERIFY(back != nullptr);
    QCOMPARE(back->dev_ip_, address);
    QCOMPARE(registry_->getDevVersion(kName), kOldVersion);
}

// Outside the namespace: makes it, runs this binary again inside it for one scenario at a
// time and reports its verdict and how long it took.
class TestUpgradeEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void inPrivateNetworkNamespace_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("full upgrade") << "upgradesToTheNewVersion";
        QTest::newRow("broken package") << "refusesABrokenPackage";
        QTest::newRow("error then failure") << "reportsAnErrorThenAFailure";
        QTest::newRow("unplugged mid-download") << "unpluggedInTheMiddleOfItsDownload";
        QTest::newRow("never returns") << "neverReturnsInNetworkMode";
    }

    void inPrivateNetworkNamespace()
    {
        QFETCH(QString, function);
        if (!NamespaceChild::available())
            QSKIP("cannot create a private network namespace here");
        QElapsedTimer took;
        took.start();
        const NamespaceChild::Outcome outcome
            = NamespaceChild::run(kChildFlag, {function}, kChildMs);
        qInfo().noquote() << function << "took" << took.elapsed() << "ms";
        QVERIFY2(outcome.passed, outcome.verdict().constData());
    }

private:
    static constexpr int kChildMs = 120000;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    if (NamespaceChild::isChild(kChildFlag)) {
        TestUpgradeInNamespace test;
        return QTest::qExec(&test, argc, argv);
    }
    TestUpgradeEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upgrade_e2e.moc"
