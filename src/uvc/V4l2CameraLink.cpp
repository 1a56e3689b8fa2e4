/*
 * Reaches a camera through its Video4Linux node: opening finds the node for a USB id, checks it
 * and reads the extension unit's id from the descriptors, after which controls are read and
 * written by ioctl. Opening and closing take lock_ for writing while control calls take it for
 * reading, so calls can overlap but the descriptor cannot be closed under one. Control lengths are
 * cached behind a mutex of their own, taken after lock_. Failures come back as codes translated
 * from errno.
 */
#include "uvc/V4l2CameraLink.h"

#include "uvc/UvcDescriptors.h"
#include "uvc/UvcLog.h"
#include "uvc/V4l2Nodes.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace kalo::pc {

namespace {

// A signal can interrupt a control query while the camera is being asked; a few more tries
// cover that, a signal storm still ends.
constexpr int kInterruptedRetries = 8;
// Device plus configuration descriptors of a camera are a few kilobytes.
constexpr qint64 kMaxDescriptorBytes = 64 * 1024;

// The numbers agree with libuvc's own error values, and being negative they stay distinct from the
// byte counts and info bits that successful calls return.
constexpr int kErrorIo = -1;
constexpr int kErrorInvalidParam = -2;
constexpr int kErrorAccess = -3;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorNotFound = -5;
constexpr int kErrorBusy = -6;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOther = -99;

int clampToRange(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace

V4l2CameraLink::V4l2CameraLink(QString sysfs_root, QString dev_root)
    : sysfs_root_(std::move(sysfs_root))
    , dev_root_(std::move(dev_root))
{
}

V4l2CameraLink::~V4l2CameraLink()
{
    // Takes the write lock, so it waits for a control call still in progress.
    close();
}

// Several errno values share one code, so the original cannot be recovered from the result.
// Anything unlisted becomes kErrorOther, including an EINTR that outlasted the retries.
int V4l2CameraLink::codeFromErrno(int err)
{
    switch (err) {
    case EPIPE:
        return kStalled;
    case ENODEV:
    case ENXIO:
        return kErrorNoDevice;
    case ETIMEDOUT:
        return kErrorTimeout;
    case EACCES:
    case EPERM:
        return kErrorAccess;
    case EBUSY:
        return kErrorBusy;
    case ENOENT:
        return kErrorNotFound;
    case EINVAL:
    case ENOBUFS:
    case EBADRQC:
    case ERANGE:
        return kErrorInvalidParam;
    case EIO:
        return kErrorIo;
    default:
        return kErrorOther;
    }
}

QString V4l2CameraLink::describeCode(int code)
{
    switch (code) {
    case kErrorIo:
        return QStringLiteral("Input/output error");
    case kErrorInvalidParam:
        return QStringLiteral("Invalid parameter (the driver refused the request)");
    case kErrorAccess:
        return QStringLiteral("Access denied (insufficient permissions)");
    case kErrorNoDevice:
        return QStringLiteral("No such device (it may have been disconnected)");
    case kErrorNotFound:
        return QStringLiteral("Not found (no such unit or control)");
    case kErrorBusy:
        return QStringLiteral("Resource busy");
    case kErrorTimeout:
        return QStringLiteral("Operation timed out");
    case kStalled:
        return QStringLiteral("Pipe error (the camera refused the request)");
    case kNotSupported:
        return QStringLiteral("Operation not supported by the camera");
    default:
        // Transfers return the number of bytes moved, so a positive result such as 8 also reads as
        // success.
        return code >= 0 ? QStringLiteral("Success") : QStringLiteral("Other error");
    }
}

QString V4l2CameraLink::errorText(int code) const
{
    return describeCode(code);
}

// Needs no open camera and no lock, as it only walks sysfs. The caller's list is replaced, not
// extended, and finding no camera gives an empty list with result 0.
int V4l2CameraLink::deviceList(QList<QUsbDevice::Id>& ids)
{
    QList<QUsbDevice::Id> found;
    const QList<V4l2Nodes::Node> nodes = V4l2Nodes(sysfs_root_).listNodes();
    for (const V4l2Nodes::Node& node : nodes) {
        found.append(node.id);
    }
    ids = found;
    return 0;
}

int V4l2CameraLink::open(const QUsbDevice::Id& id)
{
    QWriteLocker lock(&lock_);
    // An open link stays on its node: a second call succeeds without looking at the id, so close()
    // must come first to switch cameras.
    if (fd_ >= 0) {
        return 0;
    }
    const auto node = V4l2Nodes(sysfs_root_).findNode(id);
    if (!node) {
        return kErrorNoDevice;
    }
    const QString path = dev_root_ + QLatin1Char('/') + node->name;
    const QByteArray native_path = QFile::encodeName(path);
    int fd = -1;
    for (int attempt = 0; attempt < kInterruptedRetries && fd < 0; ++attempt) {
        fd = ::open(native_path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // Only an interrupted open is tried again; any other error ends the loop with errno intact
        // for the code below.
        if (fd < 0 && errno != EINTR) {
            break;
        }
    }
    if (fd < 0) {
        // Saved first, because logging may overwrite errno.
        const int err = errno;
        qCWarning(lcUvc) << "cannot open" << path << ":" << std::strerror(err);
        return codeFromErrno(err);
    }
    // Set before the check because ioctlRetrying works on fd_; if the check fails it goes back to
    // -1, so the link counts as closed.
    fd_ = fd;
    v4l2_capability caps{};
    if (const int res = ioctlRetrying(VIDIOC_QUERYCAP, &caps); res < 0) {
        qCWarning(lcUvc) << path << "is not a Video4Linux node:" << describeCode(res);
        ::close(fd_);
        fd_ = -1;
        return res;
    }
    // The unit ids are in the camera's own descriptors; every camera model numbers them freely.
    const QByteArray descriptors = V4l2Nodes::readBounded(
        node->usb_dir + QStringLiteral("/descriptors"), kMaxDescriptorBytes);
    const UvcDescriptors::Units units
        = UvcDescriptors::parse(reinterpret_cast<const uint8_t*>(descriptors.constData()),
                                static_cast<size_t>(descriptors.size()));
    // Not fatal: zoom and power line frequency do not use the extension unit. Only
    // probeExtensionUnit depends on the stored id, and it then answers kErrorNotFound.
    if (units.extension_unit < 0) {
        qCWarning(lcUvc) << "no extension unit in the descriptors of" << path;
    }
    extension_unit_ = units.extension_unit;
    node_path_ = path;
    QMutexLocker lengths_lock(&lengths_mutex_);
    // Lengths learned from an earlier camera may not hold for this one.
    lengths_.clear();
    return 0;
}

bool V4l2CameraLink::isOpen() const
{
    QReadLocker lock(&lock_);
    return fd_ >= 0;
}

void V4l2CameraLink::close()
{
    QWriteLocker lock(&lock_);
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    node_path_.clear();
    extension_unit_ = -1;
}

QString V4l2CameraLink::nodePath() const
{
    QReadLocker lock(&lock_);
    return node_path_;
}

int V4l2CameraLink::extensionUnitId()
{
    QReadLocker lock(&lock_);
    return extension_unit_;
}

// The caller must hold lock_, for reading or writing; it is not taken here because open() calls
// this with the write lock already held. The check on fd_ gives callers without one of their own
// kErrorNoDevice on a closed link.
int V4l2CameraLink::ioctlRetrying(unsigned long request, void* arg) const
{
    if (fd_ < 0) {
        return kErrorNoDevice;
    }
    for (int attempt = 0; attempt < kInterruptedRetries; ++attempt) {
        if (::ioctl(fd_, request, arg) >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            break;
        }
    }
    return codeFromErrno(errno);
}

int V4l2CameraLink::query(uint8_t unit, uint8_t selector, uint8_t request, uint16_t size,
                          uint8_t* data) const
{
    uvc_xu_control_query xu{};
    xu.unit = unit;
    xu.selector = selector;
    xu.query = request;
    xu.size = size;
    xu.data = data;
    return ioctlRetrying(UVCIOC_CTRL_QUERY, &xu);
}

// Gives the control's size in bytes, always above zero, or an error code. The caller holds lock_.
// Only usable lengths are cached, so a failed query is repeated on the next call.
int V4l2CameraLink::controlLength(uint8_t unit, uint8_t selector)
{
    // Unit 3 with selector 2 gives key 0x0302, so no two pairs collide.
    const auto key = static_cast<uint16_t>((unit << 8) | selector);
    {
        // Released before the camera is asked, so a slow query does not hold up other threads'
        // cached lookups. Two threads may then both ask for the same length, which only costs a
        // second query.
        QMutexLocker lengths_lock(&lengths_mutex_);
        if (const auto it = lengths_.find(key); it != lengths_.end()) {
            return it->second;
        }
    }
    uint8_t answer[2] = {};
    if (const int res = query(unit, selector, UVC_GET_LEN, sizeof(answer), answer); res < 0) {
        return res;
    }
    // The length arrives low byte first: 0x3C 0x00 is 60.
    const int length = answer[0] | (answer[1] << 8);
    if (length == 0 || length > kMaxControlLength) {
        qCWarning(lcUvc) << "extension unit" << unit << "selector" << selector
                         << "reports an unusable length" << length;
        return kErrorInvalidParam;
    }
    QMutexLocker lengths_lock(&lengths_mutex_);
    lengths_[key] = length;
    return length;
}

int V4l2CameraLink::probeExtensionUnit(uint8_t selector)
{
    QReadLocker lock(&lock_);
    if (extension_unit_ < 0) {
        // The unit id is -1 both on a closed link and on a camera without an extension unit; fd_
        // tells the two apart.
        return fd_ < 0 ? kErrorNoDevice : kErrorNotFound;
    }
    const auto unit = static_cast<uint8_t>(extension_unit_);
    uint8_t info = 0;
    if (const int res = query(unit, selector, UVC_GET_INFO, 1, &info); res < 0) {
        return res;
    }
    // A control that reports info but no usable length counts as failed, since xuSetCur and xuGet
    // could not use it. Success also leaves the length cached for them.
    if (const int length = controlLength(unit, selector); length < 0) {
        return length;
    }
    return info;
}

int V4l2CameraLink::xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len)
{
    QReadLocker lock(&lock_);
    if (fd_ < 0) {
        return kErrorNoDevice;
    }
    if (data == nullptr || len <= 0) {
        return kErrorInvalidParam;
    }
    const int length = controlLength(unit, selector);
    if (length < 0) {
        return length;
    }
    // Refused rather than cut short, so the camera never receives part of a command.
    if (len > length) {
        return kErrorInvalidParam;
    }
    // The driver accepts only transfers of the control's exact length, so shorter data is filled
    // up with zeros: 8 bytes for a 60-byte control are followed by 52 zeros. The result is still
    // 8, the caller's own count.
    std::vector<uint8_t> padded(static_cast<size_t>(length), 0);
    std::memcpy(padded.data(), data, static_cast<size_t>(len));
    const int res
        = query(unit, selector, UVC_SET_CUR, static_cast<uint16_t>(length), padded.data());
    return res < 0 ? res : len;
}

int V4l2CameraLink::xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req)
{
    QReadLocker lock(&lock_);
    if (fd_ < 0) {
        return kErrorNoDevice;
    }
    if (data == nullptr || len <= 0 || (req != GET_CUR && req != GET_RES)) {
        return kErrorInvalidParam;
    }
    const int length = controlLength(unit, selector);
    if (length < 0) {
        return length;
    }
    // The whole control is read into a buffer of its own, since the caller's may be smaller. With
    // room for 16 bytes and a 60-byte control, the first 16 are copied and 16 is returned; with
    // room for 100, 60 are.
    std::vector<uint8_t> answer(static_cast<size_t>(length), 0);
    if (const int res = query(unit, selector, req, static_cast<uint16_t>(length), answer.data());
        res < 0) {
        return res;
    }
    const int moved = std::min(len, length);
    std::memcpy(data, answer.data(), static_cast<size_t>(moved));
    return moved;
}

int V4l2CameraLink::getControl(uint32_t id, int32_t& value) const
{
    v4l2_control control{};
    control.id = id;
    const int res = ioctlRetrying(VIDIOC_G_CTRL, &control);
    // On failure the caller's value stays as it was.
    if (res == 0) {
        value = control.value;
    }
    return res;
}

int V4l2CameraLink::setControl(uint32_t id, int32_t value) const
{
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return ioctlRetrying(VIDIOC_S_CTRL, &control);
}

int V4l2CameraLink::controlRange(uint32_t id, int32_t& minimum, int32_t& maximum) const
{
    v4l2_queryctrl range{};
    range.id = id;
    if (const int res = ioctlRetrying(VIDIOC_QUERYCTRL, &range); res < 0) {
        return res;
    }
    // The driver can know a control and still mark it disabled, so a successful query is not
    // enough. The limits are left untouched in that case.
    if ((range.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        return kNotSupported;
    }
    minimum = range.minimum;
    maximum = range.maximum;
    return 0;
}

int V4l2CameraLink::zoomAbsoluteGet(uint16_t& value, Request req)
{
    QReadLocker lock(&lock_);
    int32_t answer = 0;
    // Stands for any request other than the current, minimum or maximum value.
    int res = kErrorInvalidParam;
    if (req == GET_CUR) {
        res = getControl(V4L2_CID_ZOOM_ABSOLUTE, answer);
    } else if (req == GET_MIN || req == GET_MAX) {
        int32_t minimum = 0;
        int32_t maximum = 0;
        res = controlRange(V4L2_CID_ZOOM_ABSOLUTE, minimum, maximum);
        answer = req == GET_MIN ? minimum : maximum;
    }
    if (res == 0) {
        // The driver's value is a signed 32-bit number. Clamping keeps it from wrapping in the
        // cast: 70000 becomes 65535, where a bare cast would give 4464, and -5 becomes 0.
        value = static_cast<uint16_t>(clampToRange(answer, 0, 0xFFFF));
    }
    return res;
}

int V4l2CameraLink::zoomAbsoluteSet(uint16_t value)
{
    QReadLocker lock(&lock_);
    return setControl(V4L2_CID_ZOOM_ABSOLUTE, value);
}

int V4l2CameraLink::powerLineFrequencyGet(uint8_t& value)
{
    QReadLocker lock(&lock_);
    int32_t answer = 0;
    const int res = getControl(V4L2_CID_POWER_LINE_FREQUENCY, answer);
    if (res == 0) {
        // Clamped for the same reason, here to one byte: 256 becomes 255 instead of wrapping to 0.
        value = static_cast<uint8_t>(clampToRange(answer, 0, 0xFF));
    }
    return res;
}

int V4l2CameraLink::powerLineFrequencySet(uint8_t value)
{
    QReadLocker lock(&lock_);
    return setControl(V4L2_CID_POWER_LINE_FREQUENCY, value);
}

} // namespace kalo::pc
