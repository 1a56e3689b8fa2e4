#include "serialport/SerialPort.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "serialport/SerialPortLog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kalo::pc {

SerialPort::SerialPort(const QString& name, SerialStation station, QObject* parent)
    : QSerialPort(name, parent)
    , protocol_msg_(nullptr)
    , station_(std::move(station))
{
    setReadBufferSize(kReadBufferSize);
    connect(this, &QSerialPort::errorOccurred, this, &SerialPort::onErrorOccurred);
}

SerialPort::~SerialPort()
{
    if (isOpen()) {
        close();
    }
    dev_uuid_.clear();
    qCDebug(lcSerialPort) << "***[" << Q_FUNC_INFO << "]***";
}

void SerialPort::initRequest(ProtocolMsg::FrmPacket& frame, uint8_t receiver, uint8_t cmd_set,
                             uint16_t cmd_id, int payload_len)
{
    // Clearing the whole frame gives payload bytes that a caller does not set a defined value of
    // zero.
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = ProtocolMsg::kSof;
    frame.ver = 0;
    // The length covers header and payload, so payload_len must match what the caller then writes
    // into payload; sendMsgSync() takes the number of bytes to send from it.
    frame.len = static_cast<uint16_t>(ProtocolMsg::kHeaderLen + payload_len);
    frame.flags = ProtocolMsg::kRequestFlags;
    frame.seq = protocol_msg_.takeSeq();
    frame.sender = kAppAddress;
    frame.receiver = receiver;
    frame.cmd_set = cmd_set;
    frame.cmd_id = cmd_id;
}

// Returns SEND_OK or the code of the last attempt. Any failure leads to the second attempt, a
// refusing status byte included, so one call can block for about 2 x (2000 + 500) ms = 5 s. resp
// is written only on success.
int SerialPort::sendMsgSync(ProtocolMsg::FrmPacket& frame, QByteArray& resp)
{
    // Length, command and seq are read while the frame is still in host order, before the next
    // call prepares the header for the wire. Set 8 with id 0x060 gives the command 0x8060, the
    // form receiveAnswer() compares.
    const int len = std::min<int>(frame.len, sizeof(frame));
    const uint16_t command = static_cast<uint16_t>((frame.cmd_set << 12) | frame.cmd_id);
    const uint16_t seq = frame.seq;
    protocol_msg_.frmHeaderProcessForSend(frame);
    // Both attempts send these same bytes with the same seq, so an answer to the first one that
    // arrives during the second still matches.
    const QByteArray wire(reinterpret_cast<const char*>(&frame), len);

    int ret = SEND_OK;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ret = writeFrame(wire);
        if (ret == SEND_OK) {
            ret = receiveAnswer(seq, command, resp);
        }
        if (ret == SEND_OK) {
            break;
        }
    }
    return ret;
}

int SerialPort::writeFrame(const QByteArray& wire)
{
    // Nothing that arrived before the request can be its answer: it is a late answer to an
    // earlier one, or noise. Left in place it would be taken for the answer, and what lies
    // beyond the read buffer's bound would wait in the driver to spoil the requests after
    // this one; a full read buffer also makes waitForBytesWritten() give up.
    clear(QSerialPort::Input);
    const qint64 accepted = write(wire);
    QElapsedTimer timer;
    timer.start();
    while (accepted > 0 && bytesToWrite() > 0) {
        const qint64 left = kWriteTimeoutMs - timer.elapsed();
        if (left <= 0 || !waitForBytesWritten(static_cast<int>(left))) {
            break;
        }
    }
    const qint64 written = std::max<qint64>(accepted, 0) - bytesToWrite();
    if (written < wire.size()) {
        qCCritical(lcSerialPort).noquote()
            << "Write to serial port" << portName() << "failed:" << written;
        // The unwritten tail would otherwise go out in front of the resend and spoil it.
        clear(QSerialPort::Output);
        return ERR_WRITE;
    }
    return SEND_OK;
}

// The line gets half a second to answer, and is judged on what it brought by then; a frame
// that is whole before that is judged at once, so that a prompt camera costs no idle wait.
bool SerialPort::holdsWholeFrame()
{
    const QByteArray head = peek(ProtocolMsg::kHeaderLen);
    if (head.size() < ProtocolMsg::kHeaderLen || uint8_t(head.at(0)) != ProtocolMsg::kSof) {
        return false;
    }
    const int frame_len = ((uint8_t(head.at(1)) & 0x0F) << 8) | uint8_t(head.at(2));
    return bytesAvailable() >= frame_len;
}

int SerialPort::receiveAnswer(uint16_t seq, uint16_t command, QByteArray& resp)
{
    QElapsedTimer waited;
    waited.start();
    while (!holdsWholeFrame() && waited.elapsed() < kAnswerWaitMs) {
        Util::delayMs(
            static_cast<int>(std::min<qint64>(kAnswerPollMs, kAnswerWaitMs - waited.elapsed())),
            kAnswerPollMs);
    }
    QByteArray bytes = readAll();
    if (bytes.isEmpty()) {
        return ERR_NO_ANSWER;
    }
    auto* buf = reinterpret_cast<unsigned char*>(bytes.data());
    if (const int check = protocol_msg_.frmCheckAndParseForRecv(buf, bytes.size()); check != 0) {
        qCCritical(lcSerialPort) << "Packet check failed:" << check;
        return check;
    }
    // The check guarantees a whole header and a length within what arrived.
    ProtocolMsg::FrmPacket answer{};
    std::memcpy(&answer, buf, std::min<size_t>(static_cast<size_t>(bytes.size()), sizeof(answer)));
    if (answer.receiver != kAppAddress) {
        qCWarning(lcSerialPort) << "Invalid receiver:" << static_cast<int>(answer.receiver);
        return ERR_RECEIVER;
    }
    if (answer.seq != seq) {
        qCWarning(lcSerialPort, "Expected seq %d got seq %d", seq, answer.seq);
        return ERR_SEQ;
    }
    const int len = answer.len;
    // A header alone has no status byte; what follows it on the line belongs to nothing.
    if (len < ProtocolMsg::kHeaderLen + 1) {
        qCDebug(lcSerialPort) << "Answer without status byte, len =" << len;
        return ERR_STATUS;
    }
    if (answer.payload[0] != 0) {
        qCDebug(lcSerialPort) << "Resp error =" << static_cast<int>(answer.payload[0]);
        return ERR_STATUS;
    }
    if (static_cast<uint16_t>((answer.cmd_set << 12) | answer.cmd_id) != command) {
        qCDebug(lcSerialPort) << "Error cmd_set =" << static_cast<int>(answer.cmd_set)
                              << "or cmd_id =" << static_cast<int>(answer.cmd_id);
        return ERR_CMD;
    }
    resp = bytes.mid(ProtocolMsg::kHeaderLen + 1, len - ProtocolMsg::kHeaderLen - 1);
    return SEND_OK;
}

void SerialPort::logFailure(const char* operation, int ret) const
{
    qCCritical(lcSerialPort).noquote()
        << portName() << ": Error occurred in" << QString::fromLatin1(operation) + ":" << ret;
}

// An empty result stands for every failure and also for a good answer without data; task() treats
// both as no camera.
QByteArray SerialPort::getDevUuid()
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, 8, 8, 0x060, 0);
    QByteArray resp;
    const int ret = sendMsgSync(frame, resp);
    if (ret != SEND_OK) {
        // Silence is what a port without a camera says, every pass.
        if (ret != ERR_NO_ANSWER) {
            logFailure(__func__, ret);
        }
        return QByteArray();
    }
    return resp;
}

int SerialPort::reqDevIndicateUpgrade()
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, 1, 8, 0x001, 1);
    frame.payload[0] = 1;
    return sendOneWay(frame, __func__);
}

int SerialPort::setDevUgMode(uint8_t mode)
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, 8, 8, 0x066, 1);
    frame.payload[0] = mode;
    return sendOneWay(frame, __func__);
}

int SerialPort::reqDevChangeIpAddr(const QString& ip)
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, 8, 8, 0x064, 5);
    // The address fills payload bytes 0 to 3 in little-endian order whatever the host's own order,
    // and byte 4 follows, which makes the 5 bytes announced above.
    qToLittleEndian<uint32_t>(Util::verStrToUint(ip), frame.payload);
    frame.payload[4] = 3;
    return sendOneWay(frame, __func__);
}

int SerialPort::sendOneWay(ProtocolMsg::FrmPacket& frame, const char* operation)
{
    QByteArray resp;
    const int ret = sendMsgSync(frame, resp);
    if (ret != SEND_OK) {
        // The detailed code goes to the log here, since the caller gets only -1.
        logFailure(operation, ret);
        return -1;
    }
    return 0;
}

bool SerialPort::task()
{
    const QByteArray uuid = getDevUuid();
    if (uuid.isEmpty()) {
        dev_uuid_.clear();
        return false;
    }
    if (uuid == dev_uuid_) {
        return false;
    }
    qCDebug(lcSerialPort).noquote() << portName() << ": Received uuid =" << uuid.toHex().toUpper();
    if (station_.getDevState(uuid) == -1) {
        qCDebug(lcSerialPort).noquote() << portName() << ": reqDevIndicateUpgrade";
        reqDevIndicateUpgrade();
        setDevUgMode(1);
    }
    dev_uuid_ = uuid;
    if (station_.getDevState(uuid) == -1) {
        const QString ip = station_.params().applyForAnIpAddr(uuid, false);
        reqDevChangeIpAddr(ip);
        qCDebug(lcSerialPort).noquote() << portName() << ": reqDevChangeIpAddr:" << ip;
    }
    return true;
}

void SerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    // Qt also reports NoError after every successful open; that is not a failure.
    if (error == QSerialPort::NoError)
        return;
    qCCritical(lcSerialPort) << "Error occurred:"
                             << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(
                                    error);
}

} // namespace kalo::pc
