#pragma once

#include "usb/QUsbDevice.h"
#include "uvc/CameraLink.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace kalo::pc {

struct FrameCommand;

// Lives on the stack of a caller waiting in sendMsgSync. result and signalled are written by
// the device thread under mutex; aborted by the destructor of the camera object.
struct SyncWaiter
{
    int result = 0;
    bool signalled = false;
    bool aborted = false;
    QMutex mutex;
    QWaitCondition cond;
};

// One frame waiting to be written or answered. A synchronous item points into its caller's
// frame, which outlives the item because the caller removes the item before returning; an
// asynchronous item points into its own copy.
struct MsgQueueItem
{
    const uint8_t* frame = nullptr;
    int len = 0;
    uint16_t seq = 0;
    bool sent = false;
    QByteArray* resp = nullptr;
    SyncWaiter* waiter = nullptr;
    QByteArray copy;
    bool answered = false;
    // Failed writes since the frame was queued or last asked to be resent. Once the camera
    // refused it or it failed too often, a frame is no longer written: it must not hold up
    // the frames behind it.
    int write_failures = 0;
    bool given_up = false;
};

// One attached camera. In UVC mode it owns the camera link and a thread that moves vendor
// frames between the send queue and the frame channel of the camera's extension unit; the
// commands are issued from the GUI thread.
class UvcDevice : public QThread
{
    Q_OBJECT
public:
    enum DevMode {
        UVC_MODE = 0,
        NET_MODE = 1,
    };

    enum ErrorType {
        ERR_NONE = 0,
        ERR_WRONG_MODE = 1,
        ERR_NOT_OPEN = 2,
        ERR_TOO_LONG = 3,
        ERR_TIMEOUT = 5,
        ERR_DEVICE = 6,
    };

    static constexpr int kMaxFrameLen = 60;
    static constexpr int kBlockLen = 60;
    static constexpr uint8_t kAppAddress = 0xE;
    static constexpr uint8_t kFrameSelector = 2;
    static constexpr uint8_t kTargetSelectSelector = 3;
    static constexpr uint8_t kGestureSelector = 4;
    static constexpr uint8_t kGimbalLockSelector = 5;
    static constexpr uint8_t kStatusSelector = 6;
    static constexpr uint8_t kPresetSelector = 7;
    static constexpr int kCycleMs = 20;
    static constexpr int kStatusPollCycles = 20;
    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kMaxWriteFailures = 3;
    // Answers with a JSON body are read up to this size.
    static constexpr int kJsonAnswerBytes = 1024;

    // Waits and bounds of the network personality and of the cloud check. The defaults are
    // what the camera and the application rely on; tests shorten them.
    struct NetOptions
    {
        // The camera's link takes seconds to come up; initialisation looks for it after
        // each of these waits, and only the last look counts.
        int address_wait_ms = 2000;
        int address_tries = 5;
        unsigned camera_connect_timeout_ms = 5000;
        unsigned cloud_connect_timeout_ms = 2000;
        // Silence of a connected peer before the call gives up.
        unsigned answer_timeout_ms = 30000;
        // A log archive larger than this is refused, and what was written of it removed.
        qint64 max_log_bytes = 256LL * 1024 * 1024;
    };

    // The camera's USB side through the given link: Video4Linux, libuvc or the simulated
    // camera; none in the network personality.
    UvcDevice(const QUsbDevice::Id& id, std::unique_ptr<CameraLink> link, UvcDevice::DevMode mode,
              QObject* parent = nullptr);
    ~UvcDevice() override;

    int open();
    void close();
    UvcDevice::ErrorType sendMsgSync(ProtocolMsg::FrmPacket& frame, QByteArray& resp);
    UvcDevice::ErrorType sendMsgAsync(ProtocolMsg::FrmPacket& frame);

    int aiSetEnabled(bool enabled);
    int aiGimbalSpeedCtrl(double y, double z);
    int aiSetTargetSelect(bool on);
    int aiGetTargetSelect(bool& on);
    int aiSetGestureCtrl(bool on);
    int aiGetGestureCtrl(bool& on);
    int aiSetGimbalLock(bool on);
    int aiGetGimbalLock(bool& on);

    int gimbalGetAttitudeInfo(int16_t& x, int16_t& y, int16_t& z);
    int gimbalSpeedCtrl(double a, double b);
    int gimbalSetSpeedPosition(int16_t x, int16_t y, int16_t z, double sx, double sy, double sz);
    int gimbalLock(bool lock);
    int gimbalReset();
    int gimbalPresetPositionAdd(uint8_t id, int16_t x, int16_t y, int16_t z);
    int gimbalPresetPositionRemove(uint8_t id);
    int gimbalPresetPositionTrigger(uint8_t id);
    int gimbalPresetPositionGet();

    bool cameraZoomRangeGet();
    double cameraGetZoomRatio();
    int cameraSetZoomRatio(double ratio, int16_t v, int path);
    int cameraSetAntiFlicker(int value);
    int cameraGetAntiFlicker();
    int cameraIndicateUpgrade();
    int setUgMode(uint8_t mode);

    bool getCameraStatus(int& ai_lock, int& gesture_lock, int& anti_flick, int& zoom_ratio);

    QString getDevVersion();
    QByteArray getDevUuid();
    QString getDevSn();
    QJsonObject getDevInfo();
    // The product information the camera told at initialisation, or the configured one for a
    // camera that told none, in the form its packages are checked and fetched with.
    QJsonObject productInfo() const;

    bool initDev();
    int reqDevChangeIpAddr(const QString& ip);
    int reqDevUpgrade();
    // 0 once the archive is saved in the log directory, its path then in *saved_path.
    int getDevLogFile(QString* saved_path = nullptr);
    bool reqDevReboot();

    void setNetOptions(const NetOptions& options) { net_options_ = options; }
    const NetOptions& netOptions() const { return net_options_; }

    bool inited_ = false;
    const DevMode dev_mode_;
    QString dev_name_;
    QString dev_ip_;
    QByteArray dev_uuid_;
    QString dev_version_;
    QJsonObject dev_info_;
    QString dev_sn_;
    // Written by the status poll on the device thread and by GUI calls alike.
    std::atomic<qint64> zoom_min_{0};
    std::atomic<qint64> zoom_max_{0};
    const QUsbDevice::Id usb_id_;
    // Stands where a bare libuvc handle would: the link holds the open handle and the
    // camera's unit ids, and is null only when constructed so.
    const std::unique_ptr<CameraLink> link_;
    // bUnitID of the camera's first extension unit, valid once open() succeeded.
    uint8_t xu_ = 0;
    std::atomic<bool> selected_{false};

    // Frames waiting to be written or answered.
    size_t queuedFrames();

protected:
    void run() override;

private:
    std::list<std::unique_ptr<MsgQueueItem>> msg_queue_;
    QMutex queue_mutex_;
    ProtocolMsg protocol_msg_;
    std::atomic<bool> running_{true};
    // The device thread's pause between cycles, which stopLoop() ends early.
    std::mutex cycle_mutex_;
    std::condition_variable cycle_wake_;
    // A frame was queued since the cycle began; under cycle_mutex_.
    bool frame_queued_ = false;
    int poll_count_ = 0;

    void stopLoop();
    void wakeForFrame();
    void rx_msg();
    // Whether a frame went to the camera.
    bool writeNextFrame();
    void giveUpOnRefusal(std::list<std::unique_ptr<MsgQueueItem>>::iterator it, int res);
    void pollStatus();
    bool linkOpen() const;
    std::list<std::unique_ptr<MsgQueueItem>>::iterator findItem(const MsgQueueItem* item,
                                                                uint16_t seq);
    static bool waitForAnswer(SyncWaiter& waiter, int timeout_ms);

    bool checkInited(const char* func) const;
    bool checkUvcMode(const char* func) const;
    static void initRequest(ProtocolMsg::FrmPacket& frame, const FrameCommand& command);
    int sendAsyncCommand(ProtocolMsg::FrmPacket& frame, const char* func);
    int sendSyncCommand(ProtocolMsg::FrmPacket& frame, QByteArray& resp, const char* func);
    int sendSwitchCommand(ProtocolMsg::FrmPacket& frame, const char* func);
    int blockSet(uint8_t selector, const uint8_t* block);
    int blockGet(uint8_t selector, uint8_t* block);
    bool zoomRangeReady(const char* func);
    int readFirstAnswerByte(ProtocolMsg::FrmPacket& frame, const char* func);

    QString getDevVersionOverFrame();
    QByteArray getDevUuidOverFrame();
    QJsonObject getDevInfoOverFrame();
    QString getDevVersionOverHttp();
    QByteArray getDevUuidOverHttp();
    QJsonObject getDevInfoOverHttp();

    bool failInit();
    QUrl deviceUrl(const char* path) const;
    QJsonObject queryDeviceInfo(const char* func, const char* op);
    int postForAcceptance(const char* path, const QJsonObject& body, const char* func,
                          const char* op);

    NetOptions net_options_;
    // Device thread only: the code of the last failed frame-channel read, 0 after a success.
    int last_read_error_ = 0;

    // Under queue_mutex_: set once the destructor has begun, so no new request is queued,
    // and the number of callers still inside sendMsgSync, whom the destructor waits for.
    bool closing_ = false;
    int sync_callers_ = 0;
    QWaitCondition callers_gone_;
};

} // namespace kalo::pc
