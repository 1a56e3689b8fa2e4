/*
 * Drives the camera object through both of its links, libuvc on an emulated usbfs node and
 * Video4Linux on emulated video nodes, and also puts libusb, v4l2-ctl and raw ioctls on the same
 * nodes. Results are checked where they matter: in what the caller gets, in the requests recorded
 * at the node and in the simulated camera's state. A test plugs a camera with plug, opens it with
 * openDevice if it needs a UvcDevice, and leaves the unplugging to cleanup. The bus and the two
 * link providers are made once in initTestCase and shared by all tests.
 */
#include "EmulatedBus.h"
#include "PreloadRelaunch.h"

#include "sim/camera/SimCamera.h"
#include "usb/LibusbBackend.h"
#include "usb/QUsbInfo.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLinkProvider.h"
#include "uvc/V4l2LinkProvider.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <libusb.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

using kalo::pc::CameraLink;
using kalo::pc::CameraLinkProvider;
using kalo::pc::EmulatedBus;
using kalo::pc::EmulatedCamera;
using kalo::pc::EmulatedPlacement;
using kalo::pc::LibusbBackend;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraFaults;
using kalo::pc::UsbfsControlRecord;
using kalo::pc::UvcDevice;
using kalo::pc::UvcLinkProvider;
using kalo::pc::V4l2ControlRecord;
using kalo::pc::V4l2LinkProvider;
using kalo::pc::V4l2XuRecord;

namespace {

// The unit number that entity 0 in the command table turns into when records are compared.
constexpr uint8_t kXu = 4;

// One command of the camera object and where it must show on the wire. entity 0 stands for
// the extension unit; length is that of the control transfer on usbfs, which for a frame is
// the frame's own while the driver pads it to the control's 60 bytes; v4l2_control names the
// standard control the Video4Linux link uses.
struct Command
{
    const char* name;
    // Sends the command and then checks its effect, by reading back or by looking at the camera's
    // state. False fails the row.
    std::function<bool(UvcDevice&, SimCamera&)> run;
    uint8_t request;
    uint8_t entity;
    uint8_t selector;
    uint16_t length;
    // This and v4l2_control are 0 in extension unit rows, where v4l2Shows returns before it would
    // read them.
    unsigned long v4l2_request;
    uint32_t v4l2_control;
};

// The size looked for in the video node's extension unit records, whatever length the row gives:
// the 14-byte asynchronous frame must show up there as 60 bytes.
constexpr uint16_t kControlLength = 60;

// Built on first use and constant afterwards, so the index stored in a test row by
// commandsOverEachLink_data still means the same command when the test runs.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table = {
        {"version over a synchronous frame",
         [](UvcDevice& d, SimCamera&) { return !d.getDevVersion().isEmpty(); }, CameraLink::GET_RES,
         0, 2, 60, 0, 0},
        {"asynchronous frame",
         [](UvcDevice& d, SimCamera& c) {
             if (d.aiSetEnabled(false) != 0) {
                 return false;
             }
             QElapsedTimer timer;
             timer.start();
             // The call returns before the camera has necessarily acted on the frame, so the state
             // is polled for up to three seconds.
             while (c.state().ai_enabled && timer.elapsed() < 3000) {
                 QThread::msleep(5);
             }
             return !c.state().ai_enabled;
         },
         CameraLink::SET_CUR, 0, 2, 12 + 2, 0, 0},
        {"gesture block set and read back",
         [](UvcDevice& d, SimCamera&) {
             bool on = false;
             return d.aiSetGestureCtrl(true) == 0 && d.aiGetGestureCtrl(on) == 0 && on;
         },
         CameraLink::GET_CUR, 0, 4, 60, 0, 0},
        {"gimbal reset block",
         [](UvcDevice& d, SimCamera& c) {
             kalo::pc::SimCameraState turned = c.state();
             // The gimbal is turned away first; from its rest position a reset would change
             // nothing that could be seen.
             turned.attitude[1] = 9000;
             c.setState(turned);
             if (d.gimbalReset() != 0) {
                 return false;
             }
             // On its way home at the camera's own speed, so neither there nor still.
             QElapsedTimer timer;
             timer.start();
             while (c.state().attitude[1] >= 9000 && timer.elapsed() < 3000) {
                 QThread::msleep(5);
             }
             return c.state().attitude[1] < 9000;
         },
         CameraLink::SET_CUR, 0, 6, 60, 0, 0},
        {"zoom range",
         [](UvcDevice& d, SimCamera&) {
             return d.cameraZoomRangeGet() && d.zoom_min_ == 0 && d.zoom_max_ == 100;
         },
         CameraLink::GET_MAX, SimCamera::kCameraTerminalId, SimCamera::kZoomAbsoluteSelector, 2,
         VIDIOC_QUERYCTRL, V4L2_CID_ZOOM_ABSOLUTE},
        {"zoom set and read back",
         [](UvcDevice& d, SimCamera& c) {
             // The ratio maps onto the 0 to 100 range as (ratio - 1) * 100, so 1.5 must arrive in
             // the camera as 50 and read back as 1.5.
             return d.cameraSetZoomRatio(1.5, 0, 0) == 0 && c.state().zoom == 50
                    && qFuzzyCompare(d.cameraGetZoomRatio(), 1.5);
         },
         CameraLink::SET_CUR, SimCamera::kCameraTerminalId, SimCamera::kZoomAbsoluteSelector, 2,
         VIDIOC_S_CTRL, V4L2_CID_ZOOM_ABSOLUTE},
        {"anti-flicker set and read back",
         [](UvcDevice& d, SimCamera& c) {
             return d.cameraSetAntiFlicker(2) == 0 && c.state().anti_flicker == 2
                    && d.cameraGetAntiFlicker() == 2;
         },
         CameraLink::SET_CUR, SimCamera::kProcessingUnitId, SimCamera::kPowerLineSelector, 1,
         VIDIOC_S_CTRL, V4L2_CID_POWER_LINE_FREQUENCY},
    };
    return table;
}

// Looks for one successful transfer that matches in every SETUP field and in the size of its data
// stage. Other records before or after it do not matter.
bool usbfsShows(const EmulatedCamera& camera, uint8_t request, uint8_t entity, uint8_t selector,
                uint16_t length)
{
    // Bit 7 of a UVC request code marks a read. GET_CUR, 0x81, therefore travels as 0xA1 (device
    // to host, class, interface) and SET_CUR, 0x01, as 0x21.
    const uint8_t request_type = (request & 0x80) != 0 ? 0xA1 : 0x21;
    for (const UsbfsControlRecord& r : camera.usbfsRecord()) {
        // The selector sits in the high byte of wValue and the entity in the high byte of wIndex,
        // whose low byte is interface 0. Selector 2 of unit 4 gives 0x0200 and 0x0400.
        if (r.setup.request_type == request_type && r.setup.request == request
            && r.setup.value == uint16_t(selector << 8) && r.setup.index == uint16_t(entity << 8)
            && r.setup.length == length && r.ioctl_errno == 0 && r.urb_status == 0
            && r.data.size() == length) {
            return true;
        }
    }
    return false;
}

// The Video4Linux counterpart of usbfsShows. Extension unit commands and standard controls are
// recorded in separate lists, and the row's entity decides which one is searched.
bool v4l2Shows(const EmulatedCamera& camera, const Command& command)
{
    if (command.entity == 0) {
        for (const V4l2XuRecord& r : camera.v4l2XuRecord()) {
            if (r.query == command.request && r.unit == kXu && r.selector == command.selector
                && r.size == kControlLength && r.error == 0 && r.data.size() == kControlLength) {
                return true;
            }
        }
        return false;
    }
    for (const V4l2ControlRecord& r : camera.v4l2ControlRecord()) {
        if (r.request == command.v4l2_request && r.id == command.v4l2_control && r.error == 0) {
            return true;
        }
    }
    return false;
}

// Returns the errno itself instead of -1, so a test row can compare it directly. data must have
// room for size bytes, as the ioctl may read or write that many.
int xuIoctl(int fd, uint8_t unit, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data)
{
    uvc_xu_control_query q{};
    q.unit = unit;
    q.selector = selector;
    q.query = query;
    q.size = size;
    q.data = data;
    return ::ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0 ? 0 : errno;
}

} // namespace

class TestEmulatedLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void libusbEnumeratesTheCamera();
    void commandsOverEachLink_data();
    void commandsOverEachLink();
    void stallsReachTheCallerAsPipe_data();
    void stallsReachTheCallerAsPipe();
    void unplugDuringTraffic_data();
    void unplugDuringTraffic();
    void replugIsANewCamera();
    void identicalCamerasOnTwoHubsStayTwo();
    void hotplugMonitorSeesEachCamera();
    void boundDriverKeepsTheInterface();
    void driverRulesOnTheVideoNode_data();
    void driverRulesOnTheVideoNode();
    void independentToolReadsAndSetsControls();

private:
    // Puts a new simulated camera on the bus at the given port path. With kernel_driver set the
    // class driver is bound, and only then are there video nodes. Callers check the result for
    // null before using it.
    EmulatedCamera* plug(bool kernel_driver, const QString& ports = QStringLiteral("1"),
                         const SimCameraConfig& config = SimCameraConfig());
    std::unique_ptr<UvcDevice> openDevice(const QString& link, const QUsbDevice::Id& id);

    // Declared first and therefore destroyed last, after both providers.
    std::unique_ptr<EmulatedBus> bus_;
    std::shared_ptr<UvcLinkProvider> libuvc_;
    std::shared_ptr<V4l2LinkProvider> v4l2_;
};

void TestEmulatedLinks::initTestCase()
{
    // QSignalSpy can only store arguments whose type is known to the meta-object system, and
    // hotplugMonitorSeesEachCamera reads these ids back from its spies.
    qRegisterMetaType<QUsbDevice::Id>();
    bus_ = std::make_unique<EmulatedBus>();
    QVERIFY(bus_->isReady());
    libuvc_ = std::make_shared<UvcLinkProvider>();
    v4l2_ = std::make_shared<V4l2LinkProvider>();
}

// Qt Test calls this after every test function and every data row, also when a check returned
// early, so each one starts with an empty bus.
void TestEmulatedLinks::cleanup()
{
    bus_->unplugAll();
}

EmulatedCamera* TestEmulatedLinks::plug(bool kernel_driver, const QString& ports,
                                        const SimCameraConfig& config)
{
    EmulatedPlacement where;
    where.ports = ports;
    where.kernel_driver = kernel_driver;
    return bus_->plug(std::make_shared<SimCamera>(config), where);
}

// Gives an opened device, or null if the provider offers no link for this id or the open fails.
// replugIsANewCamera relies on the null for an id that has gone. Any link name other than "libuvc"
// selects Video4Linux.
std::unique_ptr<UvcDevice> TestEmulatedLinks::openDevice(const QString& link,
                                                         const QUsbDevice::Id& id)
{
    // The casts give both branches one common type, which the conditional operator needs for two
    // unrelated provider classes.
    CameraLinkProvider& provider = link == QLatin1String("libuvc")
                                       ? static_cast<CameraLinkProvider&>(*libuvc_)
                                       : static_cast<CameraLinkProvider&>(*v4l2_);
    QString reason;
    std::unique_ptr<CameraLink> camera_link = provider.linkFor(id, reason);
    if (!camera_link) {
        qWarning() << link << "offers no link:" << reason;
        return nullptr;
    }
    auto device = std::make_unique<UvcDevice>(id, std::move(camera_link), UvcDevice::UVC_MODE);
    if (device->open() != 0) {
        return nullptr;
    }
    device->inited_ = true;
    return device;
}

// Debian's v4l2-ctl, which knows nothing of our code, finds the standard controls on the
// emulated node by walking them and reads and sets them there, as it does on a real camera.
void TestEmulatedLinks::independentToolReadsAndSetsControls()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("v4l2-ctl"));
    if (tool.isEmpty()) {
        QSKIP("v4l2-ctl (package v4l-utils) is not installed");
    }
    EmulatedCamera* camera = plug(true);
    QVERIFY(camera);
    kalo::pc::SimCameraState state = camera->camera()->state();
    // Written straight into the camera, so the 42 that the tool prints can only have come through
    // the node.
    state.zoom = 42;
    camera->camera()->setState(state);
    const auto run = [&](const QStringList& args) {
        QProcess child;
        // Error text is merged into the output, so a complaint from the tool would make the
        // comparisons below fail even if it exits with 0.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(tool, QStringList{QStringLiteral("-d"), camera->videoNodes().first()} + args);
        const bool done = child.waitForFinished(10000) && child.exitStatus() == QProcess::NormalExit
                          && child.exitCode() == 0;
        return done ? QString::fromUtf8(child.readAll()).trimmed() : QString();
    };
    QCOMPARE(run({QStringLiteral("--get-ctrl"), QStringLiteral("zoom_absolute")}),
             QStringLiteral("zoom_absolute: 42"));
    // A successful set prints nothing. run also returns an empty string when the tool fails, so it
    // is the state check that follows which proves the value arrived.
    QCOMPARE(run({QStringLiteral("--set-ctrl"), QStringLiteral("power_line_frequency=2")}),
             QString());
    QCOMPARE(int(camera->camera()->state().anti_flicker), 2);
}

void TestEmulatedLinks::libusbEnumeratesTheCamera()
{
    // The path means port 3 of a hub on port 1; libusb must report the last part, 3, as the port
    // number.
    EmulatedCamera* camera = plug(false, QStringLiteral("1.3"));
    QVERIFY(camera);
    libusb_context* ctx = nullptr;
    QCOMPARE(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        libusb_get_device_descriptor(list[i], &desc);
        // The list may hold other devices, such as root hubs, so the camera is picked out by its
        // vendor and product ids.
        if (desc.idVendor == camera->id().vid && desc.idProduct == camera->id().pid) {
            found = list[i];
        }
    }
    QVERIFY(found != nullptr);
    QCOMPARE(int(libusb_get_bus_number(found)), 1);
    QCOMPARE(int(libusb_get_port_number(found)), 3);
    QCOMPARE(int(libusb_get_device_address(found)), int(camera->devnum()));
    libusb_config_descriptor* config = nullptr;
    QCOMPARE(libusb_get_active_config_descriptor(found, &config), 0);
    QCOMPARE(int(config->bNumInterfaces), 2);
    QCOMPARE(int(config->interface[0].altsetting[0].bInterfaceClass), 0x0E);
    // Interface 0 is of the video class, 0x0E. libusb keeps the class-specific descriptors it does
    // not parse in extra, so an empty extra would mean that the camera's unit and terminal
    // descriptors got lost.
    QVERIFY(config->interface[0].altsetting[0].extra_length > 0);
    QCOMPARE(config->interface[1].num_altsetting, 2);
    libusb_free_config_descriptor(config);

    // A string read goes down as a standard request on endpoint 0 and comes back from the
    // camera's descriptors.
    libusb_device_handle* handle = nullptr;
    QCOMPARE(libusb_open(found, &handle), 0);
    unsigned char text[64] = {};
    QVERIFY(libusb_get_string_descriptor_ascii(handle, 3, text, sizeof(text)) > 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(text)), SimCameraConfig().serial_number);
    libusb_close(handle);
    // found is borrowed from this list and has no reference of its own, so the list is freed only
    // after the last use of found and after the handle is closed. The 1 also drops the list's
    // device references.
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
}

void TestEmulatedLinks::commandsOverEachLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("command");
    for (const char* link : {"libuvc", "Video4Linux"}) {
        // Seven commands over two links give 14 rows. A row carries the command's index, since
        // Command is not a type that a test column can hold.
        for (size_t i = 0; i < commands().size(); ++i) {
            QTest::addRow("%s: %s", link, commands()[i].name)
                << QString::fromLatin1(link) << int(i);
        }
    }
}

void TestEmulatedLinks::commandsOverEachLink()
{
    QFETCH(QString, link);
    QFETCH(int, command);
    const Command& c = commands()[size_t(command)];
    const bool v4l2 = link == QLatin1String("Video4Linux");
    // The driver is bound for Video4Linux alone, which needs its nodes. The libuvc rows start with
    // a free interface; taking it from a bound driver is tested in boundDriverKeepsTheInterface.
    EmulatedCamera* camera = plug(v4l2);
    QVERIFY(camera);
    std::unique_ptr<UvcDevice> device = openDevice(link, camera->id());
    QVERIFY(device);
    // Whatever opening the device sent is dropped here, so that it cannot pass for the command
    // under test.
    camera->clearRecords();

    QVERIFY(c.run(*device, *camera->camera()));

    const uint8_t entity = c.entity == 0 ? kXu : c.entity;
    if (v4l2) {
        QVERIFY(v4l2Shows(*camera, c));
        // A command that goes through the driver must not also cross usbfs.
        QCOMPARE(camera->usbfsRecord().size(), 0);
    } else {
        QVERIFY(usbfsShows(*camera, c.request, entity, c.selector, c.length));
    }
    // Whichever way it went, the camera itself was asked the same thing.
    bool asked = false;
    for (const auto& t : camera->camera()->transfers()) {
        asked = asked || (t.entity == entity && t.selector == c.selector && t.result >= 0);
    }
    QVERIFY(asked);
}

// A power-line value the camera does not know is stalled by the camera on usbfs, but never
// reaches it through the driver, which refuses a menu entry outside the menu.
void TestEmulatedLinks::stallsReachTheCallerAsPipe_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("bad_power_line");
    QTest::newRow("libuvc") << QStringLiteral("libuvc") << int(CameraLink::kStalled);
    QTest::newRow("Video4Linux") << QStringLiteral("Video4Linux") << -2;
}

void TestEmulatedLinks::stallsReachTheCallerAsPipe()
{
    QFETCH(QString, link);
    QFETCH(int, bad_power_line);
    EmulatedCamera* camera = plug(link == QLatin1String("Video4Linux"));
    QVERIFY(camera);
    std::unique_ptr<UvcDevice> device = openDevice(link, camera->id());
    QVERIFY(device);
    SimCameraFaults faults;
    faults.fail_block_transfers = true;
    faults.fail_frame_writes = true;
    // The faults are set after openDevice, so they hit the calls below and not the opening.
    camera->camera()->setFaults(faults);
    CameraLink& l = *device->link_;
    uint8_t block[60] = {};
    // Three ways to the extension unit must all report the stall alike: a block read, a block
    // write and a frame write on selector 2.
    QCOMPARE(l.xuGet(kXu, 3, block, 60, CameraLink::GET_CUR), CameraLink::kStalled);
    QCOMPARE(l.xuSetCur(kXu, 5, block, 60), CameraLink::kStalled);
    QCOMPARE(l.xuSetCur(kXu, 2, block, 12), CameraLink::kStalled);
    QCOMPARE(l.powerLineFrequencySet(7), bad_power_line);
    bool on = false;
    // One level up, the camera object turns the link's stall into a plain -1.
    QCOMPARE(device->aiGetGestureCtrl(on), -1);
}

void TestEmulatedLinks::unplugDuringTraffic_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("sync");
    for (const char* link : {"libuvc", "Video4Linux"}) {
        QTest::addRow("%s, a synchronous request waits", link) << QString::fromLatin1(link) << true;
        QTest::addRow("%s, the device thread writes", link) << QString::fromLatin1(link) << false;
    }
}

void TestEmulatedLinks::unplugDuringTraffic()
{
    QFETCH(QString, link);
    QFETCH(bool, sync);
    EmulatedCamera* camera = plug(link == QLatin1String("Video4Linux"));
    QVERIFY(camera);
    std::unique_ptr<UvcDevice> device = openDevice(link, camera->id());
    QVERIFY(device);
    SimCameraFaults faults;
    // The camera takes frames but never replies, which keeps a synchronous caller waiting long
    // enough for the unplug to hit it.
    faults.never_answer = true;
    camera->camera()->setFaults(faults);

    // Declared after device on purpose: if a check returns early, the destructor of a future from
    // std::async waits for its thread, and that happens before the device the thread uses is
    // destroyed.
    std::future<QString> waiting;
    if (sync) {
        waiting = std::async(std::launch::async, [&device] { return device->getDevVersion(); });
        // Unplugging before the frame reached the camera would test a request that had not started
        // yet, so this waits until the camera has seen it.
        QTRY_VERIFY_WITH_TIMEOUT(!camera->camera()->frames().isEmpty(), 5000);
    } else {
        for (int i = 0; i < 20; ++i) {
            // Must return 0 even though the camera never answers, because the call does not wait
            // for a reply. The unplug then follows directly on these twenty writes.
            QCOMPARE(device->aiSetEnabled(i % 2 == 0), 0);
        }
    }
    bus_->unplug(camera);
    if (sync) {
        // Bounded by the camera object's own answer waits, not by the camera.
        QCOMPARE(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QVERIFY(waiting.get().isEmpty());
    }
    uint8_t block[60] = {};
    // A request started after the unplug has to fail with an error of either link's kind, so only
    // the sign is checked.
    QVERIFY(device->link_->xuGet(kXu, 6, block, 60, CameraLink::GET_CUR) < 0);
    // Closing after the unplug must neither crash nor hang.
    device.reset();
}

void TestEmulatedLinks::replugIsANewCamera()
{
    for (const char* link : {"libuvc", "Video4Linux"}) {
        const bool v4l2 = QLatin1String(link) == QLatin1String("Video4Linux");
        EmulatedCamera* first = plug(v4l2, QStringLiteral("2"));
        QVERIFY(first);
        // Copied, because the id is still needed after first has been unplugged.
        const QUsbDevice::Id old_id = first->id();
        {
            std::unique_ptr<UvcDevice> device = openDevice(QLatin1String(link), old_id);
            QVERIFY(device);
            // The device is still open here and closes at the end of the block, after its camera
            // has gone.
            bus_->unplug(first);
        }
        EmulatedCamera* again = plug(v4l2, QStringLiteral("2"));
        QVERIFY(again);
        // Same port, but a different id: a holder of the old id must not end up talking to the new
        // camera, which the failed openDevice with old_id below confirms.
        QVERIFY(again->id() != old_id);
        QCOMPARE(again->id().port, old_id.port);
        std::unique_ptr<UvcDevice> device = openDevice(QLatin1String(link), again->id());
        QVERIFY2(device, link);
        QVERIFY(!device->getDevVersion().isEmpty());
        QVERIFY(!openDevice(QLatin1String(link), old_id));
        device.reset();
        // cleanup runs only after the whole function, so each pass of the loop clears the bus
        // itself. The second pass plugs into the same port again.
        bus_->unplugAll();
    }
}

void TestEmulatedLinks::identicalCamerasOnTwoHubsStayTwo()
{
    for (const char* link : {"libuvc", "Video4Linux"}) {
        const bool v4l2 = QLatin1String(link) == QLatin1String("Video4Linux");
        // Both cameras sit on port 2, one behind the hub on port 1 and one behind the hub on port
        // 2. Their port and bus numbers are therefore equal, and the ids must differ in something
        // else.
        EmulatedCamera* a = plug(v4l2, QStringLiteral("1.2"));
        EmulatedCamera* b = plug(v4l2, QStringLiteral("2.2"));
        QVERIFY(a && b);
        QCOMPARE(a->id().port, b->id().port);
        QCOMPARE(a->id().bus, b->id().bus);
        QVERIFY(a->id() != b->id());

        std::unique_ptr<UvcDevice> da = openDevice(QLatin1String(link), a->id());
        std::unique_ptr<UvcDevice> db = openDevice(QLatin1String(link), b->id());
        QVERIFY2(da && db, link);
        QList<QUsbDevice::Id> listed;
        QCOMPARE(da->link_->deviceList(listed), 0);
        QVERIFY(listed.contains(a->id()));
        QVERIFY(listed.contains(b->id()));

        // Different values go to each camera so that a mix-up would show: 1.25 must arrive as 25
        // in a and 1.75 as 75 in b.
        QCOMPARE(da->cameraSetZoomRatio(1.25, 0, 0), 0);
        QCOMPARE(db->cameraSetZoomRatio(1.75, 0, 0), 0);
        QCOMPARE(da->cameraSetAntiFlicker(1), 0);
        QCOMPARE(int(a->camera()->state().zoom), 25);
        QCOMPARE(int(b->camera()->state().zoom), 75);
        QCOMPARE(int(a->camera()->state().anti_flicker), 1);
        // Only a was given an anti-flicker value, so b must still be at 0.
        QCOMPARE(int(b->camera()->state().anti_flicker), 0);
        da.reset();
        db.reset();
        bus_->unplugAll();
    }
}

void TestEmulatedLinks::hotplugMonitorSeesEachCamera()
{
    // The monitor exists before the cameras are plugged in, so both have to be reported through
    // deviceInserted.
    QUsbInfo monitor(std::make_unique<LibusbBackend>());
    QVERIFY(monitor.isWatching());
    QSignalSpy inserted(&monitor, &QUsbInfo::deviceInserted);
    QSignalSpy removed(&monitor, &QUsbInfo::deviceRemoved);

    EmulatedCamera* a = plug(false, QStringLiteral("1.2"));
    EmulatedCamera* b = plug(false, QStringLiteral("2.2"));
    QVERIFY(a && b);
    // The signals arrive with a delay, so the check is repeated while the event loop runs, for up
    // to five seconds. The arrival order is left open, and the ids are looked up with contains.
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 2, 5000);
    QList<QUsbDevice::Id> arrived;
    for (const QList<QVariant>& args : inserted) {
        arrived.append(args.at(0).value<QUsbDevice::Id>());
    }
    QVERIFY(arrived.contains(a->id()));
    QVERIFY(arrived.contains(b->id()));

    bus_->unplug(a);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
    QCOMPARE(removed.first().at(0).value<QUsbDevice::Id>(), a->id());
    QVERIFY(!monitor.devices().contains(a->id()));
    QVERIFY(monitor.devices().contains(b->id()));
}

// Follows one interface through its owners: the driver holds it against plain libusb, the libuvc
// link takes it over, and closing that link hands it back so that Video4Linux works again.
void TestEmulatedLinks::boundDriverKeepsTheInterface()
{
    EmulatedCamera* camera = plug(true);
    QVERIFY(camera);
    QCOMPARE(camera->videoNodes().size(), 2);

    libusb_context* ctx = nullptr;
    QCOMPARE(libusb_init(&ctx), 0);
    libusb_device_handle* handle
        = libusb_open_device_with_vid_pid(ctx, camera->id().vid, camera->id().pid);
    QVERIFY(handle != nullptr);
    QCOMPARE(libusb_kernel_driver_active(handle, 0), 1);
    QCOMPARE(libusb_claim_interface(handle, 0), int(LIBUSB_ERROR_BUSY));
    uint8_t data[2] = {};
    // A read addressed to interface 0, which libusb has not been able to claim. It must fail at
    // the caller, and the record below shows that usbfs itself refused it with EBUSY before the
    // camera was asked.
    QVERIFY(
        libusb_control_transfer(handle, 0xA1, CameraLink::GET_CUR, 0x0B00, 0x0100, data, 2, 1000)
        < 0);
    QVERIFY(!camera->usbfsRecord().isEmpty());
    QCOMPARE(camera->usbfsRecord().last().ioctl_errno, EBUSY);
    libusb_close(handle);
    libusb_exit(ctx);

    // The libuvc link takes the interface from the driver while it holds the camera, which
    // removes the video nodes, and gives it back when it closes.
    {
        std::unique_ptr<UvcDevice> device = openDevice(QStringLiteral("libuvc"), camera->id());
        QVERIFY(device);
        QVERIFY(!camera->driverBound());
        QVERIFY(camera->videoNodes().isEmpty());
        QVERIFY(!device->getDevVersion().isEmpty());
    }
    QVERIFY(camera->driverBound());
    // Both nodes are looked up afresh, as the earlier ones were removed when the driver was
    // detached.
    QCOMPARE(camera->videoNodes().size(), 2);
    std::unique_ptr<UvcDevice> device = openDevice(QStringLiteral("Video4Linux"), camera->id());
    QVERIFY(device);
    QVERIFY(!device->getDevVersion().isEmpty());
}

// Each row is one raw extension unit query and the errno it must end in, 0 for success. The query
// codes are those of UVC: 0x01 SET_CUR, 0x81 GET_CUR, 0x85 GET_LEN and 0x86 GET_INFO.
void TestEmulatedLinks::driverRulesOnTheVideoNode_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("query");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<int>("error");
    QTest::newRow("block read") << 0 << 4 << 3 << 0x81 << 60 << false << 0;
    // GET_LEN answers with 2 bytes and GET_INFO with 1, so these sizes are accepted although the
    // control itself has 60. The same GET_LEN with 60 bytes is refused with ENOBUFS further down.
    QTest::newRow("length of the frame channel") << 0 << 4 << 2 << 0x85 << 2 << false << 0;
    QTest::newRow("info of the frame channel") << 0 << 4 << 2 << 0x86 << 1 << false << 0;
    QTest::newRow("not the extension unit") << 0 << 2 << 3 << 0x81 << 60 << false << ENOENT;
    QTest::newRow("undeclared selector") << 0 << 4 << 9 << 0x81 << 60 << false << ENOENT;
    QTest::newRow("selector the camera does not know")
        << 0 << 4 << 1 << 0x81 << 60 << false << ENOENT;
    // The raw ioctl does no padding: 14 bytes, a frame length that is fine on usbfs, are refused
    // here because the control has 60.
    QTest::newRow("frame shorter than the control")
        << 0 << 4 << 2 << 0x01 << 14 << false << ENOBUFS;
    QTest::newRow("length asked at the wrong size")
        << 0 << 4 << 2 << 0x85 << 60 << false << ENOBUFS;
    QTest::newRow("unknown query code") << 0 << 4 << 3 << 0x42 << 60 << false << EINVAL;
    // A query the driver accepts but the camera stalls; the same one without the fault succeeds in
    // the first row.
    QTest::newRow("camera stalls") << 0 << 4 << 3 << 0x81 << 60 << true << EPIPE;
    QTest::newRow("metadata node has no controls") << 1 << 4 << 3 << 0x81 << 60 << false << ENOTTY;
}

void TestEmulatedLinks::driverRulesOnTheVideoNode()
{
    QFETCH(int, node);
    QFETCH(int, unit);
    QFETCH(int, selector);
    QFETCH(int, query);
    QFETCH(int, size);
    QFETCH(bool, stall);
    QFETCH(int, error);
    EmulatedCamera* camera = plug(true);
    QVERIFY(camera);
    if (stall) {
        SimCameraFaults faults;
        faults.fail_block_transfers = true;
        camera->camera()->setFaults(faults);
    }
    // value gives an empty string if the node is missing, so the open below fails cleanly instead
    // of indexing past the list.
    const QByteArray path = camera->videoNodes().value(node).toUtf8();
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    v4l2_capability caps{};
    QCOMPARE(::ioctl(fd, VIDIOC_QUERYCAP, &caps), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(caps.driver)), QByteArray("uvcvideo"));
    // Masked to the two capture kinds, as both nodes share the streaming and extended format
    // flags. This proves that the row opened the node it meant to.
    QCOMPARE(caps.device_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE),
             node == 0 ? uint32_t(V4L2_CAP_VIDEO_CAPTURE) : uint32_t(V4L2_CAP_META_CAPTURE));
    // 64 bytes hold the largest size in the table, 60.
    uint8_t data[64] = {};
    QCOMPARE(xuIoctl(fd, uint8_t(unit), uint8_t(selector), uint8_t(query), uint16_t(size), data),
             error);
    ::close(fd);
}

int main(int argc, char** argv)
{
    // Comes before the application object and the test fixture exist. If it returns false, the
    // program ends with 1 and no test runs.
    if (!kalo::pc::PreloadRelaunch::ensure(argv)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestEmulatedLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_emulatedlinks.moc"
