#pragma once

#include "sim/camera/SimCameraConfig.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kalo::pc {

// Ways to make the camera on the serial line misbehave. Everything off is a healthy camera.
struct SimSerialFaults
{
    // Take every request, answer none.
    bool never_answer = false;
    // Status byte of every answer (0 = success).
    uint8_t answer_status = 0;
    // Written in front of every answer, as a noisy line would.
    QByteArray garbage;
    // Bytes without end, as fast as the line takes them.
    bool flood = false;
    // When set, the bytes to write instead of an answer (empty: none) for each request that
    // passed the frame check, given with the answer the camera would have sent.
    std::function<QByteArray(const ProtocolMsg::FrmPacket& request, const QByteArray& answer)>
        answer_override;
};

// One request as it arrived: its bytes on the wire and the frame with its header in host order.
struct SimSerialFrame
{
    QByteArray wire;
    ProtocolMsg::FrmPacket frame;
};

// What the requests did to the camera.
struct SimSerialState
{
    int upgrade_indications = 0;
    uint8_t ug_mode = 0;
    // The address of the last address change, dotted, and the byte that followed it.
    QString ip;
    uint8_t ip_param = 0;
};

// The camera's serial personality on a pseudo-terminal pair: the host opens the slave side as
// a serial port; a thread reads the master side, decodes requests with the application's own
// codec and answers as the camera would. Unplugging closes the pair, so the port is gone.
class SimSerialCamera
{
public:
    // Bytes held while a frame is incomplete; a line of noise cannot make the camera hold more.
    static constexpr int kMaxPending = 4096;
    static constexpr int kMaxRecords = 100000;
    // Quiet on the line for this long ends a partial frame.
    static constexpr int kIdleMs = 20;

    explicit SimSerialCamera(const SimCameraConfig& camera = SimCameraConfig(),
                             const SimSerialFaults& faults = SimSerialFaults());
    ~SimSerialCamera();

    SimSerialCamera(const SimSerialCamera&) = delete;
    SimSerialCamera& operator=(const SimSerialCamera&) = delete;

    // Opens a new pseudo-terminal pair and starts answering; false when already plugged or
    // the pair cannot be made.
    bool plug();
    // Stops answering and closes the pair; the host's port reads a hang-up.
    void unplug();
    bool isPlugged() const;
    // The slave side as QSerialPort::portName() reports it ("pts/7"); kept after unplugging.
    QString portName() const;

    void setFaults(const SimSerialFaults& faults);
    // Where the camera goes once it is in upgrade mode 1 and told its address: called on the
    // camera's thread, after the answer went out, with the address in dotted form. Unset, the
    // address is only recorded.
    void setNetworkSwitch(std::function<void(const QString& address)> network_switch);
    QList<SimSerialFrame> frames() const;
    void clearFrames();
    SimSerialState state() const;
    // Bytes of noise the flood fault got onto the line.
    qint64 floodBytesWritten() const;

    // Lists the ports of the cameras that are plugged in, in the given order; for the serial
    // thread's port discovery.
    static std::function<QStringList()>
    portLister(const QList<std::shared_ptr<SimSerialCamera>>& cameras);

private:
    void run();
    void takeBytes(const char* data, int len);
    void scan();
    void dropPartial();
    void handleFrame(const QByteArray& wire, const ProtocolMsg::FrmPacket& request);
    // switch_to: set to the address the camera is to come up on in its network personality.
    uint8_t execute(const ProtocolMsg::FrmPacket& request, QByteArray& data, QString& switch_to);
    QByteArray buildAnswer(const ProtocolMsg::FrmPacket& request, uint8_t status,
                           const QByteArray& data);
    void send(const QByteArray& bytes);
    void floodLine();

    mutable QMutex mutex_;
    SimCameraConfig camera_;
    SimSerialFaults faults_;
    SimSerialState state_;
    std::function<void(const QString&)> network_switch_;
    QList<SimSerialFrame> frames_;
    QString port_name_;
    qint64 flood_written_ = 0;

    // Owned by whoever holds the pair: set by plug(), used by the thread, closed by unplug().
    int master_fd_ = -1;
    // Kept open so that the master never reads a hang-up while the host has the port closed.
    int slave_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    // The thread's own.
    ProtocolMsg codec_;
    QByteArray pending_;
    uint8_t flood_next_ = 0;
};

} // namespace kalo::pc
