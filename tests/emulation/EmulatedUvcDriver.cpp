/*
 * Stands in for the kernel's uvcvideo driver between the video nodes and the simulated camera.
 * Extension unit queries are checked against length and capability data learnt from the camera,
 * and the two standard controls, zoom and power line frequency, are translated into camera calls.
 * Results are positive errno values, with 0 for success, and each call is recorded even when it
 * fails. One mutex is held for a whole call, including the camera request, so the records follow
 * the order in which requests were made.
 */
#include "EmulatedUvcDriver.h"

#include "sim/camera/SimUsbDescriptors.h"

#include <QtEndian>

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kalo::pc {

namespace {

// Upper limit for each record list. Past it the oldest entry is dropped, so long runs keep the
// latest traffic.
constexpr int kMaxRecords = 100000;
// Bits of the GET_INFO answer: the control can be read, the control can be written.
constexpr uint8_t kInfoGet = 0x01;
constexpr uint8_t kInfoSet = 0x02;
constexpr uint8_t kGetDef = 0x87;

// What usb_control_msg() gives the driver for the camera's failures, and what the driver
// passes on: a stall (or a short answer) is EPIPE, the camera having no request-error-code
// control to say more.
int driverError(int sim_result)
{
    switch (sim_result) {
    case SIM_ERROR_PIPE:
        return EPIPE;
    case SIM_ERROR_TIMEOUT:
        return ETIMEDOUT;
    case SIM_ERROR_NO_DEVICE:
        return ENODEV;
    default:
        return EIO;
    }
}

// Turns a byte count into an errno. With 8 bytes expected, 8 gives 0, 5 gives EPIPE as a short
// answer, and a negative result goes through driverError.
int transferError(int result, int expected)
{
    if (result == expected) {
        return 0;
    }
    return result < 0 ? driverError(result) : EPIPE;
}

} // namespace

EmulatedUvcDriver::EmulatedUvcDriver(std::shared_ptr<SimCamera> camera, QString card,
                                     QString bus_info)
    : camera_(std::move(camera))
    , card_(std::move(card))
    , bus_info_(std::move(bus_info))
    , xu_(camera_->config().extension_unit_id)
    , has_xu_(!camera_->config().faults.no_extension_unit)
{
}

// Asks the camera for a control's length and capabilities. Nothing is written to control unless
// both requests succeed, and any failure is reported as ENOENT.
int EmulatedUvcDriver::initControl(uint8_t unit, uint8_t selector, XuControl& control)
{
    uint8_t length[2] = {};
    if (camera_->xuGet(unit, selector, length, 2, SimCamera::kGetLen) != 2) {
        return ENOENT;
    }
    uint8_t info = 0;
    if (camera_->xuGet(unit, selector, &info, 1, SimCamera::kGetInfo) != 1) {
        return ENOENT;
    }
    // The length arrives little-endian: bytes 1A 00 mean 26.
    control.length = qFromLittleEndian<uint16_t>(length);
    control.info = info;
    return 0;
}

// Decides whether a query may reach the camera. The checks run in a fixed order that settles which
// error wins: unknown unit or selector (ENOENT), unknown query (EINVAL), wrong size (ENOBUFS),
// then missing capability (EBADRQC). The caller must hold mutex_.
int EmulatedUvcDriver::checkXuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size)
{
    if (!has_xu_ || unit != xu_ || selector < 1 || selector > SimUsbDescriptors::kXuControls) {
        return ENOENT;
    }
    // The first query of a selector costs two extra camera requests, and later ones use the stored
    // answer for as long as this driver object lives. A failed lookup is not stored, so the next
    // query asks again.
    auto it = controls_.find(selector);
    if (it == controls_.end()) {
        XuControl control;
        if (initControl(unit, selector, control) != 0) {
            return ENOENT;
        }
        it = controls_.emplace(selector, control).first;
    }
    const XuControl& control = it->second;
    uint16_t expected = control.length;
    uint8_t needs = 0;
    switch (query) {
    case UVC_SET_CUR:
        needs = kInfoSet;
        break;
    case UVC_GET_CUR:
        needs = kInfoGet;
        break;
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_RES:
    case kGetDef:
        break;
    case UVC_GET_LEN:
        expected = 2;
        break;
    case UVC_GET_INFO:
        expected = 1;
        break;
    default:
        return EINVAL;
    }
    // Size comes before capability: a SET_CUR of the wrong size on a read-only control reports
    // ENOBUFS, not EBADRQC.
    if (size != expected) {
        return ENOBUFS;
    }
    if (needs != 0 && (control.info & needs) == 0) {
        return EBADRQC;
    }
    return 0;
}

int EmulatedUvcDriver::xuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size,
                               uint8_t* data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    V4l2XuRecord entry;
    entry.query = query;
    entry.unit = unit;
    entry.selector = selector;
    entry.size = size;
    int error = checkXuQuery(unit, selector, query, size);
    // The null check comes after the others, so a null buffer with a wrong size still reports
    // ENOBUFS.
    if (error == 0 && data == nullptr) {
        error = EFAULT;
    }
    if (error == 0) {
        if (query == UVC_SET_CUR) {
            // Outgoing data is recorded before it is sent and so is kept even if the camera
            // refuses it. Data read is recorded only after a complete answer, leaving the entry
            // empty otherwise.
            entry.data = QByteArray(reinterpret_cast<const char*>(data), size);
            error = transferError(camera_->xuSetCur(unit, selector, data, size), size);
        } else {
            error = transferError(camera_->xuGet(unit, selector, data, size, query), size);
            if (error == 0) {
                entry.data = QByteArray(reinterpret_cast<const char*>(data), size);
            }
        }
    }
    entry.error = error;
    if (xu_record_.size() >= kMaxRecords) {
        xu_record_.removeFirst();
    }
    xu_record_.append(entry);
    return error;
}

// The camera answers GET_MIN and GET_MAX of its zoom, and nothing else about the range, so
// the step is 1 and the default the minimum. The driver asks once and keeps the answer.
int EmulatedUvcDriver::zoomRange(int32_t& minimum, int32_t& maximum)
{
    // Both limits are read into locals first. If GET_MAX fails after GET_MIN succeeded, nothing is
    // cached and the next call starts over.
    if (!zoom_cached_) {
        uint16_t low = 0;
        uint16_t high = 0;
        if (const int res = camera_->zoomAbsoluteGet(low, CameraLink::GET_MIN); res != 0) {
            return driverError(res);
        }
        if (const int res = camera_->zoomAbsoluteGet(high, CameraLink::GET_MAX); res != 0) {
            return driverError(res);
        }
        zoom_min_ = low;
        zoom_max_ = high;
        zoom_cached_ = true;
    }
    minimum = zoom_min_;
    maximum = zoom_max_;
    return 0;
}

// Locks nothing itself: callers already hold mutex_.
void EmulatedUvcDriver::recordControl(unsigned long request, uint32_t id, int32_t value, int error)
{
    if (control_record_.size() >= kMaxRecords) {
        control_record_.removeFirst();
    }
    control_record_.append({request, id, value, error});
}

int EmulatedUvcDriver::queryControl(v4l2_queryctrl& control)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t id = control.id;
    // Control panels walk the controls by asking for the one after an id, in id order.
    if ((id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0) {
        // The list is in ascending id order, so the first match is the next control. Starting from
        // 0 gives power line frequency, then zoom; after zoom the id stays 0 and falls through to
        // EINVAL, which ends the walk.
        const uint32_t after = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        id = 0;
        for (const uint32_t known :
             {uint32_t(V4L2_CID_POWER_LINE_FREQUENCY), uint32_t(V4L2_CID_ZOOM_ABSOLUTE)}) {
            if (known > after && id == 0) {
                id = known;
            }
        }
    }
    int error = 0;
    // Clears every field the caller passed in, so the id is put back right after. The zeroed last
    // byte also terminates the names, as strncpy copies at most one byte less than the array
    // holds.
    std::memset(&control, 0, sizeof(control));
    control.id = id;
    if (id == V4L2_CID_ZOOM_ABSOLUTE) {
        int32_t minimum = 0;
        int32_t maximum = 0;
        error = zoomRange(minimum, maximum);
        control.type = V4L2_CTRL_TYPE_INTEGER;
        std::strncpy(reinterpret_cast<char*>(control.name), "Zoom, Absolute",
                     sizeof(control.name) - 1);
        control.minimum = minimum;
        control.maximum = maximum;
        control.step = 1;
        control.default_value = minimum;
    } else if (id == V4L2_CID_POWER_LINE_FREQUENCY) {
        control.type = V4L2_CTRL_TYPE_MENU;
        std::strncpy(reinterpret_cast<char*>(control.name), "Power Line Frequency",
                     sizeof(control.name) - 1);
        control.minimum = V4L2_CID_POWER_LINE_FREQUENCY_DISABLED;
        control.maximum = V4L2_CID_POWER_LINE_FREQUENCY_60HZ;
        control.step = 1;
        control.default_value = V4L2_CID_POWER_LINE_FREQUENCY_50HZ;
    } else {
        error = EINVAL;
    }
    recordControl(VIDIOC_QUERYCTRL, id, 0, error);
    return error;
}

int EmulatedUvcDriver::getControl(uint32_t id, int32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids other than the two known ones keep this error, never reach the camera and are still
    // recorded.
    int error = EINVAL;
    if (id == V4L2_CID_ZOOM_ABSOLUTE) {
        uint16_t zoom = 0;
        const int res = camera_->zoomAbsoluteGet(zoom, CameraLink::GET_CUR);
        error = res == 0 ? 0 : driverError(res);
        value = zoom;
    } else if (id == V4L2_CID_POWER_LINE_FREQUENCY) {
        uint8_t frequency = 0;
        const int res = camera_->powerLineFrequencyGet(frequency);
        error = res == 0 ? 0 : driverError(res);
        value = frequency;
    }
    recordControl(VIDIOC_G_CTRL, id, value, error);
    return error;
}

// Integer controls are clamped into their range, menu entries outside it refused, as the
// driver does before anything reaches the camera.
int EmulatedUvcDriver::setControl(uint32_t id, int32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int error = EINVAL;
    if (id == V4L2_CID_ZOOM_ABSOLUTE) {
        int32_t minimum = 0;
        int32_t maximum = 0;
        error = zoomRange(minimum, maximum);
        if (error == 0) {
            // With a range of 100 to 400, a request for 450 becomes 400. The value is passed by
            // reference, so the caller and the record see what was applied. Both limits come from
            // 16-bit values, so the cast below loses nothing.
            value = std::clamp(value, minimum, maximum);
            const int res = camera_->zoomAbsoluteSet(static_cast<uint16_t>(value));
            error = res == 0 ? 0 : driverError(res);
        }
    } else if (id == V4L2_CID_POWER_LINE_FREQUENCY) {
        if (value < V4L2_CID_POWER_LINE_FREQUENCY_DISABLED
            || value > V4L2_CID_POWER_LINE_FREQUENCY_60HZ) {
            // The menu runs from disabled (0) to 60 Hz (2), so 3, the automatic entry of V4L2, is
            // refused here without a camera request.
            error = ERANGE;
        } else {
            const int res = camera_->powerLineFrequencySet(static_cast<uint8_t>(value));
            error = res == 0 ? 0 : driverError(res);
        }
    }
    recordControl(VIDIOC_S_CTRL, id, value, error);
    return error;
}

QList<V4l2XuRecord> EmulatedUvcDriver::xuRecord() const
{
    // The list is returned by value, so the caller's copy stays unchanged while new calls are
    // recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    return xu_record_;
}

QList<V4l2ControlRecord> EmulatedUvcDriver::controlRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return control_record_;
}

void EmulatedUvcDriver::clearRecords()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the records go. The learnt control lengths and the zoom range stay cached, so clearing
    // does not cause new camera requests.
    xu_record_.clear();
    control_record_.clear();
}

} // namespace kalo::pc
