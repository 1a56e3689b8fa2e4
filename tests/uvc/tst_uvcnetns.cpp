/*
 * Drives simulated cameras through UVC mode, network mode and back, and checks what the registry
 * announces, which addresses are used and which HTTP requests arrive. main() runs the test class
 * through a helper that provides a private network namespace. The first test uses the registry,
 * camera and signal spy built in initTestCase(); the other two drop the shared registry and camera
 * network, then build their own on the same bus. The address pool in GlobalParams is shared by all
 * three, so the later tests pick entries that are still free.
 */
#include "LogCapture.h"
#include "NamespaceVerdict.h"
#include "RegistryWatch.h"
#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCameraHttpApi.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "sim/camera/SimLinkAddresses.h"
#include "uvc/UvcDevices.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimHttpRecord;
using kalo::pc::SimLinkAddresses;
using kalo::pc::SimUsbBus;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

constexpr char kChildFlag[] = "PRAVIX_UVCNETNS_CHILD";
constexpr int kChildMs = 150000;
const QByteArray kSerial = QByteArrayLiteral("KV2P2312000042");
// Ends with the serial number in kSerial; announcements are matched by the serial and registry
// entries by this name.
const QString kName = QStringLiteral("PRAVIX_Kivu_KV2P2312000042");
// Limit for a single wait. A wait that runs out fails its check and ends that test.
constexpr int kStepMs = 20000;

// The log directory is a sibling of the directory holding the executable: /build/bin gives
// /build/log.
QString logDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../log"));
}

// Returns a copy, so it shows the pool at the moment of the call and has to be fetched again after
// a change. An unknown uuid yields a default item.
IpAddrItem poolEntryOf(const QByteArray& uuid)
{
    for (const IpAddrItem& item : GlobalParams::get().addressPool().entries()) {
        if (item.uuid == uuid) {
            return item;
        }
    }
    return {};
}

} // namespace

// Runs inside the private network namespace: the real registry, hot-plug monitor, HTTP
// facility and address discovery against one simulated camera on a simulated bus, whose
// link addresses appear on this namespace's loopback device.
class TestUvcNetworkModeInNamespace : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in declaration order. The round trip has to come first, since the two
    // tests after it destroy the shared registry and camera network.
    void initTestCase();
    void cleanupTestCase();
    void uvcToNetworkAndBack();
    void networkCamerasUpTogetherGetTheirOwnAddresses();
    void networkCameraWithAnUnsafeNameIsRefused();

private:
    // Waits until the registry has announced count changes, the last one being flag.
    bool announced(int count, bool flag);
    UvcDevice* camera(UvcDevice::DevMode mode);

    // Declared before the camera network and the registry, so it is destroyed after them; the
    // camera network is built on it.
    SimUsbBus bus_;
    std::shared_ptr<SimCamera> camera_;
    std::unique_ptr<SimCameraNetwork> sim_;
    std::unique_ptr<UvcDevices> registry_;
    std::unique_ptr<QSignalSpy> spy_;
    QStringList logs_before_;
    // Atomic, as is the flag below, because the upgrade starter is expected to run on a thread
    // other than the one that checks them.
    std::atomic<int> upgrade_starts_{0};
    std::atomic<bool> started_off_gui_thread_{false};
};

void TestUvcNetworkModeInNamespace::initTestCase()
{
    QVERIFY(SimLinkAddresses::available());
    QVERIFY(QDir().mkpath(logDir()));
    // Remembers what was there before, so the export check and the cleanup can tell this run's
    // files from older ones.
    logs_before_ = QDir(logDir()).entryList(QDir::Files);
    // Selected before the registry is built; cleanupTestCase() clears the default backend factory
    // after the registry is gone.
    bus_.selectAsDefault();

    camera_ = std::make_shared<SimCamera>();
    SimCameraNetConfig config;
    // The simulated camera has to listen on the port that the PC side takes from the global
    // parameters.
    config.device_port = GlobalParams::get().device_port;
    // The reported name contains a path on purpose: the export must keep its last part,
    // e2e_log.tar.gz, and stay inside the log directory.
    config.log_file_name = "../../e2e_log.tar.gz";
    sim_ = std::make_unique<SimCameraNetwork>(camera_, bus_, config);
    sim_->setUpgradeStarter([this](const kalo::pc::SimUpgradeRequest&) {
        // Written before the counter goes up, so whoever sees a count of 1 also sees the thread
        // result.
        started_off_gui_thread_ = QThread::currentThread() != qApp->thread();
        ++upgrade_starts_;
    });

    UvcDevices::Options options;
    options.add_wait_ms = 300;
    options.device.address_wait_ms = 200;
    // Whatever id or mode is asked for, the link leads to the one shared camera.
    registry_ = std::make_unique<UvcDevices>(
        [this](const QUsbDevice::Id&, UvcDevice::DevMode) {
            return std::make_unique<SimCameraLink>(camera_);
        },
        options);
    // Attached before anything is plugged in, so the first announcement is counted as number 1.
    spy_ = std::make_unique<QSignalSpy>(registry_.get(), &UvcDevices::devChanged);
}

void TestUvcNetworkModeInNamespace::cleanupTestCase()
{
    // The registry goes before the camera network it works with, and both before the backend
    // factory is cleared.
    registry_.reset();
    sim_.reset();
    kalo::pc::UsbBackend::setDefaultFactory({});
    for (const QString& name : QDir(logDir()).entryList(QDir::Files)) {
        if (!logs_before_.contains(name)) {
            QFile::remove(logDir() + QLatin1Char('/') + name);
        }
    }
}

bool TestUvcNetworkModeInNamespace::announced(int count, bool flag)
{
    return RegistryWatch::announced(*spy_, count, flag, kSerial, kStepMs);
}

UvcDevice* TestUvcNetworkModeInNamespace::camera(UvcDevice::DevMode mode)
{
    return RegistryWatch::onlyCamera(*registry_, kName, mode);
}

// One camera makes two trips, one by an upgrade request and one by an address change. Each change
// of mode is awaited by its running number, 1 to 10, and the device is then looked up again
// instead of reusing the earlier pointer.
void TestUvcNetworkModeInNamespace::uvcToNetworkAndBack()
{
    LogCapture capture;
    const QByteArray uuid = camera_->config().unique_id;

    // Plugged in as a UVC camera: announced with its name and its pool address.
    sim_->plug();
    QVERIFY(announced(1, true));
    UvcDevice* uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);
    const QString address = uvc->dev_ip_;
    QCOMPARE(address, QStringLiteral("192.168.89.10"));
    QCOMPARE(poolEntryOf(uuid).ip, address);

    // Told to upgrade, it leaves, returns as the network device on its own address and is
    // initialised over HTTP in one pass.
    GlobalParams::get().host_port = 10086;
    QCOMPARE(uvc->reqDevUpgrade(), 0);
    // Two announcements make up a change of mode: the camera leaves with false, then comes back
    // with true.
    QVERIFY(announced(2, false));
    QVERIFY(announced(3, true));
    UvcDevice* net = camera(UvcDevice::NET_MODE);
    QVERIFY(net != nullptr);
    QCOMPARE(net->dev_ip_, address);
    QCOMPARE(net->usb_id_, sim_->networkId());
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Network);
    QCOMPARE(sim_->address(), address);
    QCOMPARE(net->dev_version_, QStringLiteral("0.1.2.3"));
    QVERIFY(capture.contains(QtInfoMsg, "Device reboot successfully, and to continue upgrading:"));
    QCOMPARE(sim_->upgradeRequests().size(), 1);
    QCOMPARE(sim_->upgradeRequests().first().server_ip, QStringLiteral("192.168.89.20"));
    QCOMPARE(int(sim_->upgradeRequests().first().server_port), 10086);
    QVERIFY(sim_->upgradeRequests().first().by_frame);
    QCOMPARE(upgrade_starts_.load(), 1);
    QVERIFY(started_off_gui_thread_);

    // Its log archive is exported into the log directory, under its own last name part.
    QCOMPARE(net->getDevLogFile(), 0);
    QStringList exported;
    // Eight digits, six digits and the bare file name, for example 20240102_030405_e2e_log.tar.gz.
    // The anchors reject a name with other text around it.
    const QRegularExpression stored(QStringLiteral("^[0-9]{8}_[0-9]{6}_e2e_log\\.tar\\.gz$"));
    for (const QString& name : QDir(logDir()).entryList(QDir::Files)) {
        if (!logs_before_.contains(name) && stored.match(name).hasMatch()) {
            exported.append(name);
        }
    }
    QCOMPARE(exported.size(), 1);
    QProcess tar;
    // Listing the archive shows that it arrived whole enough for tar to read, beyond the file
    // merely existing.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), logDir() + '/' + exported.first()});
    QVERIFY(tar.waitForFinished(10000));
    QCOMPARE(tar.exitCode(), 0);
    QVERIFY(tar.readAllStandardOutput().contains("log/camera.log"));

    // Rebooted, it comes back as the UVC camera on the same address.
    QVERIFY(net->reqDevReboot());
    QVERIFY(announced(4, false));
    QVERIFY(announced(5, true));
    uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_ip_, address);
    QCOMPARE(sim_->mode(), SimCameraNetwork::Mode::Uvc);

    // Sent to another segment, it returns there, is moved back by "/change_ip" and is then
    // initialised on its own address.
    capture.clear();
    QCOMPARE(uvc->reqDevChangeIpAddr(QStringLiteral("192.168.93.10")), 0);
    QVERIFY(announced(6, false));
    // Changes 7 and 8 are awaited together, with only the last flag checked: the first pass on the
    // temporary address ends in "Device init failed", and the camera is taken on after its move.
    QVERIFY(announced(8, true));
    QVERIFY(capture.contains(QtDebugMsg, "Temporary ip: 192.168.93.10"));
    QVERIFY(capture.contains(QtDebugMsg, "Due to different ip, reqDevChangeIpAddr"));
    QVERIFY(capture.contains(QtWarningMsg, "Device init failed"));
    QList<SimHttpRecord> moves;
    for (const SimHttpRecord& record : sim_->requests()) {
        if (record.path == QLatin1String("/change_ip")) {
            moves.append(record);
        }
    }
    // The requests are not cleared in between, so a count of one also shows that the upgrade trip,
    // which returned on its own address, needed no move.
    QCOMPARE(moves.size(), 1);
    // Compared byte for byte: the target is the camera's pool address, not the temporary
    // 192.168.93.10.
    QCOMPARE(moves.first().body, QByteArray(R"({"device_ip":"192.168.89.10","server_mode":3})"));
    net = camera(UvcDevice::NET_MODE);
    QVERIFY(net != nullptr);
    QCOMPARE(net->dev_ip_, address);
    QCOMPARE(sim_->address(), address);
    QVERIFY(poolEntryOf(uuid).used);
    QCOMPARE(poolEntryOf(uuid).ip, address);

    QVERIFY(net->reqDevReboot());
    QVERIFY(announced(10, true));
    uvc = camera(UvcDevice::UVC_MODE);
    QVERIFY(uvc != nullptr);
    QCOMPARE(uvc->dev_ip_, address);
    QVERIFY2(!capture.contains(QtCriticalMsg, QString()), qPrintable(capture.dump()));
}

// Several cameras come up as network devices at the same moment, each on the address the
// pool would give it: every one is initialised on its own address, with its own identity, and
// none is sent elsewhere. Initialised in parallel, they all look for new links at once, and
// each must take a different one.
void TestUvcNetworkModeInNamespace::networkCamerasUpTogetherGetTheirOwnAddresses()
{
    constexpr int kCameras = 3;
    // The shared registry has to go first, or it would also react to the cameras that appear on
    // the bus below.
    registry_.reset();
    sim_.reset();
    QStringList free_addresses;
    for (const IpAddrItem& item : GlobalParams::get().addressPool().entries()) {
        // Free means not in use, not reserved for a uuid and not marked as existing. The entry
        // held for the first test's camera is skipped because it carries a uuid.
        if (!item.used && item.uuid.isEmpty() && !item.existed
            && free_addresses.size() < kCameras) {
            free_addresses.append(item.ip);
        }
    }
    QCOMPARE(free_addresses.size(), kCameras);

    SimCameraNetConfig net_config;
    net_config.device_port = GlobalParams::get().device_port;
    std::vector<std::unique_ptr<SimCameraNetwork>> sims;
    QList<QByteArray> uuids;
    for (int i = 0; i < kCameras; ++i) {
        SimCameraConfig config;
        config.usb_id.port = 5 + i;
        // Gives KV2P2312000110, KV2P2312000111 and KV2P2312000112; together with separate ports
        // and unique ids this keeps the cameras apart.
        config.serial_number = QByteArrayLiteral("KV2P23120001") + QByteArray::number(10 + i);
        config.unique_id[0] = char(0x40 + i);
        // The device information block holds the unique id too, at bytes 8 to 31, and must agree
        // with the changed one.
        config.device_info.replace(8, 24, config.unique_id);
        uuids.append(config.unique_id);
        sims.push_back(std::make_unique<SimCameraNetwork>(std::make_shared<SimCamera>(config), bus_,
                                                          net_config));
    }
    UvcDevices::Options options;
    options.add_wait_ms = 300;
    options.device.address_wait_ms = 200;
    // The link factory yields nothing, since these cameras come up directly in network mode and
    // are reached over HTTP.
    UvcDevices registry([](const QUsbDevice::Id&, UvcDevice::DevMode) { return nullptr; }, options);
    QSignalSpy spy(&registry, &UvcDevices::devChanged);
    LogCapture capture;
    // The loop does not return to the event loop between cameras, so the switches are requested
    // back to back before the wait below.
    for (int i = 0; i < kCameras; ++i) {
        sims[i]->switchToNetwork(free_addresses.at(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), kCameras, kStepMs);

    QSet<QString> addresses;
    for (UvcDevice* dev : registry.cameras()) {
        QCOMPARE(dev->dev_mode_, UvcDevice::NET_MODE);
        // The registry's order need not match the order of creation. The address leads back to the
        // index of the simulated camera, against which address and uuid are then checked.
        const int at = free_addresses.indexOf(dev->dev_ip_);
        QVERIFY2(at >= 0, qPrintable(dev->dev_ip_));
        QCOMPARE(sims[at]->address(), dev->dev_ip_);
        QCOMPARE(dev->dev_uuid_, uuids.at(at));
        QCOMPARE(poolEntryOf(dev->dev_uuid_).ip, dev->dev_ip_);
        addresses.insert(dev->dev_ip_);
    }
    // A set drops duplicates, so two cameras sharing an address would leave fewer than three
    // entries.
    QCOMPARE(addresses.size(), kCameras);
    for (const QList<QVariant>& args : qAsConst(spy)) {
        // One false flag would mean that a camera had left again on the way.
        QVERIFY(args.at(1).toBool());
    }
    QVERIFY2(!capture.contains(QtWarningMsg, "Device init failed"), qPrintable(capture.dump()));
    for (const auto& sim : sims) {
        for (const SimHttpRecord& record : sim->requests()) {
            QVERIFY(record.path != QLatin1String("/change_ip"));
        }
    }
}

// The names a network camera reports become the path of its package here: one whose product
// name climbs out of the firmware directory is not taken on, not even under the PC's own
// product information.
void TestUvcNetworkModeInNamespace::networkCameraWithAnUnsafeNameIsRefused()
{
    // Resetting an empty pointer does nothing, so this works after the previous test as well as
    // when this test is run alone.
    registry_.reset();
    sim_.reset();
    QString address;
    for (const IpAddrItem& item : GlobalParams::get().addressPool().entries()) {
        if (!item.used && item.uuid.isEmpty() && !item.existed) {
            address = item.ip;
            break;
        }
    }
    QVERIFY(!address.isEmpty());
    SimCameraConfig config;
    config.usb_id.port = 9;
    // Starts from a valid identity and replaces the product name alone, so nothing else in the
    // answer can be the cause of the refusal.
    QJsonObject identity = kalo::pc::SimCameraHttpApi::identityOf(config);
    identity["product"] = "./../../../tmp/x";
    SimCameraNetConfig net_config;
    net_config.device_port = GlobalParams::get().device_port;
    // Overrides the camera's normal answer for this one path; other requests are answered as
    // usual.
    net_config.raw_answers["/query_device_info"] = QJsonDocument(identity).toJson();
    SimCameraNetwork sim(std::make_shared<SimCamera>(config), bus_, net_config);
    UvcDevices::Options options;
    options.add_wait_ms = 300;
    options.device.address_wait_ms = 200;
    UvcDevices registry([](const QUsbDevice::Id&, UvcDevice::DevMode) { return nullptr; }, options);
    QSignalSpy spy(&registry, &UvcDevices::devChanged);
    LogCapture capture;
    sim.switchToNetwork(address);
    // A refused camera brings no announcement with true to wait for, so the failure message marks
    // the end of the attempt.
    QTRY_VERIFY_WITH_TIMEOUT(capture.contains(QtWarningMsg, "Device init failed"), kStepMs);
    QCOMPARE(capture.count(QtWarningMsg, "Device info refused, unsafe product name"), 1);
    // The registry may still list the camera; what counts is that it has not become initialised.
    for (UvcDevice* dev : registry.cameras()) {
        QVERIFY(!dev->inited_);
    }
    // Passes with no announcements at all, but not with one that reports the camera as present.
    for (const QList<QVariant>& args : qAsConst(spy)) {
        QVERIFY(!args.at(1).toBool());
    }
}

// The helper takes the test class as a template argument, together with the flag that marks the
// child run and its time limit of 150 seconds.
int main(int argc, char** argv)
{
    return runInPrivateNetworkNamespace<TestUvcNetworkModeInNamespace>(argc, argv, kChildFlag,
                                                                       kChildMs);
}
#include "tst_uvcnetns.moc"
