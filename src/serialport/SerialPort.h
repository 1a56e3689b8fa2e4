#pragma once

#include "serialport/SerialStation.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <cstdint>

namespace kalo::pc {

// One serial port with a camera possibly behind it. Requests are device frames sent
// synchronously: written, given half a second to be answered, and sent once more when that
// fails. Lives in the serial thread that created it.
class SerialPort : public QSerialPort
{
    Q_OBJECT
public:
    // Results of sendMsgSync; 1 to 5 are the frame check's own codes.
    enum SendResult : int {
        SEND_OK = 0,
        ERR_RECEIVER = 7,
        ERR_SEQ = 8,
        ERR_CMD = 9,
        ERR_STATUS = 11,
        ERR_NO_ANSWER = 12,
        ERR_WRITE = 13,
    };

    // The application's address nibble on this link.
    static constexpr uint8_t kAppAddress = 6;
    static constexpr int kAttempts = 2;
    static constexpr int kWriteTimeoutMs = 2000;
    static constexpr int kAnswerWaitMs = 500;
    static constexpr int kAnswerPollMs = 10;
    // The longest frame a 12-bit length can describe fits; a line that floods bytes cannot
    // make the port hold more than this.
    static constexpr qint64 kReadBufferSize = 4096;

    // name as QSerialPort::portName() reports it ("ttyUSB0", "cu.usbserial-1", "pts/3").
    SerialPort(const QString& name, SerialStation station, QObject* parent = nullptr);
    ~SerialPort() override;

    // frame in host order; its seq is already taken from this port's counter.
    int sendMsgSync(ProtocolMsg::FrmPacket& frame, QByteArray& resp);

    QByteArray getDevUuid();
    int reqDevIndicateUpgrade();
    int setDevUgMode(uint8_t mode);
    int reqDevChangeIpAddr(const QString& ip);

    // One poll of this port; true when a camera not seen here before was handed over.
    bool task();

public slots:
    void onErrorOccurred(QSerialPort::SerialPortError error);

private:
    bool holdsWholeFrame();
    void initRequest(ProtocolMsg::FrmPacket& frame, uint8_t receiver, uint8_t cmd_set,
                     uint16_t cmd_id, int payload_len);
    int writeFrame(const QByteArray& wire);
    int receiveAnswer(uint16_t seq, uint16_t command, QByteArray& resp);
    // A request whose answer carries nothing but its status: 0 or -1.
    int sendOneWay(ProtocolMsg::FrmPacket& frame, const char* operation);
    void logFailure(const char* operation, int ret) const;

    ProtocolMsg protocol_msg_;
    QByteArray dev_uuid_;
    SerialStation station_;
};

} // namespace kalo::pc
