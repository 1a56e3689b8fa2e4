/*
 * Builds and tears down the kernel's view of simulated cameras inside a umockdev testbed. Plugging
 * in derives the sysfs and device paths, attaches an ioctl handler to the usbfs node, adds the
 * device and interface records and, if asked, binds the class driver, which adds two video nodes.
 * Unplugging undoes this from the leaves up. The bus mutex serialises these changes and is always
 * taken before a camera's own mutex, which guards just the node list and driver pointer that
 * readers on other threads use.
 */
#include "EmulatedBus.h"

#include "sim/camera/SimUsbDescriptors.h"

#include <QDebug>

namespace kalo::pc {

namespace {

// Parent directory of every emulated device. Records name paths without the leading "/sys", hence
// the mid(4) calls below.
constexpr const char* kHostController = "/sys/devices/pci0000:00/0000:00:14.0";
// Linux's fixed major numbers for USB device nodes and video4linux nodes.
constexpr int kUsbMajor = 189;
constexpr int kVideoMajor = 81;

// Pads to at least two lower-case digits, as sysfs does: 14 becomes "0e".
QString hex2(uint8_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

QString hex4(uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// A sysfs text attribute as the kernel writes it: with a newline (spelled for umockdev).
QString attribute(const QString& name, const QString& value)
{
    QString escaped = value;
    // Backslash starts an escape in the record format, so one inside a value has to be doubled.
    // The \\n of the next line is added afterwards and must stay a single escape, since it stands
    // for the kernel's newline.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QStringLiteral("A: %1=%2\\n\n").arg(name, escaped);
}

// Record for one interface of the video class. The class appears in decimal (14) in the INTERFACE
// property and in hex (0e) in the attribute, which are the same number. An empty name leaves the
// "interface" attribute out altogether.
QString interfaceRecord(const QString& path, int number, uint8_t subclass, int endpoints,
                        const QString& name)
{
    QString r = QStringLiteral("P: %1\n").arg(path.mid(4));
    r += QStringLiteral("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n");
    r += QStringLiteral("E: INTERFACE=14/%1/0\n").arg(subclass);
    r += attribute(QStringLiteral("bInterfaceNumber"), hex2(uint8_t(number)));
    // The leading space is deliberate: the kernel prints this number right-aligned in two columns.
    // The same holds for bNumInterfaces of the device.
    r += attribute(QStringLiteral("bAlternateSetting"), QStringLiteral(" 0"));
    r += attribute(QStringLiteral("bInterfaceClass"), QStringLiteral("0e"));
    r += attribute(QStringLiteral("bInterfaceSubClass"), hex2(subclass));
    r += attribute(QStringLiteral("bInterfaceProtocol"), QStringLiteral("00"));
    r += attribute(QStringLiteral("bNumEndpoints"), hex2(uint8_t(endpoints)));
    if (!name.isEmpty()) {
        r += attribute(QStringLiteral("interface"), name);
    }
    return r;
}

} // namespace

EmulatedBus::EmulatedBus()
    : testbed_(umockdev_testbed_new())
{
    // The returned string belongs to the caller, so it is copied and then released with g_free.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = QString::fromUtf8(root);
    g_free(root);
}

EmulatedBus::~EmulatedBus()
{
    // The order matters: unplugging still needs the testbed and the camera objects, so the testbed
    // reference goes last.
    unplugAll();
    cameras_.clear();
    g_object_unref(testbed_);
}

bool EmulatedBus::addRecord(const QString& record)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.toUtf8().constData(), &error)) {
        qWarning() << "emulated device not added:" << (error ? error->message : "?");
        if (error != nullptr) {
            g_error_free(error);
        }
        return false;
    }
    return true;
}

void EmulatedBus::removeDevice(const QString& sys_path)
{
    const QByteArray path = sys_path.toUtf8();
    // The event goes out while the device still exists in the testbed, which needs its sysfs entry
    // to send one.
    umockdev_testbed_uevent(testbed_, path.constData(), "remove");
    umockdev_testbed_remove_device(testbed_, path.constData());
}

EmulatedCamera* EmulatedBus::plug(std::shared_ptr<SimCamera> camera, const EmulatedPlacement& where)
{
    // The mutex is recursive because binding the driver at the end of this method locks it again.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A bus seen for the first time starts at 2. The number is used up even when the rest of this
    // method fails.
    uint8_t& next = next_devnum_.try_emplace(where.bus, uint8_t(2)).first->second;
    const uint8_t devnum = next;
    // Device numbers go round 2..127; 1 is the root hub.
    next = next >= 127 ? 2 : uint8_t(next + 1);

    std::unique_ptr<EmulatedCamera> plugged(new EmulatedCamera(camera, where, devnum));
    EmulatedCamera* cam = plugged.get();
    const QString bus_name = QString::number(where.bus);
    QString path = QStringLiteral("%1/usb%2").arg(QLatin1String(kHostController), bus_name);
    QString prefix = bus_name + QLatin1Char('-');
    const QStringList ports = where.ports.split(QLatin1Char('.'));
    // Each port adds one directory level. On bus 1 with ports "1.2" the prefix grows from "1-1" to
    // "1-1.2", and the path ends in usb1/1-1/1-1.2, so the hub shows up as a parent directory.
    for (int i = 0; i < ports.size(); ++i) {
        prefix += (i == 0 ? QString() : QStringLiteral(".")) + ports.at(i);
        path += QLatin1Char('/') + prefix;
    }
    cam->name_ = prefix;
    cam->sys_path_ = path;
    cam->usbfs_path_ = QStringLiteral("/dev/bus/usb/%1/%2")
                           .arg(where.bus, 3, 10, QLatin1Char('0'))
                           .arg(devnum, 3, 10, QLatin1Char('0'));

    KernelDriverHooks hooks;
    // The query reads the atomic flag and takes no lock, while the change goes through bindDriver
    // and waits for the bus mutex. Both capture the raw pointer, which stays valid for a plugged
    // camera because cameras_ keeps it until the bus is destroyed.
    hooks.bound = [cam](int) { return cam->driver_bound_.load(); };
    hooks.change = [this, cam](int, bool bind) { return bindDriver(cam, bind); };
    cam->usbfs_ = std::make_shared<UsbfsNode>(camera, devnum, std::move(hooks));
    UMockdevIoctlBase* handler = IoctlBridge::create(cam->usbfs_);
    GError* error = nullptr;
    const QByteArray node = cam->usbfs_path_.toUtf8();
    // The handler is attached before the record is added, because adding sends the uevent and a
    // monitor may open the node straight away.
    const bool attached
        = umockdev_testbed_attach_ioctl(testbed_, node.constData(), handler, &error);
    g_object_unref(handler);
    if (!attached) {
        qWarning() << "usbfs handler not attached:" << (error ? error->message : "?");
        if (error != nullptr) {
            g_error_free(error);
        }
        return nullptr;
    }

    const SimCameraConfig config = camera->config();
    const SimUsbDescriptors descriptors(config);
    // The kernel gives each bus 128 minors: bus 1 device 2 gets 1, and bus 2 device 5 gets 128 + 4
    // = 132.
    const int minor = (where.bus - 1) * 128 + (devnum - 1);
    QString r = QStringLiteral("P: %1\n").arg(path.mid(4));
    r += QStringLiteral("N: %1\n").arg(cam->usbfs_path_.mid(5));
    r += QStringLiteral("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n");
    r += QStringLiteral("E: DEVNAME=%1\n").arg(cam->usbfs_path_);
    r += QStringLiteral("E: BUSNUM=%1\nE: DEVNUM=%2\n")
             .arg(where.bus, 3, 10, QLatin1Char('0'))
             .arg(devnum, 3, 10, QLatin1Char('0'));
    r += QStringLiteral("E: MAJOR=%1\nE: MINOR=%2\n").arg(kUsbMajor).arg(minor);
    // The PRODUCT property has no zero padding while idVendor and idProduct are padded to four
    // digits: 0x0abc is "abc" here and "0abc" there.
    r += QStringLiteral("E: PRODUCT=%1/%2/100\n")
             .arg(config.usb_id.vid, 0, 16)
             .arg(config.usb_id.pid, 0, 16);
    r += attribute(QStringLiteral("busnum"), QString::number(where.bus));
    r += attribute(QStringLiteral("devnum"), QString::number(devnum));
    r += attribute(QStringLiteral("devpath"), where.ports);
    r += attribute(QStringLiteral("speed"), QStringLiteral("480"));
    r += attribute(QStringLiteral("bConfigurationValue"), QStringLiteral("1"));
    r += attribute(QStringLiteral("bNumConfigurations"), QStringLiteral("1"));
    r += attribute(QStringLiteral("bNumInterfaces"), QStringLiteral(" 2"));
    r += attribute(QStringLiteral("idVendor"), hex4(config.usb_id.vid));
    r += attribute(QStringLiteral("idProduct"), hex4(config.usb_id.pid));
    r += attribute(QStringLiteral("bcdDevice"), QStringLiteral("0100"));
    r += attribute(QStringLiteral("bDeviceClass"), hex2(config.usb_id.dClass));
    r += attribute(QStringLiteral("bDeviceSubClass"), hex2(config.usb_id.dSubClass));
    r += attribute(QStringLiteral("bDeviceProtocol"), QStringLiteral("01"));
    r += attribute(QStringLiteral("bMaxPacketSize0"), QStringLiteral("64"));
    r += attribute(QStringLiteral("manufacturer"), config.manufacturer);
    r += attribute(QStringLiteral("product"), config.product);
    r += attribute(QStringLiteral("serial"), QString::fromLatin1(config.serial_number));
    // The one attribute the kernel writes without a newline that readers care about.
    r += QStringLiteral("A: dev=%1:%2\n").arg(kUsbMajor).arg(minor);
    // Binary attributes are written as hex digits on an H: line, so no escaping is needed.
    r += QStringLiteral("H: descriptors=%1\n")
             .arg(QString::fromLatin1(descriptors.sysfs().toHex()));
    if (!addRecord(r)) {
        return nullptr;
    }
    // The device comes before its interfaces, whose sysfs directories lie inside its own. The
    // chain stops at the first step that fails.
    if (!cam->usbfs_->makeFifo((root_ + cam->usbfs_path_).toUtf8())
        || !addRecord(interfaceRecord(path + QLatin1Char('/') + prefix + QStringLiteral(":1.0"),
                                      SimUsbDescriptors::kControlInterface, 1, 1,
                                      SimUsbDescriptors::controlInterfaceName()))
        || !addRecord(interfaceRecord(path + QLatin1Char('/') + prefix + QStringLiteral(":1.1"),
                                      SimUsbDescriptors::kStreamingInterface, 2, 0, QString()))) {
        return nullptr;
    }
    // Both steps must precede the binding. bindDriver answers ENODEV for a camera that is not
    // plugged, and allocateVideoNumber finds numbers in use by walking cameras_, so without the
    // push both video nodes would get the same number.
    cam->plugged_ = true;
    cameras_.push_back(std::move(plugged));
    if (where.kernel_driver) {
        // A failed binding does not fail the plug: the camera is still returned, with
        // driverBound() false.
        bindDriver(cam, true);
    }
    return cam;
}

// Returns the lowest number neither in use nor held by a retired node that is still referenced.
// With 0 and 1 in use and 2 retired but open, the answer is 3; once 2 has expired, its entry is
// erased and 2 is returned.
int EmulatedBus::allocateVideoNumber()
{
    for (int number = 0;; ++number) {
        bool used = false;
        for (const auto& cam : cameras_) {
            for (const EmulatedCamera::VideoNode& node : cam->video_) {
                used = used || node.number == number;
            }
        }
        const auto retired = retired_.find(number);
        if (retired != retired_.end()) {
            if (retired->second.expired()) {
                retired_.erase(retired);
            } else {
                used = true;
            }
        }
        if (!used) {
            return number;
        }
    }
}

// Adds both nodes or returns false part way, leaving what was added in video_ for bindDriver to
// remove. The caller holds the bus mutex.
bool EmulatedBus::addVideoNodes(EmulatedCamera* camera)
{
    const SimCameraConfig config = camera->camera_->config();
    const QString card
        = config.product + QStringLiteral(": ") + SimUsbDescriptors::controlInterfaceName();
    // One driver object serves both nodes, so they share its cached control data and its records.
    auto driver = std::make_shared<EmulatedUvcDriver>(
        camera->camera_, card, QStringLiteral("usb-0000:00:14.0-") + camera->placement_.ports);
    const QString interface_name = camera->name_ + QStringLiteral(":1.0");
    for (int index = 0; index < 2; ++index) {
        EmulatedCamera::VideoNode node;
        node.number = allocateVideoNumber();
        node.node = std::make_shared<V4l2Node>(driver, index);
        const QString name = QStringLiteral("video%1").arg(node.number);
        node.sys_path = camera->sys_path_ + QLatin1Char('/') + interface_name
                        + QStringLiteral("/video4linux/") + name;
        UMockdevIoctlBase* handler = IoctlBridge::create(node.node);
        const QByteArray dev = QStringLiteral("/dev/%1").arg(name).toUtf8();
        GError* error = nullptr;
        const bool attached
            = umockdev_testbed_attach_ioctl(testbed_, dev.constData(), handler, &error);
        g_object_unref(handler);
        if (!attached) {
            if (error != nullptr) {
                g_error_free(error);
            }
            return false;
        }
        QString r = QStringLiteral("P: %1\n").arg(node.sys_path.mid(4));
        // Contents keep umockdev from making the node a terminal.
        r += QStringLiteral("N: %1=00\n").arg(name);
        r += QStringLiteral("E: SUBSYSTEM=video4linux\nE: DEVNAME=/dev/%1\n").arg(name);
        r += QStringLiteral("E: MAJOR=%1\nE: MINOR=%2\n").arg(kVideoMajor).arg(node.number);
        r += attribute(QStringLiteral("index"), QString::number(index));
        r += attribute(QStringLiteral("name"), card);
        r += QStringLiteral("A: dev=%1:%2\n").arg(kVideoMajor).arg(node.number);
        // The link is resolved from the node's own directory: three levels up leads from
        // 1-1/1-1:1.0/video4linux/video0 to 1-1, and the interface name leads back down.
        r += QStringLiteral("L: device=../../../%1\n").arg(interface_name);
        {
            // The node is listed before its record is added, so that removeVideoNodes also cleans
            // up after a record that was refused.
            std::lock_guard<std::mutex> lock(camera->mutex_);
            camera->video_.append(node);
        }
        if (!addRecord(r)) {
            return false;
        }
    }
    // The driver is published only once both nodes exist. After a failed binding the camera
    // therefore keeps the previous driver and its records.
    std::lock_guard<std::mutex> lock(camera->mutex_);
    camera->driver_ = driver;
    return true;
}

void EmulatedBus::removeVideoNodes(EmulatedCamera* camera)
{
    QList<EmulatedCamera::VideoNode> nodes;
    {
        // Taking the whole list at once makes videoNodes() return empty from here on, and the
        // testbed calls below run without the camera's mutex.
        std::lock_guard<std::mutex> lock(camera->mutex_);
        nodes.swap(camera->video_);
    }
    for (const EmulatedCamera::VideoNode& node : nodes) {
        // Marked before the removal is announced, so whoever reacts to the uevent already finds
        // the node gone.
        node.node->markGone();
        removeDevice(node.sys_path);
        const QByteArray dev = QStringLiteral("/dev/video%1").arg(node.number).toUtf8();
        umockdev_testbed_detach_ioctl(testbed_, dev.constData(), nullptr);
        // Only a weak reference is kept: the number becomes free again when the last owner of the
        // node lets go.
        retired_[node.number] = node.node;
    }
}

// What binding and unbinding uvcvideo does to the device: its video nodes appear with a
// fresh driver state (nothing learnt about the controls yet), or disappear at once.
int EmulatedBus::bindDriver(EmulatedCamera* camera, bool bind)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!camera->plugged_) {
        return ENODEV;
    }
    // Results are positive errno values, 0 for success. Binding twice gives EBUSY, and unbinding
    // with no driver bound gives ENODATA.
    if (bind == camera->driver_bound_) {
        return bind ? EBUSY : ENODATA;
    }
    if (bind) {
        // Set before the nodes appear, so that a listener woken by the first video uevent already
        // sees the driver as bound. A failure rolls back both the nodes and the flag.
        camera->driver_bound_ = true;
        if (!addVideoNodes(camera)) {
            removeVideoNodes(camera);
            camera->driver_bound_ = false;
            return EIO;
        }
        return 0;
    }
    camera->driver_bound_ = false;
    removeVideoNodes(camera);
    return 0;
}

void EmulatedBus::unplug(EmulatedCamera* camera)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Null and repeated calls do nothing, which lets unplugAll run over cameras that have already
    // left.
    if (camera == nullptr || !camera->plugged_) {
        return;
    }
    // Cleared first, so that any later attempt to bind the driver ends in ENODEV. The camera
    // object itself stays in cameras_ and its records can still be read.
    camera->plugged_ = false;
    camera->usbfs_->unplug();
    camera->driver_bound_ = false;
    removeVideoNodes(camera);
    removeDevice(camera->sys_path_ + QLatin1Char('/') + camera->name_ + QStringLiteral(":1.1"));
    removeDevice(camera->sys_path_ + QLatin1Char('/') + camera->name_ + QStringLiteral(":1.0"));
    removeDevice(camera->sys_path_);
    const QByteArray node = camera->usbfs_path_.toUtf8();
    umockdev_testbed_detach_ioctl(testbed_, node.constData(), nullptr);
}

void EmulatedBus::unplugAll()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Unplugging does not alter cameras_, so iterating over it here is valid.
    for (const auto& camera : cameras_) {
        unplug(camera.get());
    }
}

} // namespace kalo::pc
