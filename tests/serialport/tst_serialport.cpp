#include "LogCapture.h"
#include "SerialFixture.h"

#include "serialport/SerialPort.h"
#include "sim/serial/SimSerialCamera.h"

#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

// QFETCH and addColumn carry values through QVariant, which needs the struct registered as a
// metatype.
Q_DECLARE_METATYPE(kalo::pc::SimSerialFaults)

using kalo::pc::ProtocolMsg;
using kalo::pc::SerialPort;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimSerialCamera;
using kalo::pc::SimSerialFaults;
using kalo::pc::SimSerialFrame;

namespace {

// The id of a default-configured camera. Rig builds its camera from the same defaults, so a
// correct answer carries exactly these bytes.
const QByteArray kUuid = SimCameraConfig().unique_id;

using Tweak = std::function<void(ProtocolMsg::FrmPacket&)>;

// An answer to request built here rather than by the camera, so that one field at a time can
// be wrong: status 0, the camera's unique id as data, then tweak, then the send transform.
QByteArray answerTo(const ProtocolMsg::FrmPacket& request, const Tweak& tweak)
{
    // Zeroing the frame also sets payload[0], the status byte, to 0, which means success.
    ProtocolMsg::FrmPacket answer{};
    answer.sof = ProtocolMsg::kSof;
    // The length covers the header, one status byte and the id, which is why the id is copied to
    // payload + 1.
    answer.len = static_cast<uint16_t>(ProtocolMsg::kHeaderLen + 1 + kUuid.size());
    answer.flags = ProtocolMsg::kFlagResponse;
    answer.seq = request.seq;
    // An answer travels the other way, so the request's two addresses change places.
    answer.sender = request.receiver;
    answer.receiver = request.sender;
    answer.cmd_set = request.cmd_set;
    answer.cmd_id = request.cmd_id;
    std::memcpy(answer.payload + 1, kUuid.constData(), static_cast<size_t>(kUuid.size()));
    tweak(answer);
    // Read after the tweak, so a tweak that shortens len also shortens the bytes returned, and
    // before the send transform, which is handed the frame itself to work on.
    const int len = answer.len;
    ProtocolMsg codec;
    codec.frmHeaderProcessForSend(answer);
    return QByteArray(reinterpret_cast<const char*>(&answer), len);
}

// The unique-id request as the port builds it, with a seq of the test's choosing.
ProtocolMsg::FrmPacket uuidRequest(uint16_t seq)
{
    // Cleared before the fields are set, so that no stray bytes are left in it. The checksums are
    // not filled in here, since sendMsgSync() is given the frame in this state.
    ProtocolMsg::FrmPacket frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = ProtocolMsg::kSof;
    frame.len = ProtocolMsg::kHeaderLen;
    frame.flags = ProtocolMsg::kRequestFlags;
    frame.seq = seq;
    frame.sender = SerialPort::kAppAddress;
    frame.receiver = 8;
    frame.cmd_set = 8;
    frame.cmd_id = 0x060;
    return frame;
}

uint16_t command(const ProtocolMsg::FrmPacket& frame)
{
    // The command set goes above the 12 bits of the command id: set 8 with id 0x060 gives 0x8060,
    // the same four hex digits that appear on the wire.
    return static_cast<uint16_t>((frame.cmd_set << 12) | frame.cmd_id);
}

QList<uint16_t> commands(const QList<SimSerialFrame>& frames)
{
    QList<uint16_t> out;
    for (const SimSerialFrame& f : frames) {
        out << command(f.frame);
    }
    return out;
}

// Folds the camera's state into one string, so a single comparison shows both that a request had
// its effect and that it changed nothing else listed here.
QString summary(const SimSerialCamera& camera)
{
    const auto state = camera.state();
    return QString("indications=%1 ug_mode=%2 ip=%3/%4")
        .arg(state.upgrade_indications)
        .arg(state.ug_mode)
        .arg(state.ip)
        .arg(state.ip_param);
}

// A camera on a pseudo-terminal with the station's port opened on it, as the serial thread
// leaves a port it found.
struct Rig : StationFixture
{
    // The base class is built first, so the pool and device list exist when serialStation() is
    // called. If plug() fails, port stays null and ready() reports it, so tests check ready()
    // before they touch the port.
    explicit Rig(const SimSerialFaults& faults = SimSerialFaults())
        : camera(std::make_shared<SimSerialCamera>(SimCameraConfig(), faults))
    {
        if (camera->plug()) {
            port = std::make_unique<SerialPort>(camera->portName(), serialStation());
            port->open(QIODevice::ReadWrite);
            port->setBaudRate(QSerialPort::Baud115200);
        }
    }

    bool ready() const { return port && port->isOpen(); }

    std::shared_ptr<SimSerialCamera> camera;
    // Declared last and so destroyed first: the port goes before the camera and before the pool in
    // the base class, to which its station was given a plain pointer.
    std::unique_ptr<SerialPort> port;
};

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void resendRepeatsTheBytesAndSeqAdvances();
    void failedAnswers_data();
    void failedAnswers();
    void getDevUuidLogsAllButSilence_data();
    void getDevUuidLogsAllButSilence();
    void floodStaysBounded();
    void taskHandsOverANewCameraOnce();
    void taskLeavesAListedCameraAlone();
    void taskGoesOnAfterAFailedRequest();
    void taskWithExhaustedPoolSendsZero();
    void hangUpIsReported();
};

void TestSerialPort::requestsOnTheWire_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("arg");
    // Bytes 0..5 (start, version and length, flags, seq) and 8 onwards (header checksum,
    // address, command, payload); the frame checksum between is the codec's.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("effect");

    // A freshly built camera: no indication counted, mode 0, no address.
    const QString untouched = "indications=0 ug_mode=0 ip=/0";
    // Without a payload the frame is only the 12-byte header, hence length 0C. The rows below with
    // one payload byte have 0D, and the address rows with five have 11, which is 17.
    QTest::newRow("unique id") << "getDevUuid"
                               << "" << QByteArray("AA000C120000") << QByteArray("00688060")
                               << untouched;
    QTest::newRow("indicate upgrade")
        << "reqDevIndicateUpgrade"
        << "" << QByteArray("AA000D120000") << QByteArray("0061800101")
        << "indications=1 ug_mode=0 ip=/0";
    QTest::newRow("upgrade mode 1") << "setDevUgMode"
                                    << "1" << QByteArray("AA000D120000") << QByteArray("0068806601")
                                    << "indications=0 ug_mode=1 ip=/0";
    QTest::newRow("upgrade mode 0")
        << "setDevUgMode"
        << "0" << QByteArray("AA000D120000") << QByteArray("0068806600") << untouched;
    QTest::newRow("change ip") << "reqDevChangeIpAddr"
                               << "192.168.90.10" << QByteArray("AA0011120000")
                               << QByteArray("006880640A5AA8C003")
                               << "indications=0 ug_mode=0 ip=192.168.90.10/3";
    // What an exhausted pool hands out.
    QTest::newRow("change ip, no address")
        << "reqDevChangeIpAddr"
        << "" << QByteArray("AA0011120000") << QByteArray("006880640000000003")
        << "indications=0 ug_mode=0 ip=0.0.0.0/3";
}

void TestSerialPort::requestsOnTheWire()
{
    QFETCH(QString, op);
    QFETCH(QString, arg);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(QString, effect);

    Rig rig;
    QVERIFY(rig.ready());
    if (op == "getDevUuid") {
        QCOMPARE(rig.port->getDevUuid(), kUuid);
    } else if (op == "reqDevIndicateUpgrade") {
        QCOMPARE(rig.port->reqDevIndicateUpgrade(), 0);
    } else if (op == "setDevUgMode") {
        QCOMPARE(rig.port->setDevUgMode(static_cast<uint8_t>(arg.toUInt())), 0);
    } else {
        QCOMPARE(rig.port->reqDevChangeIpAddr(arg), 0);
    }

    const QList<SimSerialFrame> frames = rig.camera->frames();
    // One frame means the first answer was accepted; a rejected one would have brought a resend
    // and a second frame.
    QCOMPARE(frames.size(), 1);
    const QByteArray wire = frames.first().wire;
    // Each row has a fresh port, so seq is 0 every time and the expected bytes can be fixed. Bytes
    // 6 and 7 are passed over.
    QCOMPARE(wire.left(6).toHex().toUpper(), head);
    QCOMPARE(wire.mid(8).toHex().toUpper(), tail);
    QCOMPARE(summary(*rig.camera), effect);
}

void TestSerialPort::resendRepeatsTheBytesAndSeqAdvances()
{
    SimSerialFaults silent;
    silent.never_answer = true;
    Rig rig(silent);
    QVERIFY(rig.ready());

    // The silent camera gets the request twice and the call gives up with an empty id.
    QVERIFY(rig.port->getDevUuid().isEmpty());
    rig.camera->setFaults(SimSerialFaults());
    QCOMPARE(rig.port->getDevUuid(), kUuid);

    const QList<SimSerialFrame> frames = rig.camera->frames();
    // Two frames from the unanswered call and one from the answered call. The resend repeats seq 0
    // byte for byte; seq moves to 1 only with the next request, so a late answer can still be
    // matched to its own request.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.at(1).wire, frames.at(0).wire);
    QCOMPARE(frames.at(0).frame.seq, uint16_t(0));
    QCOMPARE(frames.at(2).frame.seq, uint16_t(1));
}

// One row per way an answer can go wrong, with the code sendMsgSync() must return and the number
// of frames the camera must have seen. That number is 2 throughout, because a failed first attempt
// is followed by exactly one resend.
void TestSerialPort::failedAnswers_data()
{
    QTest::addColumn<SimSerialFaults>("faults");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("frames");

    // Wraps a function that receives the request and the camera's regular answer and returns the
    // bytes to send instead.
    const auto override
        = [](std::function<QByteArray(const ProtocolMsg::FrmPacket&, const QByteArray&)> fn) {
              SimSerialFaults faults;
              faults.answer_override = std::move(fn);
              return faults;
          };
    const auto tweaked = [&](Tweak tweak) {
        // The tweak is captured by value: the rows are used after this function has returned, when
        // a reference to it would dangle.
        return override([tweak](const ProtocolMsg::FrmPacket& request, const QByteArray&) {
            return answerTo(request, tweak);
        });
    };

    SimSerialFaults silent;
    silent.never_answer = true;
    QTest::newRow("never answers") << silent << 12 << 2;

    // Code 11 stands for any status other than 0 and is not the status passed through. The row
    // with status 3 further down also expects 11.
    SimSerialFaults status;
    status.answer_status = 11;
    QTest::newRow("status 11") << status << 11 << 2;

    SimSerialFaults noise;
    // The first byte is not the start byte, so the check fails with 1 even though a good answer
    // follows.
    noise.garbage = QByteArray::fromHex("0055");
    QTest::newRow("noise before the answer") << noise << 1 << 2;

    QTest::newRow("fewer than 12 bytes")
        << override([](const auto&, const QByteArray& answer) { return answer.left(5); }) << 2 << 2;
    // 20 bytes hold the complete header but fewer bytes than the length it announces, which sets
    // this case apart from the one above.
    QTest::newRow("answer cut short")
        << override([](const auto&, const QByteArray& answer) { return answer.left(20); }) << 3
        << 2;
    QTest::newRow("checksum wrong") << override([](const auto&, QByteArray answer) {
        // One bit is flipped after the checksums were computed, so the length and header are still
        // right and only the frame checksum can fail.
        answer[answer.size() - 1] = static_cast<char>(answer.at(answer.size() - 1) ^ 0x01);
        return answer;
    }) << 5 << 2;
    // answerTo() applies a tweak before it computes the checksums. The frame is therefore
    // well-formed, and the checks behind the checksum are the ones reached: 7 for the receiver, 8
    // for seq, 9 for the command.
    QTest::newRow("addressed to the UVC side")
        << tweaked([](ProtocolMsg::FrmPacket& a) { a.receiver = 0xE; }) << 7 << 2;
    QTest::newRow("other seq") << tweaked([](ProtocolMsg::FrmPacket& a) {
        a.seq = static_cast<uint16_t>(a.seq + 1);
    }) << 8 << 2;
    QTest::newRow("other command")
        << tweaked([](ProtocolMsg::FrmPacket& a) { a.cmd_id = 0x063; }) << 9 << 2;
    // The status is looked at before the command.
    QTest::newRow("other command and status 3") << tweaked([](ProtocolMsg::FrmPacket& a) {
        a.cmd_id = 0x063;
        a.payload[0] = 3;
    }) << 11 << 2;
    QTest::newRow("header without status byte")
        << tweaked([](ProtocolMsg::FrmPacket& a) { a.len = ProtocolMsg::kHeaderLen; }) << 11 << 2;

    // The faults are copied for every request, so the count lives outside them.
    const auto calls = std::make_shared<int>(0);
    QTest::newRow("only the resend answered")
        << override([calls](const auto&, const QByteArray& answer) {
               // The first call returns nothing, so the port times out; the second returns the
               // regular answer. The result is code 0, still with two frames.
               return ++*calls == 1 ? QByteArray() : answer;
           })
        << 0 << 2;
}

void TestSerialPort::failedAnswers()
{
    QFETCH(SimSerialFaults, faults);
    QFETCH(int, code);
    QFETCH(int, frames);

    Rig rig(faults);
    QVERIFY(rig.ready());
    // An unusual seq, so that a port putting its own counter into the frame would be noticed. The
    // "other seq" row answers with 0x1235.
    ProtocolMsg::FrmPacket request = uuidRequest(0x1234);
    QByteArray resp;
    QCOMPARE(rig.port->sendMsgSync(request, resp), code);
    // On success the status byte is stripped and only the id remains; on failure nothing of the
    // bad answer may reach the caller.
    QCOMPARE(resp, code == 0 ? kUuid : QByteArray());

    const QList<SimSerialFrame> received = rig.camera->frames();
    QCOMPARE(received.size(), frames);
    for (const SimSerialFrame& f : received) {
        QCOMPARE(f.wire, received.first().wire);
        QCOMPARE(f.frame.seq, uint16_t(0x1234));
    }
}

// Rows list the critical messages in order. A text starting with a colon gets the port name put
// before it in the test, since a pseudo-terminal's name is not known until the camera is plugged.
void TestSerialPort::getDevUuidLogsAllButSilence_data()
{
    QTest::addColumn<SimSerialFaults>("faults");
    QTest::addColumn<QStringList>("criticals");

    SimSerialFaults silent;
    silent.never_answer = true;
    // A port with no camera behind it is silent on each poll, so silence must not fill the log.
    QTest::newRow("never answers") << silent << QStringList();

    SimSerialFaults status;
    status.answer_status = 11;
    QTest::newRow("status 11") << status
                               << QStringList{QStringLiteral(": Error occurred in getDevUuid: 11")};

    // The check fails once for the first attempt and once for the resend, then the request reports
    // its final code: three messages in all.
    SimSerialFaults noise;
    noise.garbage = QByteArray::fromHex("0055");
    QTest::newRow("noise") << noise
                           << QStringList{"Packet check failed: 1", "Packet check failed: 1",
                                          ": Error occurred in getDevUuid: 1"};
}

void TestSerialPort::getDevUuidLogsAllButSilence()
{
    QFETCH(SimSerialFaults, faults);
    QFETCH(QStringList, criticals);

    Rig rig(faults);
    QVERIFY(rig.ready());
    // Started after the rig is ready, so messages from opening the port are not counted. The lists
    // are compared whole, so an extra message fails the test as well.
    LogCapture log;
    QVERIFY(rig.port->getDevUuid().isEmpty());

    QStringList logged;
    for (const LogCapture::Entry& entry : log.entries()) {
        if (entry.type == QtCriticalMsg) {
            logged << entry.text;
        }
    }
    QStringList expected;
    for (const QString& text : criticals) {
        expected << (text.startsWith(':') ? rig.camera->portName() + " " + text : text);
    }
    QCOMPARE(logged, expected);
}

// A line that only ever delivers noise: the request ends like any other, and however much the
// camera sends, the port holds no more than its bound.
// A line that delivers noise without end: the requests still go out, the port holds no more of the
// noise than its bound, and once the noise stops the camera is reached at once.
void TestSerialPort::floodStaysBounded()
{
    SimSerialFaults flood;
    flood.flood = true;
    Rig rig(flood);
    QVERIFY(rig.ready());

    // The answer may come out ahead of the noise; what matters is that the request got out.
    rig.port->getDevUuid();
    QVERIFY(!rig.camera->frames().isEmpty());
    // Events run and nobody reads: the line has time to deliver far more than the bound.
    QTest::qWait(500);
    // Shows that the line really delivered more than four times the bound; otherwise the next
    // check could pass just because little had arrived.
    QVERIFY(rig.camera->floodBytesWritten() > 4 * SerialPort::kReadBufferSize);
    QVERIFY(rig.port->bytesAvailable() <= SerialPort::kReadBufferSize);

    rig.camera->setFaults(SimSerialFaults());
    // Up to a full buffer of old noise may still be waiting here. It must be discarded before the
    // answer is read, or the request would fail on stale bytes.
    QCOMPARE(rig.port->getDevUuid(), kUuid);
}

void TestSerialPort::taskHandsOverANewCameraOnce()
{
    Rig rig;
    QVERIFY(rig.ready());
    LogCapture log;

    QVERIFY(rig.port->task());
    QCOMPARE(commands(rig.camera->frames()), (QList<uint16_t>{0x8060, 0x8001, 0x8066, 0x8064}));
    QCOMPARE(summary(*rig.camera), QString("indications=1 ug_mode=1 ip=192.168.89.10/3"));
    const std::optional<kalo::pc::IpAddrItem> entry = rig.poolEntry(kUuid);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->ip, QString("192.168.89.10"));
    QVERIFY(!entry->used);
    const QString name = rig.camera->portName();
    QVERIFY2(log.contains(QtDebugMsg, name + " : Received uuid = " + kUuid.toHex().toUpper()),
             qPrintable(log.dump()));
    QVERIFY(log.contains(QtDebugMsg, name + " : reqDevIndicateUpgrade"));
    QVERIFY(log.contains(QtDebugMsg, name + " : reqDevChangeIpAddr: 192.168.89.10"));

    // Still there on the next poll: only asked who it is.
    rig.camera->clearFrames();
    QVERIFY(!rig.port->task());
    QCOMPARE(commands(rig.camera->frames()), QList<uint16_t>{0x8060});

    // One poll without an answer, and the camera counts as new again.
    SimSerialFaults silent;
    silent.never_answer = true;
    rig.camera->setFaults(silent);
    QVERIFY(!rig.port->task());
    rig.camera->setFaults(SimSerialFaults());
    rig.camera->clearFrames();
    QVERIFY(rig.port->task());
    QCOMPARE(commands(rig.camera->frames()), (QList<uint16_t>{0x8060, 0x8001, 0x8066, 0x8064}));
    QCOMPARE(summary(*rig.camera), QString("indications=2 ug_mode=1 ip=192.168.89.10/3"));
}

void TestSerialPort::taskLeavesAListedCameraAlone()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.station->setState(kUuid, 1);

    QVERIFY(rig.port->task());
    QVERIFY(!rig.port->task());
    QCOMPARE(commands(rig.camera->frames()), (QList<uint16_t>{0x8060, 0x8060}));
    QCOMPARE(summary(*rig.camera), QString("indications=0 ug_mode=0 ip=/0"));
    QVERIFY(!rig.poolEntry(kUuid).has_value());
}

void TestSerialPort::taskGoesOnAfterAFailedRequest()
{
    // The camera refuses to indicate (status 11 on both attempts) but takes the rest.
    SimSerialFaults faults;
    // Only the indicate command gets a bad status. Other requests pass the camera's own answer
    // through.
    faults.answer_override = [](const ProtocolMsg::FrmPacket& request, const QByteArray& answer) {
        if (command(request) != 0x8001) {
            return answer;
        }
        return answerTo(request, [](ProtocolMsg::FrmPacket& a) { a.payload[0] = 11; });
    };
    Rig rig(faults);
    QVERIFY(rig.ready());
    LogCapture log;

    QVERIFY(rig.port->task());
    // 0x8001 appears twice because of the resend. The mode and address commands still follow, and
    // task() returns true despite the failure.
    QCOMPARE(commands(rig.camera->frames()),
             (QList<uint16_t>{0x8060, 0x8001, 0x8001, 0x8066, 0x8064}));
    QCOMPARE(rig.camera->state().ip, QString("192.168.89.10"));
    QVERIFY(log.contains(QtCriticalMsg, rig.camera->portName()
                                            + " : Error occurred in reqDevIndicateUpgrade: 11"));
}

void TestSerialPort::taskWithExhaustedPoolSendsZero()
{
    Rig rig;
    QVERIFY(rig.ready());
    for (int i = 0; i < rig.params->addressPool().entries().size(); ++i) {
        QVERIFY(!rig.params->applyForAnIpAddr(QByteArray(1, char('a' + i)), true).isEmpty());
    }

    QVERIFY(rig.port->task());
    const QList<SimSerialFrame> frames = rig.camera->frames();
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames.last().wire.mid(12).toHex().toUpper(), QByteArray("0000000003"));
}

void TestSerialPort::hangUpIsReported()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Checked before the unplug, so the error found afterwards is known to come from the hang-up.
    QCOMPARE(rig.port->error(), QSerialPort::NoError);
    LogCapture log;

    rig.camera->unplug();
    // A lost line gives an empty id just like a silent camera; error() is what tells the two
    // apart.
    QVERIFY(rig.port->getDevUuid().isEmpty());
    QVERIFY(rig.port->error() != QSerialPort::NoError);
    QVERIFY2(log.contains(QtCriticalMsg, "Error occurred: "), qPrintable(log.dump()));
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
