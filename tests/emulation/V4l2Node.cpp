/*
 * Answers the ioctls that reach an emulated video node. Each handler copies the argument structure
 * out of the client's memory, puts the question to the shared EmulatedUvcDriver where one is
 * needed, and copies the answer back. handleIoctl picks the handler by request code and is the one
 * place that completes the client; the handlers just return 0 or a positive errno. Each of them
 * checks how much memory was resolved before touching it, and a short result ends in EFAULT.
 */
#include "V4l2Node.h"

#include "IoctlMemory.h"

#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kalo::pc {

namespace {

constexpr uint32_t kCaptureCaps
    = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr uint32_t kMetaCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

// Clearing the field first and copying at most size - 1 bytes keeps it terminated: a 40-byte name
// in the 32-byte card field leaves 31 bytes and a zero. size must be at least 1, because size - 1
// would wrap at 0.
void copyText(uint8_t* field, size_t size, const QByteArray& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.constData(), std::min<size_t>(size - 1, size_t(text.size())));
}

} // namespace

V4l2Node::V4l2Node(std::shared_ptr<EmulatedUvcDriver> driver, int index)
    : driver_(std::move(driver))
    , index_(index)
{
}

// The order of the tests carries the rules. The gone flag comes first so that it overrides every
// request, and VIDIOC_QUERYCAP comes before the index test so that the metadata node can answer it
// too. A request that matches no branch keeps the initial ENOTTY.
void V4l2Node::handleIoctl(UMockdevIoctlClient* client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    int error = ENOTTY;
    if (gone_) {
        error = ENODEV;
    } else if (request == VIDIOC_QUERYCAP) {
        error = queryCapabilities(client);
    } else if (index_ != 0) {
        error = ENOTTY;
    } else if (request == UVCIOC_CTRL_QUERY) {
        error = extensionUnitQuery(client);
    } else if (request == VIDIOC_QUERYCTRL || request == VIDIOC_G_CTRL
               || request == VIDIOC_S_CTRL) {
        error = control(client, request);
    } else if (request == VIDIOC_QUERY_EXT_CTRL) {
        error = extendedQuery(client);
    } else if (request == VIDIOC_G_EXT_CTRLS || request == VIDIOC_S_EXT_CTRLS) {
        error = extendedControls(client, request);
    }
    // The client sees the usual ioctl convention: 0 on success, otherwise -1 with the handler's
    // value as errno.
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

int V4l2Node::queryCapabilities(UMockdevIoctlClient* client)
{
    IoctlMemory mem
        = IoctlMemory::resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(v4l2_capability));
    if (mem.size() < sizeof(v4l2_capability)) {
        return EFAULT;
    }
    v4l2_capability caps{};
    copyText(caps.driver, sizeof(caps.driver), QByteArrayLiteral("uvcvideo"));
    copyText(caps.card, sizeof(caps.card), driver_->card().toUtf8());
    copyText(caps.bus_info, sizeof(caps.bus_info), driver_->busInfo().toUtf8());
    // The kernel's version layout, major in bits 16 and up and minor in bits 8 to 15: 0x060100
    // reads as 6.1.0.
    caps.version = (6U << 16) | (1U << 8);
    caps.device_caps = index_ == 0 ? kCaptureCaps : kMetaCaps;
    // capabilities describes the whole device, so both nodes report the union here, while
    // device_caps above is for this node alone. V4L2_CAP_DEVICE_CAPS tells the client that
    // device_caps is filled in.
    caps.capabilities = kCaptureCaps | kMetaCaps | V4L2_CAP_DEVICE_CAPS;
    std::memcpy(mem.bytes(), &caps, sizeof(caps));
    return 0;
}

int V4l2Node::extensionUnitQuery(UMockdevIoctlClient* client)
{
    IoctlMemory mem = IoctlMemory::resolve(umockdev_ioctl_client_get_arg(client), 0,
                                           sizeof(uvc_xu_control_query));
    if (mem.size() < sizeof(uvc_xu_control_query)) {
        return EFAULT;
    }
    uvc_xu_control_query query{};
    std::memcpy(&query, mem.bytes(), sizeof(query));
    // The size is the caller's word, at most 64 KiB: that much is copied over, no more.
    IoctlMemory data;
    if (query.size > 0) {
        data = IoctlMemory::resolve(mem.get(), offsetof(uvc_xu_control_query, data), query.size);
    }
    // A buffer that resolved shorter than query.size goes down as null, so the driver never gets a
    // pointer with fewer bytes behind it than the size says. Otherwise it works on the resolved
    // memory itself, and nothing is copied back here.
    return driver_->xuQuery(query.unit, query.selector, query.query, query.size,
                            data.size() >= query.size ? data.bytes() : nullptr);
}

int V4l2Node::control(UMockdevIoctlClient* client, unsigned long request)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (request == VIDIOC_QUERYCTRL) {
        IoctlMemory mem = IoctlMemory::resolve(arg, 0, sizeof(v4l2_queryctrl));
        if (mem.size() < sizeof(v4l2_queryctrl)) {
            return EFAULT;
        }
        v4l2_queryctrl query{};
        std::memcpy(&query, mem.bytes(), sizeof(query));
        const int error = driver_->queryControl(query);
        // Written back on success only, so a refused query leaves the client's structure as it
        // was.
        if (error == 0) {
            std::memcpy(mem.bytes(), &query, sizeof(query));
        }
        return error;
    }
    IoctlMemory mem = IoctlMemory::resolve(arg, 0, sizeof(v4l2_control));
    if (mem.size() < sizeof(v4l2_control)) {
        return EFAULT;
    }
    v4l2_control value{};
    std::memcpy(&value, mem.bytes(), sizeof(value));
    const int error = request == VIDIOC_G_CTRL ? driver_->getControl(value.id, value.value)
                                               : driver_->setControl(value.id, value.value);
    if (error == 0) {
        std::memcpy(mem.bytes(), &value, sizeof(value));
    }
    return error;
}

// What tools such as v4l2-ctl ask first: the same controls in the extended form.
int V4l2Node::extendedQuery(UMockdevIoctlClient* client)
{
    IoctlMemory mem = IoctlMemory::resolve(umockdev_ioctl_client_get_arg(client), 0,
                                           sizeof(v4l2_query_ext_ctrl));
    if (mem.size() < sizeof(v4l2_query_ext_ctrl)) {
        return EFAULT;
    }
    v4l2_query_ext_ctrl extended{};
    std::memcpy(&extended, mem.bytes(), sizeof(extended));
    v4l2_queryctrl query{};
    query.id = extended.id;
    // The id goes down as the client gave it, flag bits for walking the controls included. The
    // answer below takes its id from query, not from the request, so it names the control the
    // driver reported.
    if (const int error = driver_->queryControl(query); error != 0) {
        return error;
    }
    // Starting again from zero drops whatever the client had in the other fields, reserved ones
    // included.
    extended = v4l2_query_ext_ctrl{};
    extended.id = query.id;
    extended.type = query.type;
    std::memcpy(extended.name, query.name, sizeof(query.name));
    extended.minimum = query.minimum;
    extended.maximum = query.maximum;
    extended.step = static_cast<uint64_t>(query.step);
    extended.default_value = query.default_value;
    extended.flags = query.flags;
    // Each control is described as one plain 32-bit value, which matches the int32_t that
    // extendedControls passes to the driver.
    extended.elem_size = sizeof(int32_t);
    extended.elems = 1;
    std::memcpy(mem.bytes(), &extended, sizeof(extended));
    return 0;
}

int V4l2Node::extendedControls(UMockdevIoctlClient* client, unsigned long request)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    IoctlMemory mem = IoctlMemory::resolve(arg, 0, sizeof(v4l2_ext_controls));
    if (mem.size() < sizeof(v4l2_ext_controls)) {
        return EFAULT;
    }
    v4l2_ext_controls controls{};
    std::memcpy(&controls, mem.bytes(), sizeof(controls));
    // The driver refuses arrays beyond its own limit; the count is the caller's word.
    constexpr uint32_t kMaxControls = 64;
    // An empty list succeeds without its pointer being looked at. 64 entries pass and 65 give
    // EINVAL, which also bounds the byte count computed next.
    if (controls.count == 0 || controls.count > kMaxControls) {
        return controls.count == 0 ? 0 : EINVAL;
    }
    const size_t bytes = controls.count * sizeof(v4l2_ext_control);
    IoctlMemory list
        = IoctlMemory::resolve(mem.get(), offsetof(v4l2_ext_controls, controls), bytes);
    if (list.size() < bytes) {
        return EFAULT;
    }
    for (uint32_t i = 0; i < controls.count; ++i) {
        // The array is packed and the client's memory need not be aligned: copied, not cast.
        v4l2_ext_control entry{};
        uint8_t* at = list.bytes() + i * sizeof(v4l2_ext_control);
        std::memcpy(&entry, at, sizeof(entry));
        int32_t value = entry.value;
        const int error = request == VIDIOC_G_EXT_CTRLS ? driver_->getControl(entry.id, value)
                                                        : driver_->setControl(entry.id, value);
        if (error != 0) {
            // Entries are handled one by one, with no rollback. If the third of five fails,
            // error_idx is 2, the first two stay set or read, and the last two are not tried.
            controls.error_idx = i;
            std::memcpy(mem.bytes(), &controls, sizeof(controls));
            return error;
        }
        entry.value = value;
        std::memcpy(at, &entry, sizeof(entry));
    }
    return 0;
}

} // namespace kalo::pc
