#include "FrameGate.h"
#include "LogCapture.h"
#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "uvc/CameraLinkChoice.h"
#include "uvc/CameraModels.h"
#include "uvc/StoppableWait.h"
#include "uvc/UvcDevices.h"

#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kalo::pc::CameraLink;
using kalo::pc::CameraLinkProvider;
using kalo::pc::CameraLinkProviders;
using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimUsbBus;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

namespace {

const QByteArray kSerial = QByteArrayLiteral("KV2P2312000042");
const QString kName = QStringLiteral("PRAVIX_Kivu_KV2P2312000042");
// A network device keeps looking for its link this often, at the rig's short address wait,
// far longer than any test runs; each look that finds none says so.
constexpr int kManyTries = 100000;
const QString kNoLinkYet
    = QStringLiteral("There is no new device inserted, will wait and try again");

IpAddrItem poolEntryOf(const QByteArray& uuid)
{
    for (const IpAddrItem& item : GlobalParams::get().addressPool().entries()) {
        if (item.uuid == uuid) {
            return item;
        }
    }
    return {};
}

// Camera n (from 0) of several alike on one bus: its own port, serial number and unique id.
SimCameraConfig cameraNo(int n)
{
    SimCameraConfig config;
    config.usb_id.port = 3 + n;
    config.serial_number = QByteArrayLiteral("KV2P23120000") + QByteArray::number(42 + n);
    config.unique_id[0] = char(config.unique_id.at(0) + n);
    config.device_info.replace(8, 24, config.unique_id);
    return config;
}

QString nameOf(const SimCameraConfig& config)
{
    return QStringLiteral("PRAVIX_Kivu_") + QString::fromLatin1(config.serial_number);
}

// A simulated bus with one simulated camera, and the real registry watching that bus with
// its waits shortened. The link factory hands out links to the camera and records what
// the registry asked for.
struct Registry
{
    explicit Registry(const SimCameraConfig& config = SimCameraConfig())
        : camera(std::make_shared<SimCamera>(config))
        , sim(camera, bus)
    {
        bus.selectAsDefault();
        options.add_wait_ms = 50;
        options.device.address_wait_ms = 10;
    }
    ~Registry()
    {
        registry.reset();
        kalo::pc::UsbBackend::setDefaultFactory({});
    }

    void start()
    {
        registry = std::make_unique<UvcDevices>(
            [this](const QUsbDevice::Id& id, UvcDevice::DevMode mode) {
                made.append(qMakePair(id, mode));
                return std::make_unique<SimCameraLink>(camera);
            },
            options);
        spy = std::make_unique<QSignalSpy>(registry.get(), &UvcDevices::devChanged);
    }

    // Starts the registry, plugs the camera and waits until it is announced; its worker, or
    // null when it was not announced.
    CameraWorker* readyWorker()
    {
        start();
        sim.plug();
        if (!QTest::qWaitFor([this] { return spy->count() == 1; })) {
            return nullptr;
        }
        return registry->worker(registry->getDevByName(kName));
    }

    SimUsbBus bus;
    std::shared_ptr<SimCamera> camera;
    SimCameraNetwork sim;
    UvcDevices::Options options;
    QList<QPair<QUsbDevice::Id, UvcDevice::DevMode>> made;
    std::unique_ptr<UvcDevices> registry;
    std::unique_ptr<QSignalSpy> spy;
};

// Offers a link to its camera, or declines, and counts how often it was asked.
class FakeProvider : public CameraLinkProvider
{
public:
    FakeProvider(QString name, std::shared_ptr<SimCamera> camera, QString reason)
        : name_(std::move(name))
        , camera_(std::move(camera))
        , reason_(std::move(reason))
    {
    }

    QString name() const override { return name_; }
    std::unique_ptr<CameraLink> linkFor(const QUsbDevice::Id&, QString& reason) override
    {
        ++asked;
        reason = reason_;
        if (!camera_) {
            return nullptr;
        }
        return std::make_unique<SimCameraLink>(camera_);
    }

    int asked = 0;

private:
    QString name_;
    std::shared_ptr<SimCamera> camera_;
    QString reason_;
};

} // namespace

class TestUvcDevices : public QObject
{
    Q_OBJECT

private slots:
    void recognition_data();
    void recognition();
    void announcedAndRemoved();
    void presentAtStartIsAnnouncedWhenReady();
    void openFailureAnnouncesNothing();
    void initFailureKeepsTheObject();
    void removedDuringInitialisation_data();
    void removedDuringInitialisation();
    void camerasPluggedTogetherInitialiseInParallel();
    void destructorEndsPendingInits_data();
    void destructorEndsPendingInits();
    void linkFromFirstProviderThatOffers_data();
    void linkFromFirstProviderThatOffers();
    void identicalCamerasBehindTwoHubsStayTwo();
    void workerRunsCommandsInOrderOffTheGuiThread();
    void departureWaitsForTheRunningJob();
    void answerToAGoneAskerIsDropped();
    void destructorCutsAWorkersPause();
    void providersFromSetting_data();
    void providersFromSetting();
    void shippedUdevRuleFollowsTheModelTable();
};

// Which devices are cameras, and in which personality. The vendor id counts only together
// with the product id it belongs to.
void TestUvcDevices::recognition_data()
{
    QTest::addColumn<QUsbDevice::Id>("id");
    QTest::addColumn<int>("mode");

    const int none = -1;
    const int uvc = UvcDevice::UVC_MODE;
    const int net = UvcDevice::NET_MODE;
    QTest::newRow("network 0xA4A2/0x6E30") << QUsbDevice::Id(0xA4A2, 0x6E30, 1, 4, 0xEF, 2) << net;
    QTest::newRow("network 0xA4A2/0x0525") << QUsbDevice::Id(0xA4A2, 0x0525, 1, 4, 0xEF, 2) << net;
    QTest::newRow("network product with 0x1D6B")
        << QUsbDevice::Id(0xA4A2, 0x1D6B, 1, 4, 0xEF, 2) << none;
    QTest::newRow("uvc 0xFFFE/0x6E30") << QUsbDevice::Id(0xFFFE, 0x6E30, 1, 4, 0xEF, 2) << uvc;
    QTest::newRow("uvc 0xFFFE/0x1D6B") << QUsbDevice::Id(0xFFFE, 0x1D6B, 1, 4, 0xEF, 2) << uvc;
    QTest::newRow("uvc 0xFEF0/0x6E30") << QUsbDevice::Id(0xFEF0, 0x6E30, 1, 4, 0xEF, 2) << uvc;
    QTest::newRow("uvc product with 0x0525")
        << QUsbDevice::Id(0xFEF0, 0x0525, 1, 4, 0xEF, 2) << none;
    QTest::newRow("subclass 1") << QUsbDevice::Id(0xFFFE, 0x6E30, 1, 4, 0xEF, 1) << none;
    QTest::newRow("class 0x0E") << QUsbDevice::Id(0xFFFE, 0x6E30, 1, 4, 0x0E, 2) << none;
    QTest::newRow("another product") << QUsbDevice::Id(0x1234, 0x6E30, 1, 4, 0xEF, 2) << none;
}

void TestUvcDevices::recognition()
{
    QFETCH(QUsbDevice::Id, id);
    QFETCH(int, mode);
    const int net = UvcDevice::NET_MODE;

    // The camera sits elsewhere, so a recognised UVC device fails to open at once.
    SimCameraConfig config;
    config.usb_id = QUsbDevice::Id(0x0001, 0x6E30, 2, 1, 0xEF, 2);
    Registry rig(config);
    rig.options.device.address_tries = 1;
    rig.start();
    LogCapture capture;
    QVERIFY(rig.bus.plug(id));
    QTRY_VERIFY(capture.contains(QtDebugMsg, "Device inserted:"));
    if (mode < 0) {
        QVERIFY(rig.made.isEmpty());
    } else {
        QTRY_COMPARE(rig.made.size(), 1);
        QCOMPARE(rig.made.first().first, id);
        QCOMPARE(int(rig.made.first().second), mode);
    }
    // The network device finds no link and fails its initialisation on its worker.
    if (mode == net) {
        QTRY_VERIFY(capture.contains(QtWarningMsg, "Device init failed"));
    }
    QVERIFY(rig.bus.unplug(id));
    QTRY_VERIFY(capture.contains(QtDebugMsg, "Device removed:"));
    QVERIFY(rig.registry->cameras().isEmpty());
    // Nothing was announced; a network device whose initialisation failed is announced gone.
    for (const QList<QVariant>& args : qAsConst(*rig.spy)) {
        QCOMPARE(args.at(1).toBool(), false);
    }
    QCOMPARE(rig.spy->count(), mode == net ? 1 : 0);
}

// A camera plugged in is opened, initialised and announced by its serial number, with its
// name and pool address; unplugged, it is announced gone once unlisted and its address
// released.
void TestUvcDevices::announcedAndRemoved()
{
    Registry rig;
    rig.start();
    LogCapture capture;
    rig.sim.plug();
    QTRY_COMPARE(rig.spy->count(), 1);
    QCOMPARE(rig.spy->first().at(0).toByteArray(), kSerial);
    QCOMPARE(rig.spy->first().at(1).toBool(), true);
    QVERIFY(capture.contains(QtDebugMsg, "Device inserted:"));
    QVERIFY(
        capture.contains(QtDebugMsg, "vid:0x6e30 pId:0xfffe bus:1 port:3 class:239 subClass:2"));

    QByteArray uuid = rig.camera->config().unique_id;
    UvcDevice* dev = rig.registry->getDevByName(kName);
    QVERIFY(dev != nullptr);
    QCOMPARE(dev->dev_mode_, UvcDevice::UVC_MODE);
    QCOMPARE(rig.registry->getDevByUuid(uuid), dev);
    QVERIFY(rig.registry->containDev(uuid));
    QCOMPARE(rig.registry->getDevVersion(kName), QStringLiteral("0.1.2.3"));
    QVERIFY(rig.registry->getDevByName(QStringLiteral("PRAVIX_Kivu_NOBODY")) == nullptr);
    QVERIFY(rig.registry->getDevVersion(QStringLiteral("PRAVIX_Kivu_NOBODY")).isNull());
    QByteArray stranger("not a camera");
    QVERIFY(!rig.registry->containDev(stranger));
    const IpAddrItem bound = poolEntryOf(uuid);
    QCOMPARE(dev->dev_ip_, bound.ip);
    QVERIFY(bound.used);

    bool listed_at_removal = true;
    bool used_at_removal = true;
    connect(rig.registry.get(), &UvcDevices::devChanged, this, [&](const QByteArray&, bool flag) {
        if (!flag) {
            listed_at_removal = !rig.registry->cameras().isEmpty();
            used_at_removal = poolEntryOf(uuid).used;
        }
    });
    rig.sim.unplug();
    QTRY_COMPARE(rig.spy->count(), 2);
    QCOMPARE(rig.spy->at(1).at(0).toByteArray(), kSerial);
    QCOMPARE(rig.spy->at(1).at(1).toBool(), false);
    QVERIFY(!listed_at_removal);
    QVERIFY(!used_at_removal);
    QCOMPARE(poolEntryOf(uuid).ip, bound.ip);
    QVERIFY(rig.registry->getDevByName(kName) == nullptr);
}

// A camera present at start is only opened by the constructor: no look-up sees it until its
// initialisation has ended, and then it is announced like a camera plugged in later.
void TestUvcDevices::presentAtStartIsAnnouncedWhenReady()
{
    Registry rig;
    rig.sim.plug();
    rig.start();
    QCOMPARE(rig.made.size(), 1);
    QCOMPARE(rig.registry->initsRunning(), 1);
    QVERIFY(rig.registry->cameras().isEmpty());
    QVERIFY(rig.registry->getDevByName(kName) == nullptr);
    QByteArray uuid = rig.camera->config().unique_id;
    QVERIFY(!rig.registry->containDev(uuid));
    rig.registry->notifyDevList();
    QCOMPARE(rig.spy->count(), 0);

    QTRY_COMPARE(rig.spy->count(), 1);
    QCOMPARE(rig.spy->first().at(0).toByteArray(), kSerial);
    QCOMPARE(rig.spy->first().at(1).toBool(), true);
    QCOMPARE(rig.registry->initsRunning(), 0);
    UvcDevice* dev = rig.registry->getDevByName(kName);
    QVERIFY(dev != nullptr);
    QVERIFY(rig.registry->isReady(dev));
    QCOMPARE(rig.registry->cameras(), QList<UvcDevice*>{dev});
    rig.registry->notifyDevList();
    QCOMPARE(rig.spy->count(), 2);
}

void TestUvcDevices::openFailureAnnouncesNothing()
{
    SimCameraConfig config;
    config.faults.open_error = kalo::pc::SIM_ERROR_ACCESS;
    Registry rig(config);
    rig.start();
    LogCapture capture;
    rig.sim.plug();
    QTRY_VERIFY(capture.contains(QtWarningMsg, "Add uvc dev failed"));
    QVERIFY(rig.registry->cameras().isEmpty());
    rig.sim.unplug();
    QTRY_VERIFY(capture.contains(QtDebugMsg, "Device removed:"));
    QTest::qWait(50);
    QCOMPARE(rig.spy->count(), 0);
}

// A camera whose initialisation failed stays listed until it leaves, is still announced by
// notifyDevList, and its leaving is announced.
void TestUvcDevices::initFailureKeepsTheObject()
{
    SimCameraConfig config;
    config.faults.never_answer = true;
    Registry rig(config);
    rig.start();
    LogCapture capture;
    rig.sim.plug();
    QTRY_VERIFY_WITH_TIMEOUT(capture.contains(QtWarningMsg, "Device init failed"), 10000);
    QVERIFY(capture.contains(QtWarningMsg, "Failed to get device's uuid"));
    QCOMPARE(rig.registry->cameras().size(), 1);
    QCOMPARE(rig.spy->count(), 0);
    rig.registry->notifyDevList();
    QCOMPARE(rig.spy->count(), 1);
    rig.sim.unplug();
    QTRY_COMPARE(rig.spy->count(), 2);
    QCOMPARE(rig.spy->at(1).at(1).toBool(), false);
    QVERIFY(rig.registry->cameras().isEmpty());
}

void TestUvcDevices::removedDuringInitialisation_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("settle_ms");
    QTest::addColumn<int>("address_wait_ms");
    QTest::addColumn<bool>("gated");
    QTest::addColumn<int>("log_type");
    QTest::addColumn<QString>("log_line");

    QTest::newRow("settle wait") << false << 60000 << 10 << false << int(QtDebugMsg)
                                 << QStringLiteral("Device removed before its initialisation:");
    QTest::newRow("identity read")
        << false << 0 << 10 << true << int(QtWarningMsg) << QStringLiteral("Device init failed");
    QTest::newRow("address wait") << true << 0 << 60000 << false << int(QtWarningMsg)
                                  << QStringLiteral("Device init failed");
}

// The camera leaves while its worker runs: it is unlisted at once, never announced, and its
// object is destroyed once the worker has let go of it.
void TestUvcDevices::removedDuringInitialisation()
{
    QFETCH(bool, network);
    QFETCH(int, settle_ms);
    QFETCH(bool, gated);
    QFETCH(int, log_type);
    QFETCH(QString, log_line);

    Registry rig;
    rig.options.add_wait_ms = settle_ms;
    rig.options.device.address_tries = kManyTries;
    // One party more than there are cameras: the first frame waits until the gate opens.
    const auto gate = std::make_shared<FrameGate>(2);
    rig.registry = std::make_unique<UvcDevices>(
        [&](const QUsbDevice::Id&, UvcDevice::DevMode) -> std::unique_ptr<CameraLink> {
            auto link = std::make_unique<SimCameraLink>(rig.camera);
            if (!gated) {
                return link;
            }
            return std::make_unique<GatedLink>(std::move(link), gate);
        },
        rig.options);
    rig.spy = std::make_unique<QSignalSpy>(rig.registry.get(), &UvcDevices::devChanged);
    LogCapture capture;
    const QUsbDevice::Id id
        = network ? QUsbDevice::Id(0xA4A2, 0x6E30, 1, 3, 0xEF, 2) : rig.camera->config().usb_id;
    QVERIFY(rig.bus.plug(id));
    QTRY_COMPARE(rig.registry->initsRunning(), 1);
    if (gated) {
        QTRY_COMPARE(gate->arrivals(), 1);
    }
    if (network) {
        QTRY_VERIFY(capture.contains(QtDebugMsg, kNoLinkYet));
    }

    QVERIFY(rig.bus.unplug(id));
    QTRY_VERIFY(capture.contains(QtDebugMsg, "Device removed:"));
    QVERIFY(rig.registry->cameras().isEmpty());
    gate->open();
    QTRY_COMPARE(rig.registry->initsRunning(), 0);
    QVERIFY2(capture.contains(QtMsgType(log_type), log_line), qPrintable(log_line));
    QCOMPARE(capture.count(QtDebugMsg, "UvcDevice::~UvcDevice"), 1);
    QVERIFY(rig.registry->cameras().isEmpty());
    QCOMPARE(rig.spy->count(), 0);
}

// Each camera's first frame is held until every camera has written one: had the registry
// initialised them one after another, the first would have waited there alone.
void TestUvcDevices::camerasPluggedTogetherInitialiseInParallel()
{
    constexpr int kCameras = 3;
    Registry rig;
    QList<std::shared_ptr<SimCamera>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        cameras.append(std::make_shared<SimCamera>(cameraNo(i)));
    }
    const auto gate = std::make_shared<FrameGate>(kCameras);
    rig.registry = std::make_unique<UvcDevices>(
        [&](const QUsbDevice::Id& id, UvcDevice::DevMode) -> std::unique_ptr<CameraLink> {
            for (const auto& camera : qAsConst(cameras)) {
                if (camera->config().usb_id == id) {
                    return std::make_unique<GatedLink>(std::make_unique<SimCameraLink>(camera),
                                                       gate);
                }
            }
            return nullptr;
        },
        rig.options);
    rig.spy = std::make_unique<QSignalSpy>(rig.registry.get(), &UvcDevices::devChanged);
    for (const auto& camera : qAsConst(cameras)) {
        QVERIFY(rig.bus.plug(camera->config().usb_id));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.spy->count(), kCameras, 2 * FrameGate::kHoldMs);
    QVERIFY(gate->met());
    // Released together, they end in any order, and are announced in the order they came.
    for (int i = 0; i < kCameras; ++i) {
        QCOMPARE(rig.spy->at(i).at(0).toByteArray(), cameras.at(i)->config().serial_number);
    }

    QSet<QString> addresses;
    for (const auto& camera : qAsConst(cameras)) {
        UvcDevice* dev = rig.registry->getDevByName(nameOf(camera->config()));
        QVERIFY(dev != nullptr);
        QCOMPARE(dev->usb_id_, camera->config().usb_id);
        QCOMPARE(dev->dev_uuid_, camera->config().unique_id);
        addresses.insert(dev->dev_ip_);
    }
    QCOMPARE(addresses.size(), kCameras);
}

void TestUvcDevices::destructorEndsPendingInits_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("settle_ms");
    QTest::addColumn<bool>("silent");

    QTest::newRow("settle wait") << false << 60000 << false;
    QTest::newRow("silent camera") << false << 0 << true;
    QTest::newRow("address wait") << true << 0 << false;
}

// The registry goes while initialisations run: each worker is stopped and waited for, and
// every camera object is destroyed, none left behind.
void TestUvcDevices::destructorEndsPendingInits()
{
    QFETCH(bool, network);
    QFETCH(int, settle_ms);
    QFETCH(bool, silent);

    Registry rig;
    rig.options.add_wait_ms = settle_ms;
    rig.options.device.address_tries = kManyTries;
    QList<std::shared_ptr<SimCamera>> cameras;
    for (int i = 0; i < 2; ++i) {
        SimCameraConfig config = cameraNo(i);
        config.faults.never_answer = silent;
        if (network) {
            config.usb_id.pid = 0xA4A2;
        }
        cameras.append(std::make_shared<SimCamera>(config));
    }
    // A probe: the only party passes at once, noting that an identity read has begun.
    const auto probe = std::make_shared<FrameGate>(1);
    rig.registry = std::make_unique<UvcDevices>(
        [&](const QUsbDevice::Id& id, UvcDevice::DevMode) -> std::unique_ptr<CameraLink> {
            for (const auto& camera : qAsConst(cameras)) {
                if (camera->config().usb_id == id) {
                    return std::make_unique<GatedLink>(std::make_unique<SimCameraLink>(camera),
                                                       probe);
                }
            }
            return nullptr;
        },
        rig.options);
    rig.spy = std::make_unique<QSignalSpy>(rig.registry.get(), &UvcDevices::devChanged);
    LogCapture capture;
    for (const auto& camera : qAsConst(cameras)) {
        QVERIFY(rig.bus.plug(camera->config().usb_id));
    }
    QTRY_COMPARE(rig.registry->initsRunning(), 2);
    if (silent) {
        QTRY_COMPARE(probe->arrivals(), 2);
    }
    if (network) {
        QTRY_VERIFY(capture.count(QtDebugMsg, kNoLinkYet) >= 2);
    }
    rig.registry.reset();
    QCOMPARE(capture.count(QtDebugMsg, "UvcDevice::~UvcDevice"), 2);
    QVERIFY(!capture.contains(QtCriticalMsg, "did not stop within"));
    QCOMPARE(rig.spy->count(), 0);
}

void TestUvcDevices::linkFromFirstProviderThatOffers_data()
{
    QTest::addColumn<bool>("first_offers");
    QTest::addColumn<bool>("second_offers");
    QTest::addColumn<int>("second_asked");
    QTest::addColumn<QString>("log_line");

    const QString id = QStringLiteral("Id(Vid: 6e30, Pid: fffe, Bus: 1, Port: 3, Class: 239, "
                                      "Subclass: 2)");
    QTest::newRow("first offers") << true << true << 0
                                  << QStringLiteral("Camera %1 uses the first link: node").arg(id);
    QTest::newRow("first declines")
        << false << true << 1
        << QStringLiteral("Camera %1 uses the second link: detaches (first: no node)").arg(id);
    QTest::newRow("none offers")
        << false << false << 1
        << QStringLiteral("No link reaches camera %1 (first: no node; second: detaches)").arg(id);
}

// The registry asks its providers in order and says in one line which link a camera got.
void TestUvcDevices::linkFromFirstProviderThatOffers()
{
    QFETCH(bool, first_offers);
    QFETCH(bool, second_offers);
    QFETCH(int, second_asked);
    QFETCH(QString, log_line);

    Registry rig;
    auto first = std::make_shared<FakeProvider>(
        QStringLiteral("first"), first_offers ? rig.camera : nullptr,
        first_offers ? QStringLiteral("node") : QStringLiteral("no node"));
    auto second = std::make_shared<FakeProvider>(
        QStringLiteral("second"), second_offers ? rig.camera : nullptr, QStringLiteral("detaches"));
    LogCapture capture;
    rig.registry = std::make_unique<UvcDevices>(CameraLinkProviders{first, second}, rig.options);
    rig.spy = std::make_unique<QSignalSpy>(rig.registry.get(), &UvcDevices::devChanged);
    rig.sim.plug();
    QTRY_VERIFY(capture.contains(log_line));
    QCOMPARE(first->asked, 1);
    QCOMPARE(second->asked, second_asked);
    if (first_offers || second_offers) {
        QTRY_COMPARE(rig.spy->count(), 1);
    } else {
        QTRY_VERIFY(capture.contains(QtWarningMsg, "Add uvc dev failed"));
        QVERIFY(rig.registry->cameras().isEmpty());
    }
    rig.sim.unplug();
    QTRY_VERIFY(rig.registry->cameras().isEmpty());
    QCOMPARE(first->asked, 1);
}

// Port 2 of two hubs on one bus: the cameras differ only by their addresses and serials.
void TestUvcDevices::identicalCamerasBehindTwoHubsStayTwo()
{
    SimCameraConfig config;
    config.usb_id = QUsbDevice::Id(0xFFFE, 0x6E30, 1, 2, 0xEF, 0x02, 5);
    SimCameraConfig twin = config;
    twin.usb_id.address = 6;
    twin.serial_number = QByteArrayLiteral("KV2P2312000043");
    twin.unique_id = QByteArray::fromHex("1112131415161718191A1B1C1D1E1F202122232425262728");
    twin.device_info.replace(8, 24, twin.unique_id);
    Registry rig(config);
    const auto other = std::make_shared<SimCamera>(twin);
    rig.registry = std::make_unique<UvcDevices>(
        [&](const QUsbDevice::Id& id, UvcDevice::DevMode) {
            return std::make_unique<SimCameraLink>(id == twin.usb_id ? other : rig.camera);
        },
        rig.options);
    rig.spy = std::make_unique<QSignalSpy>(rig.registry.get(), &UvcDevices::devChanged);

    QVERIFY(rig.bus.plug(config.usb_id));
    QVERIFY(rig.bus.plug(twin.usb_id));
    QTRY_COMPARE(rig.spy->count(), 2);
    QCOMPARE(rig.registry->cameras().size(), 2);
    UvcDevice* second = rig.registry->getDevByName(QStringLiteral("PRAVIX_Kivu_KV2P2312000043"));
    QVERIFY(second != nullptr);
    QCOMPARE(second->usb_id_, twin.usb_id);

    QVERIFY(rig.bus.unplug(twin.usb_id));
    QTRY_COMPARE(rig.spy->count(), 3);
    QCOMPARE(rig.spy->at(2).at(0).toByteArray(), twin.serial_number);
    QCOMPARE(rig.spy->at(2).at(1).toBool(), false);
    QCOMPARE(rig.registry->cameras().size(), 1);
    QVERIFY(rig.registry->getDevByName(kName) != nullptr);
}

// A ready camera's commands run on its worker, one after another in the order asked, and
// their answers come back on the GUI thread in that order; the GUI thread handles its
// events while a command is under way.
void TestUvcDevices::workerRunsCommandsInOrderOffTheGuiThread()
{
    Registry rig;
    CameraWorker* worker = rig.readyWorker();
    QVERIFY(worker != nullptr);
    UvcDevice* dev = rig.registry->getDevByName(kName);
    QCOMPARE(worker->device(), dev);

    QSemaphore release;
    QList<int> answered;
    QList<QThread*> ran_on;
    QList<QThread*> answered_on;
    worker->ask(
        this,
        [&](UvcDevice&) {
            ran_on.append(QThread::currentThread());
            return release.tryAcquire(1, 10000);
        },
        [&](bool released) {
            answered.append(released ? 1 : -1);
            answered_on.append(QThread::currentThread());
        });
    for (int n = 2; n <= 3; ++n) {
        worker->ask(
            this, [n](UvcDevice&) { return n; },
            [&](int value) {
                answered.append(value);
                answered_on.append(QThread::currentThread());
            });
    }
    double zoom = 0;
    worker->ask(
        this, [](UvcDevice& camera) { return camera.cameraGetZoomRatio(); },
        [&](double ratio) { zoom = ratio; });

    // The first job holds the worker; a timer on the GUI thread still fires meanwhile.
    bool timer_fired = false;
    QTimer::singleShot(10, this, [&] { timer_fired = true; });
    QTRY_VERIFY(timer_fired);
    QCOMPARE(worker->pending(), 4);
    QVERIFY(answered.isEmpty());
    release.release();
    QTRY_COMPARE(answered, (QList<int>{1, 2, 3}));
    QTRY_VERIFY(zoom > 0);
    QCOMPARE(zoom, dev->cameraGetZoomRatio());
    QCOMPARE(ran_on.size(), 1);
    QVERIFY(ran_on.first() != QThread::currentThread());
    for (QThread* thread : qAsConst(answered_on)) {
        QCOMPARE(thread, QThread::currentThread());
    }
    QCOMPARE(worker->pending(), 0);
}

// Unplugged while its worker runs a job, the camera is unlisted and announced gone at once;
// the object stays until the job has ended, jobs still queued never run, and no answer is
// delivered after the departure.
void TestUvcDevices::departureWaitsForTheRunningJob()
{
    Registry rig;
    CameraWorker* worker = rig.readyWorker();
    QVERIFY(worker != nullptr);
    QPointer<UvcDevice> dev = worker->device();

    QSemaphore started;
    QSemaphore release;
    bool answered = false;
    std::atomic<bool> queued_ran{false};
    worker->ask(
        this,
        [&](UvcDevice&) {
            started.release();
            return release.tryAcquire(1, 10000);
        },
        [&](bool) { answered = true; });
    worker->post([&](UvcDevice&) { queued_ran = true; });
    QVERIFY(started.tryAcquire(1, 10000));

    rig.sim.unplug();
    QTRY_COMPARE(rig.spy->count(), 2);
    QCOMPARE(rig.spy->last().at(1).toBool(), false);
    QVERIFY(rig.registry->cameras().isEmpty());
    QVERIFY(rig.registry->worker(dev) == nullptr);
    QCOMPARE(rig.registry->departuresPending(), 1);
    QVERIFY(!dev.isNull());

    release.release();
    QTRY_VERIFY(dev.isNull());
    QCOMPARE(rig.registry->departuresPending(), 0);
    QVERIFY(!queued_ran);
    QTest::qWait(50);
    QVERIFY(!answered);
}

// An answer whose asker was destroyed meanwhile goes nowhere.
void TestUvcDevices::answerToAGoneAskerIsDropped()
{
    Registry rig;
    CameraWorker* worker = rig.readyWorker();
    QVERIFY(worker != nullptr);

    QSemaphore release;
    std::atomic<bool> ran{false};
    bool answered = false;
    auto asker = std::make_unique<QObject>();
    worker->ask(
        asker.get(),
        [&](UvcDevice&) {
            const bool released = release.tryAcquire(1, 10000);
            ran = true;
            return released;
        },
        [&](bool) { answered = true; });
    asker.reset();
    release.release();
    QTRY_VERIFY(ran);
    bool later = false;
    worker->ask(
        this, [](UvcDevice&) { return true; }, [&](bool) { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(!answered);
}

// The registry's destructor stops a worker paused in a long wait (as an HTTP call to the
// camera waits): the pause ends at once instead of holding the destructor.
void TestUvcDevices::destructorCutsAWorkersPause()
{
    Registry rig;
    CameraWorker* worker = rig.readyWorker();
    QVERIFY(worker != nullptr);
    QPointer<UvcDevice> dev = worker->device();

    QSemaphore started;
    std::atomic<int> pause_result{-1};
    worker->post([&](UvcDevice&) {
        started.release();
        pause_result = kalo::pc::StoppableWait::pauseMs(60000) ? 1 : 0;
    });
    QVERIFY(started.tryAcquire(1, 10000));
    rig.registry.reset();
    QVERIFY(dev.isNull());
    QCOMPARE(pause_result.load(), 0);
}

void TestUvcDevices::providersFromSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("auto") << "auto" << QStringList{"Video4Linux", "libuvc"};
    QTest::newRow("v4l2") << "v4l2" << QStringList{"Video4Linux"};
    QTest::newRow("libuvc") << "libuvc" << QStringList{"libuvc"};
}

void TestUvcDevices::providersFromSetting()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, names);

    QStringList made;
    for (const auto& provider : kalo::pc::CameraLinkChoice::providers(setting)) {
        made << provider->name();
    }
    QCOMPARE(made, names);
}

// A camera id added to the table must also reach the rule users install.
void TestUvcDevices::shippedUdevRuleFollowsTheModelTable()
{
    QFile shipped(qEnvironmentVariable("PRAVIX_SOURCE_DIR")
                  + QStringLiteral("/packaging/linux/70-pravix-kivucam.rules"));
    QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
    QCOMPARE(QString::fromUtf8(shipped.readAll()), kalo::pc::CameraModels::udevRules());
}

QTEST_GUILESS_MAIN(TestUvcDevices)
#include "tst_uvcdevices.moc"
