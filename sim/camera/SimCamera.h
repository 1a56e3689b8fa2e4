#pragma once

#include "sim/camera/SimCameraConfig.h"
#include "uvc/CameraLink.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>

#include <cstdint>
#include <deque>
#include <functional>

namespace kalo::pc {

// One control transfer as the camera saw it: what was asked, the bytes that moved (written
// by the host, or handed back to it) and what the transfer returned.
struct SimTransfer
{
    uint8_t request = 0;
    uint8_t entity = 0;
    uint8_t selector = 0;
    QByteArray data;
    int result = 0;
    // When the camera took the transfer, in microseconds since the camera was made.
    qint64 at_us = 0;
};

struct SimPreset
{
    uint8_t id = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    uint16_t param = 0;
};

// What the camera is doing. Attitude in hundredths of a degree, speeds in hundredths of a
// degree per second.
struct SimCameraState
{
    bool ai_enabled = true;
    bool target_select = false;
    bool gesture = false;
    bool ai_gimbal_lock = false;
    bool gimbal_locked = false;
    uint16_t zoom = 0;
    int16_t zoom_frame_v = 0;
    int32_t zoom_frame_ratio = 0;
    uint8_t anti_flicker = 0;
    uint8_t ug_mode = 0;
    int upgrade_indications = 0;
    double attitude[3] = {0, 0, 0};
    double speed[3] = {0, 0, 0};
    // While moving to a target the speeds are magnitudes and the move ends at the target.
    bool moving_to_target = false;
    int16_t target[3] = {0, 0, 0};
    QList<SimPreset> presets;
};

// The camera's UVC personality. Frames are decoded with the application's own codec and
// answered as a camera would; block selectors, zoom and power-line controls keep state.
// Every entry point may be called from several threads at once (the link's two callers and
// the test), so all of it runs under one lock.
class SimCamera
{
public:
    static constexpr int kBlockLen = 60;
    static constexpr int kMaxPendingAnswers = 64;
    static constexpr int kMaxPresets = 6;
    static constexpr int16_t kAttitudeLimit = 18000;
    // Where the standard controls live, for the transfer record.
    static constexpr uint8_t kCameraTerminalId = 1;
    static constexpr uint8_t kProcessingUnitId = 2;
    static constexpr uint8_t kZoomAbsoluteSelector = 0x0B;
    static constexpr uint8_t kPowerLineSelector = 0x05;
    // The requests a class driver asks of an extension-unit control before it uses it: its
    // length (2 bytes, little-endian) and its capabilities (1 byte).
    static constexpr uint8_t kGetLen = 0x85;
    static constexpr uint8_t kGetInfo = 0x86;
    static constexpr uint8_t kInfoGetSet = 0x03;

    explicit SimCamera(const SimCameraConfig& config = SimCameraConfig());

    SimCameraConfig config() const;
    // The firmware version the camera reports from now on, over frames and in its device
    // information, as after it has been upgraded.
    void setVersion(uint32_t version);
    void setFaults(const SimCameraFaults& faults);
    SimCameraFaults faults() const;
    SimCameraState state();
    void setState(const SimCameraState& state);

    QList<SimTransfer> transfers() const;
    // Requests that passed the frame check, header in host order.
    QList<ProtocolMsg::FrmPacket> frames() const;
    void clearRecords();
    int deviceListCalls() const;
    int openCalls() const;

    // Whether the UVC personality is on the bus. When it is not (the camera went into its
    // network personality), the camera is not listed, cannot be opened and fails every
    // transfer, as a device that left the bus does.
    void setUvcActive(bool active);
    // Called with every switch frame the camera takes. It runs on the thread writing the
    // frame, under the camera's lock, so it must not call back into the camera.
    void setSwitchHandler(std::function<void(const SimSwitchRequest&)> handler);

    // The link's side.
    int deviceList(QList<QUsbDevice::Id>& ids);
    int open(const QUsbDevice::Id& id);
    int extensionUnitId();
    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len);
    int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, uint8_t req);
    int zoomAbsoluteGet(uint16_t& value, uint8_t req);
    int zoomAbsoluteSet(uint16_t value);
    int powerLineFrequencyGet(uint8_t& value);
    int powerLineFrequencySet(uint8_t value);

private:
    // Returns a failure when the camera cannot take a transfer at all; waits outside the lock
    // when it is stuck, so the test can still reach it.
    int transferGate();
    int record(uint8_t request, uint8_t entity, uint8_t selector, const uint8_t* data, int len,
               int result);
    void advance();
    void startMove(const int16_t target[3], const double speed[3]);
    int frameWrite(const uint8_t* data, int len);
    int frameRead(uint8_t* data, int len);
    void handleFrame(const ProtocolMsg::FrmPacket& request);
    void takeSwitch(const ProtocolMsg::FrmPacket& request);
    uint8_t execute(const ProtocolMsg::FrmPacket& request, QByteArray& answer);
    void queueAnswer(const QByteArray& block);
    QByteArray buildAnswer(const ProtocolMsg::FrmPacket& request, uint8_t status,
                           const QByteArray& data);
    int blockSet(uint8_t selector, const uint8_t* data);
    int blockGet(uint8_t selector, uint8_t* data);

    mutable QMutex mutex_;
    SimCameraConfig config_;
    SimCameraState state_;
    ProtocolMsg codec_;
    QElapsedTimer clock_;
    qint64 last_advance_ms_ = 0;
    int device_list_calls_ = 0;
    int open_calls_ = 0;
    bool uvc_active_ = true;
    std::function<void(const SimSwitchRequest&)> switch_handler_;
    std::deque<QByteArray> answers_;
    std::deque<uint16_t> seen_seqs_;
    QList<SimTransfer> transfers_;
    QList<ProtocolMsg::FrmPacket> frames_;
};

} // namespace kalo::pc
