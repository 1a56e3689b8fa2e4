#pragma once

#include "sim/camera/SimCamera.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

struct v4l2_queryctrl;

namespace kalo::pc {

// One extension-unit query as it reached the driver: what was asked and the bytes that went
// down (SET_CUR) or came back (GET_*), with the errno the ioctl ended with.
struct V4l2XuRecord
{
    uint8_t query = 0;
    uint8_t unit = 0;
    uint8_t selector = 0;
    uint16_t size = 0;
    QByteArray data;
    int error = 0;
};

// One standard-control ioctl (VIDIOC_QUERYCTRL, G_CTRL, S_CTRL) as the driver took it.
struct V4l2ControlRecord
{
    unsigned long request = 0;
    uint32_t id = 0;
    int32_t value = 0;
    int error = 0;
};

// The class driver bound to one camera, with the rules uvcvideo applies to what user space
// asks of it: extension-unit controls learnt from the camera (GET_LEN, GET_INFO) on first use,
// sizes checked against them, capabilities enforced, stalls reported as EPIPE; zoom and power
// line frequency offered as standard controls mapped onto the camera's own.
class EmulatedUvcDriver
{
public:
    EmulatedUvcDriver(std::shared_ptr<SimCamera> camera, QString card, QString bus_info);

    QString card() const { return card_; }
    QString busInfo() const { return bus_info_; }

    // 0 or an errno; data holds size bytes of the caller's buffer (null when it gave none).
    int xuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data);
    int queryControl(v4l2_queryctrl& control);
    int getControl(uint32_t id, int32_t& value);
    int setControl(uint32_t id, int32_t& value);

    QList<V4l2XuRecord> xuRecord() const;
    QList<V4l2ControlRecord> controlRecord() const;
    void clearRecords();

private:
    struct XuControl
    {
        uint8_t info = 0;
        uint16_t length = 0;
    };

    int checkXuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size);
    int initControl(uint8_t unit, uint8_t selector, XuControl& control);
    int zoomRange(int32_t& minimum, int32_t& maximum);
    void recordControl(unsigned long request, uint32_t id, int32_t value, int error);

    const std::shared_ptr<SimCamera> camera_;
    const QString card_;
    const QString bus_info_;
    const uint8_t xu_;
    const bool has_xu_;
    mutable std::mutex mutex_;
    std::map<uint8_t, XuControl> controls_;
    bool zoom_cached_ = false;
    int32_t zoom_min_ = 0;
    int32_t zoom_max_ = 0;
    QList<V4l2XuRecord> xu_record_;
    QList<V4l2ControlRecord> control_record_;
};

} // namespace kalo::pc
