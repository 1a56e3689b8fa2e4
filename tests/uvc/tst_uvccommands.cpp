/*
 * Runs the camera commands of UvcDevice against a simulated camera and checks the bytes the camera
 * received, the values that came back, the logged messages and the refusals. A test builds a
 * SimRig, brings the device up with openInited() or plain open(), calls the command, then reads
 * the camera's recorded frames, transfers or state. Commands travel as numbered frames on selector
 * 2, as 60-byte blocks on their own selectors, or as standard zoom requests. A frame may arrive
 * after its command has returned, so those tests poll or sleep, while block and zoom results are
 * read at once. Rigs are not shared between tests, but GlobalParams is, so a test that changes it
 * has to put it back.
 */
#include "LogCapture.h"
#include "SimRig.h"
#include "comm/GlobalParams.h"

#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using kalo::pc::CameraLink;
using kalo::pc::ProtocolMsg;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraFaults;
using kalo::pc::SimCameraState;
using kalo::pc::SimPreset;
using kalo::pc::SimTransfer;
using kalo::pc::UvcDevice;

using Operation = std::function<int(UvcDevice&)>;
using ConfigEdit = std::function<void(SimCameraConfig&)>;
// QtTest stores table columns by meta-type, so both function types must be declared to it before
// addColumn and QFETCH can use them. The macro has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(ConfigEdit)

namespace {

// The patterns of allOperations(): I needs a successful initialisation; M refuses a
// network-mode object with "Only supported in uvc mode"; N takes the HTTP path in network
// mode instead; H reaches the camera's USB side without either check.

// Every operation as "0 = success, -1 = failure", whatever it returns itself.
int ok(bool success)
{
    // Commands that return a bool, a string or a ratio are folded into this form so that one table
    // can expect 0 or -1 from all its rows.
    return success ? 0 : -1;
}

// Picks the recorded transfers with this request and selector, in the order the camera recorded
// them. The entity is not compared, so equal selector numbers on different entities would be
// mixed; blocks() therefore checks the entity itself. An empty result means that no such transfer
// happened, and first() must not be called on it.
QList<SimTransfer> transfersOf(kalo::pc::SimCamera& camera, uint8_t request, uint8_t selector)
{
    QList<SimTransfer> out;
    for (const SimTransfer& t : camera.transfers()) {
        if (t.request == request && t.selector == selector) {
            out.append(t);
        }
    }
    return out;
}

QByteArray payloadOf(const ProtocolMsg::FrmPacket& frame)
{
    // The length field counts 12 bytes besides the payload, so aiSetEnabled with its two payload
    // bytes has len 14. The length must be at least 12: QByteArray treats a negative size as a
    // request to search for a terminating NUL.
    return QByteArray(reinterpret_cast<const char*>(frame.payload), frame.len - 12);
}

// One row of the table behind both precondition tests.
struct OperationRow
{
    // Becomes the data tag of the test row. preconditionsInNetMode() looks for the tag "getDevSn",
    // so renaming that row changes which log message is expected.
    const char* name;
    const char* pattern;
    Operation op;
};

// Builds the list anew for each caller. The arguments are chosen so that a healthy default camera
// accepts them: preconditionsWithoutInit() expects 0 from the rows without I, which includes
// removing preset 1 from a camera on which the test has stored none. A new row needs a pattern
// that holds in both precondition tests.
QList<OperationRow> allOperations()
{
    return {
        {"aiSetEnabled", "M", [](UvcDevice& d) { return d.aiSetEnabled(true); }},
        {"aiGimbalSpeedCtrl", "I+M", [](UvcDevice& d) { return d.aiGimbalSpeedCtrl(1, 1); }},
        {"aiSetTargetSelect", "I+M", [](UvcDevice& d) { return d.aiSetTargetSelect(true); }},
        {"aiGetTargetSelect", "I+M",
         [](UvcDevice& d) {
             bool on = false;
             return d.aiGetTargetSelect(on);
         }},
        {"aiSetGestureCtrl", "M", [](UvcDevice& d) { return d.aiSetGestureCtrl(true); }},
        {"aiGetGestureCtrl", "I+M",
         [](UvcDevice& d) {
             bool on = false;
             return d.aiGetGestureCtrl(on);
         }},
        {"aiSetGimbalLock", "M", [](UvcDevice& d) { return d.aiSetGimbalLock(true); }},
        {"aiGetGimbalLock", "M",
         [](UvcDevice& d) {
             bool on = false;
             return d.aiGetGimbalLock(on);
         }},
        {"gimbalGetAttitudeInfo", "I+M",
         [](UvcDevice& d) {
             int16_t x = 0, y = 0, z = 0;
             return d.gimbalGetAttitudeInfo(x, y, z);
         }},
        {"gimbalSpeedCtrl", "I+M", [](UvcDevice& d) { return d.gimbalSpeedCtrl(1, 1); }},
        {"gimbalSetSpeedPosition", "I+M",
         [](UvcDevice& d) { return d.gimbalSetSpeedPosition(1, 2, 3, 1, 1, 1); }},
        {"gimbalLock", "I+M", [](UvcDevice& d) { return d.gimbalLock(true); }},
        {"gimbalReset", "M", [](UvcDevice& d) { return d.gimbalReset(); }},
        {"getCameraStatus", "M",
         [](UvcDevice& d) {
             int a = 0, g = 0, f = 0, z = 0;
             return ok(d.getCameraStatus(a, g, f, z));
         }},
        {"gimbalPresetPositionAdd", "H",
         [](UvcDevice& d) { return d.gimbalPresetPositionAdd(1, 1, 2, 3); }},
        {"gimbalPresetPositionRemove", "H",
         [](UvcDevice& d) { return d.gimbalPresetPositionRemove(1); }},
        {"gimbalPresetPositionGet", "H", [](UvcDevice& d) { return d.gimbalPresetPositionGet(); }},
        {"cameraZoomRangeGet", "H", [](UvcDevice& d) { return ok(d.cameraZoomRangeGet()); }},
        {"cameraGetZoomRatio", "I+M",
         [](UvcDevice& d) { return ok(d.cameraGetZoomRatio() >= 1.0); }},
        {"cameraSetZoomRatio standard", "I+M",
         [](UvcDevice& d) { return d.cameraSetZoomRatio(1.5, 100, 0); }},
        {"cameraSetZoomRatio frame", "I+M",
         [](UvcDevice& d) { return d.cameraSetZoomRatio(1.5, 100, 1); }},
        {"cameraSetAntiFlicker", "I+M", [](UvcDevice& d) { return d.cameraSetAntiFlicker(1); }},
        {"cameraGetAntiFlicker", "I+M",
         [](UvcDevice& d) { return ok(d.cameraGetAntiFlicker() >= 0); }},
        {"cameraIndicateUpgrade", "I+M", [](UvcDevice& d) { return d.cameraIndicateUpgrade(); }},
        {"setUgMode", "I+M", [](UvcDevice& d) { return d.setUgMode(1); }},
        {"getDevVersion", "I+N", [](UvcDevice& d) { return ok(!d.getDevVersion().isEmpty()); }},
        {"getDevUuid", "I+N", [](UvcDevice& d) { return ok(!d.getDevUuid().isEmpty()); }},
        {"getDevSn", "I+M", [](UvcDevice& d) { return ok(!d.getDevSn().isEmpty()); }},
        {"getDevInfo", "I+N", [](UvcDevice& d) { return ok(!d.getDevInfo().isEmpty()); }},
        {"reqDevChangeIpAddr", "I+N",
         [](UvcDevice& d) { return d.reqDevChangeIpAddr(QStringLiteral("192.168.90.10")); }},
        {"reqDevUpgrade", "I+N", [](UvcDevice& d) { return d.reqDevUpgrade(); }},
    };
}

} // namespace

// QtTest runs the private slots in the order of declaration and pairs a test with its table
// through the _data suffix, so the two names must be changed together. The tests build their own
// rigs and do not depend on that order.
class TestUvcCommands : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void blocks_data();
    void blocks();
    void blockGetters();
    void preconditionsWithoutInit_data();
    void preconditionsWithoutInit();
    void preconditionsInNetMode_data();
    void preconditionsInNetMode();
    void failedSendIsLogged();
    void zoomWrite_data();
    void zoomWrite();
    void zoomRead_data();
    void zoomRead();
    void zoomRangeCachedAndRetried();
    void statusBlock_data();
    void statusBlock();
    void antiFlicker();
    void attitudeAnswer();
    void upgradeAnswers();
    void identity_data();
    void identity();
    void devInfoRejectsUnknownIndices();
    void presets();
    void presetListHoldsSixEntries();
    void speedCommandsMoveTheGimbal();
    void presetRecallConverges();
};

// The byte-level examples of the frame layout and of the command payloads, as the camera
// received them through the real transport. A fresh camera object numbers its first frame 0.
void TestUvcCommands::frames_data()
{
    // The columns must be added in the order in which the row helper streams its values, with the
    // types and names that frames() fetches; QtTest checks this only while running.
    QTest::addColumn<Operation>("op");
    QTest::addColumn<int>("cmd_set");
    QTest::addColumn<int>("cmd_id");
    QTest::addColumn<int>("receiver");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("log");

    // Payload and wire are hex text and are compared with the result of toHex(), so they must be
    // lower case without separators. An empty wire or log skips that check, but an empty payload
    // is still compared and asserts that the frame carries none.
    auto row = [](const char* name, Operation op, int set, int id, int to, int flags,
                  const char* payload, const char* wire = "", const char* log = "") {
        QTest::newRow(name) << op << set << id << to << flags << QByteArray(payload)
                            << QByteArray(wire) << QString::fromLatin1(log);
    };
    // The whole frame is 12 bytes long and has no payload, which is where the 12 subtracted in
    // payloadOf() can be seen.
    row(
        "getDevVersion, the whole frame",
        [](UvcDevice& d) { return ok(!d.getDevVersion().isEmpty()); }, 8, 0x010, 8, 0x12, "",
        "aa000c12000083f400e88010");
    // The two speeds are sent as little-endian 32-bit floats at the end of the payload: 1.5 is
    // 0x3fc00000, sent as 0000c03f, and -0.5 is 0xbf000000, sent as 000000bf.
    row(
        "aiGimbalSpeedCtrl(1.5, -0.5)", [](UvcDevice& d) { return d.aiGimbalSpeedCtrl(1.5, -0.5); },
        3, 0x023, 3, 0x10, "03000048430000c03f000000bf");
    // Here speeds are sent as signed 16-bit hundredths, low byte first, after a zero field. 0.257
    // gives 25.7, cut to 25 and sent as 1900; -1.0 gives -100, sent as 9cff.
    row(
        "gimbalSpeedCtrl(0.257, -1.0)", [](UvcDevice& d) { return d.gimbalSpeedCtrl(0.257, -1.0); },
        2, 0x004, 2, 0x10, "000019009cff");
    // -25.7 becomes -25, sent as e7ff; rounding would have given -26. 700.0 gives 70000, or
    // 0x11170, which does not fit 16 bits, so 0x1170 remains and is sent as 7011.
    row(
        "gimbalSpeedCtrl truncates toward zero, low 16 bits",
        [](UvcDevice& d) { return d.gimbalSpeedCtrl(-0.257, 700.0); }, 2, 0x004, 2, 0x10,
        "0000e7ff7011");
    // The ratio is sent in thousandths and rounded, unlike the speeds: 1234.5 becomes 1235, or
    // 0x04d3, sent as d304. The 100 before it is sent unchanged as 6400.
    row(
        "cameraSetZoomRatio(1.2345, 100, 1)",
        [](UvcDevice& d) { return d.cameraSetZoomRatio(1.2345, 100, 1); }, 1, 0x283, 1, 0x10,
        "6400d3040000", "", "zoom_i = 1235");
    row(
        "aiSetEnabled(true)", [](UvcDevice& d) { return d.aiSetEnabled(true); }, 3, 0x051, 3, 0x10,
        "0001");
    row(
        "aiSetEnabled(false)", [](UvcDevice& d) { return d.aiSetEnabled(false); }, 3, 0x051, 3,
        0x10, "0000");
    // The three speeds come first although they are the last arguments, scaled by 100: 150, -225
    // and 2000 are 9600, 1fff and d007. The positions follow unscaled: 100, -200 and 300 are 6400,
    // 38ff and 2c01. The two adjacent literals form one string.
    row(
        "gimbalSetSpeedPosition",
        [](UvcDevice& d) { return d.gimbalSetSpeedPosition(100, -200, 300, 1.5, -2.25, 20.0); }, 2,
        0x006, 2, 0x10,
        "96001fffd0076400"
        "38ff2c01");
    row(
        "gimbalLock(true)", [](UvcDevice& d) { return d.gimbalLock(true); }, 2, 0x022, 2, 0x10,
        "010101");
    row(
        "gimbalGetAttitudeInfo",
        [](UvcDevice& d) {
            // The answer is not looked at here; attitudeAnswer() checks the values. This row is
            // about the request, which has no payload.
            int16_t x = 0, y = 0, z = 0;
            return d.gimbalGetAttitudeInfo(x, y, z);
        },
        2, 0x001, 2, 0x12, "");
    row(
        "cameraIndicateUpgrade", [](UvcDevice& d) { return d.cameraIndicateUpgrade(); }, 8, 0x001,
        1, 0x12, "01");
    row(
        "setUgMode(2)", [](UvcDevice& d) { return d.setUgMode(2); }, 8, 0x066, 8, 0x12, "02");
    row(
        "getDevUuid", [](UvcDevice& d) { return ok(!d.getDevUuid().isEmpty()); }, 8, 0x060, 8, 0x12,
        "");
    row(
        "getDevSn", [](UvcDevice& d) { return ok(!d.getDevSn().isEmpty()); }, 8, 0x063, 8, 0x12, "",
        "", "Dev sn = \"KV2P2312000042\"");
    row(
        "getDevInfo", [](UvcDevice& d) { return ok(!d.getDevInfo().isEmpty()); }, 8, 0x065, 8, 0x12,
        "");
    // The switch frames: the address as a little-endian number, first part most significant,
    // then (upgrade only) the PC service's port, then the mode byte 3.
    row(
        "reqDevChangeIpAddr(192.168.90.10)",
        [](UvcDevice& d) {
            // The old address is set only to give the log line a known text. The frame itself
            // carries the address passed as the argument.
            d.dev_ip_ = QStringLiteral("192.168.89.10");
            return d.reqDevChangeIpAddr(QStringLiteral("192.168.90.10"));
        },
        8, 0x064, 8, 0x10, "0a5aa8c003", "", "============== 192.168.89.10");
    row(
        "reqDevChangeIpAddr(10.1.2.3)",
        [](UvcDevice& d) { return d.reqDevChangeIpAddr(QStringLiteral("10.1.2.3")); }, 8, 0x064, 8,
        0x10, "0302010a03");
    row(
        "reqDevUpgrade at 192.168.90.10, port 10086",
        [](UvcDevice& d) {
            // Unlike the address change, the upgrade command takes no argument: its address comes
            // from dev_ip_ and its port from GlobalParams, so both must be set before the call.
            // Port 10086 is 0x2766 and is sent as 6627.
            d.dev_ip_ = QStringLiteral("192.168.90.10");
            kalo::pc::GlobalParams::get().host_port = 10086;
            return d.reqDevUpgrade();
        },
        8, 0x061, 8, 0x10, "145aa8c0662703");
    row(
        "reqDevUpgrade at 172.16.5.10, port 8080",
        [](UvcDevice& d) {
            d.dev_ip_ = QStringLiteral("172.16.5.10");
            kalo::pc::GlobalParams::get().host_port = 8080;
            const int ret = d.reqDevUpgrade();
            // GlobalParams outlives the row, so the port goes back to 10086 before returning;
            // later tests in the same process would otherwise run with 8080. The result is kept in
            // a local so that the restore also happens when the command fails.
            kalo::pc::GlobalParams::get().host_port = 10086;
            return ret;
        },
        8, 0x061, 8, 0x10, "140510ac901f03");
}

// Compares the first frame the camera received with the row, field by field and then as payload
// bytes. Setup must not send a frame of its own, or first() would return that one and the expected
// sequence number 0 would belong to it.
void TestUvcCommands::frames()
{
    QFETCH(Operation, op);
    QFETCH(int, cmd_set);
    QFETCH(int, cmd_id);
    QFETCH(int, receiver);
    QFETCH(int, flags);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);
    QFETCH(QString, log);

    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(op(*rig.device), 0);
    // A frame command can return before its frame has reached the camera, so the list is polled.
    // Calling first() straight away could hit an empty list.
    QVERIFY(SimRig::waitUntil([&] { return !rig.camera->frames().isEmpty(); }, 1000));

    const ProtocolMsg::FrmPacket frame = rig.camera->frames().first();
    QCOMPARE(int(frame.cmd_set), cmd_set);
    QCOMPARE(int(frame.cmd_id), cmd_id);
    QCOMPARE(int(frame.sender), 0xE);
    QCOMPARE(int(frame.receiver), receiver);
    QCOMPARE(int(frame.flags), flags);
    QCOMPARE(int(frame.ver), 0);
    QCOMPARE(int(frame.seq), 0);
    QCOMPARE(payloadOf(frame).toHex(), payload);
    if (!wire.isEmpty()) {
        // The frame is one SET_CUR on selector 2 in its exact length. It is not padded to 60 bytes
        // as the blocks are.
        QCOMPARE(transfersOf(*rig.camera, CameraLink::SET_CUR, 2).first().data.toHex(), wire);
    }
    if (!log.isEmpty()) {
        QVERIFY2(capture.contains(QtDebugMsg, log), qPrintable(capture.dump()));
    }
}

void TestUvcCommands::blocks_data()
{
    // The head column holds just the leading bytes of the block, as hex; blocks() adds the zeros
    // after them.
    QTest::addColumn<Operation>("op");
    QTest::addColumn<int>("selector");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("log");

    auto row = [](const char* name, Operation op, int selector, const char* head, const char* log) {
        QTest::newRow(name) << op << selector << QByteArray(head) << QString::fromLatin1(log);
    };
    row(
        "aiSetTargetSelect(true)", [](UvcDevice& d) { return d.aiSetTargetSelect(true); }, 3, "01",
        "set ai target select true successfully");
    row(
        "aiSetTargetSelect(false)", [](UvcDevice& d) { return d.aiSetTargetSelect(false); }, 3,
        "00", "set ai target select false successfully");
    row(
        "aiSetGestureCtrl(true)", [](UvcDevice& d) { return d.aiSetGestureCtrl(true); }, 4, "01",
        "set ai gesture true successfully");
    row(
        "aiSetGimbalLock(true)", [](UvcDevice& d) { return d.aiSetGimbalLock(true); }, 5, "01",
        "set gimbal lock true successfully");
    row(
        "gimbalReset", [](UvcDevice& d) { return d.gimbalReset(); }, 6, "00",
        "gimbal reset successfully");
    // Adding and removing share selector 7 and differ in the first byte, 00 to add and 01 to
    // remove. The preset number follows, then for an addition the three coordinates as
    // little-endian 16-bit values: 100 is 6400, -200 is 38ff and 300 is 2c01.
    row(
        "gimbalPresetPositionAdd(2, 100, -200, 300)",
        [](UvcDevice& d) { return d.gimbalPresetPositionAdd(2, 100, -200, 300); }, 7,
        "0002640038ff2c01", "add gimbal preset pose successfully");
    row(
        "gimbalPresetPositionRemove(2)",
        [](UvcDevice& d) { return d.gimbalPresetPositionRemove(2); }, 7, "0102",
        "remove gimbal preset pose successfully 2");
}

// Runs each block command twice on one open device: first on a healthy camera, where the complete
// block is compared, then with block transfers failing, where the same call has to return -1.
void TestUvcCommands::blocks()
{
    QFETCH(Operation, op);
    QFETCH(int, selector);
    QFETCH(QByteArray, head);
    QFETCH(QString, log);

    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(op(*rig.device), 0);
    // No wait is needed here, because a block has reached the camera by the time the command
    // returns.
    const auto sets = transfersOf(*rig.camera, CameraLink::SET_CUR, uint8_t(selector));
    // Exactly one transfer is allowed, so a command that repeated its block would fail here even
    // with the right content.
    QCOMPARE(sets.size(), 1);
    QCOMPARE(int(sets.first().entity), int(SimCameraConfig().extension_unit_id));
    QByteArray expected = QByteArray::fromHex(head);
    // The head is filled with zeros up to 60 bytes, so stray data after the meaningful bytes is
    // caught as well. leftJustified() would not shorten a head longer than 60.
    expected = expected.leftJustified(60, '\0');
    QCOMPARE(sets.first().data.toHex(), expected.toHex());
    QVERIFY2(capture.contains(QtDebugMsg, log), qPrintable(capture.dump()));

    // A camera that refuses the block fails the operation.
    SimCameraFaults faults;
    faults.fail_block_transfers = true;
    rig.camera->setFaults(faults);
    QCOMPARE(op(*rig.device), -1);
}

// Reads the three switches in their initial state, after setting them, and while block transfers
// fail.
void TestUvcCommands::blockGetters()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    // Started as true, the opposite of what a fresh camera reports, so a getter that returns 0
    // without writing its reference is noticed.
    bool target = true, gesture = true, lock = true;
    QCOMPARE(rig.device->aiGetTargetSelect(target), 0);
    QCOMPARE(rig.device->aiGetGestureCtrl(gesture), 0);
    QCOMPARE(rig.device->aiGetGimbalLock(lock), 0);
    QVERIFY(!target && !gesture && !lock);

    QCOMPARE(rig.device->aiSetTargetSelect(true), 0);
    QCOMPARE(rig.device->aiSetGestureCtrl(true), 0);
    QCOMPARE(rig.device->aiSetGimbalLock(true), 0);
    QCOMPARE(rig.device->aiGetTargetSelect(target), 0);
    QCOMPARE(rig.device->aiGetGestureCtrl(gesture), 0);
    QCOMPARE(rig.device->aiGetGimbalLock(lock), 0);
    QVERIFY(target && gesture && lock);

    SimCameraFaults faults;
    faults.fail_block_transfers = true;
    rig.camera->setFaults(faults);
    // The camera still holds true for all three at this point. Starting from false therefore shows
    // that a failed read passes nothing on.
    target = gesture = lock = false;
    QCOMPARE(rig.device->aiGetTargetSelect(target), -1);
    QCOMPARE(rig.device->aiGetGestureCtrl(gesture), -1);
    QCOMPARE(rig.device->aiGetGimbalLock(lock), -1);
    QVERIFY(!target && !gesture && !lock);
    // -9 is the transfer result as it appears in the log, while the caller sees just -1. The
    // getters word their messages differently, which is why three spellings are checked; the
    // double space in the setter's message below is part of its text.
    QVERIFY(capture.contains(QtCriticalMsg, QStringLiteral("Invalid ret = -9")));
    QVERIFY(capture.contains(QtCriticalMsg, QStringLiteral("Invalid ret -9")));
    QVERIFY(capture.contains(QtCriticalMsg, QStringLiteral("Invalid ret_val = -9")));
    QCOMPARE(rig.device->aiSetTargetSelect(true), -1);
    QVERIFY(capture.contains(QtCriticalMsg, QStringLiteral("set ai select target true  failed")));
}

void TestUvcCommands::preconditionsWithoutInit_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QString>("pattern");
    for (const OperationRow& row : allOperations()) {
        QTest::newRow(row.name) << row.op << QString::fromLatin1(row.pattern);
    }
}

// A camera whose initialisation failed: I+M and I operations refuse without touching it,
// M and H operations still reach it.
void TestUvcCommands::preconditionsWithoutInit()
{
    QFETCH(Operation, op);
    QFETCH(QString, pattern);

    LogCapture capture;
    SimRig rig;
    // Plain open() gives a working link but leaves the device marked as not initialised, which is
    // the state this test needs.
    QCOMPARE(rig.device->open(), 0);
    const int ret = op(*rig.device);
    const bool refused = pattern.startsWith(QLatin1Char('I'));
    if (refused) {
        QCOMPARE(ret, -1);
        // The count must be exactly one: a command that passes through several checks or helpers
        // may not repeat the warning.
        QCOMPARE(capture.count(QtWarningMsg, QStringLiteral("Device has not been inited")), 1);
        // That nothing arrives cannot be polled for, so the test allows time for a frame that was
        // wrongly queued before it looks at the transfers.
        QThread::msleep(100);
        QVERIFY(rig.camera->transfers().isEmpty());
    } else {
        QCOMPARE(ret, 0);
        QVERIFY(!capture.contains(QtWarningMsg, QStringLiteral("Device has not been inited")));
        QVERIFY(SimRig::waitUntil([&] { return !rig.camera->transfers().isEmpty(); }, 1000));
    }
}

void TestUvcCommands::preconditionsInNetMode_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QString>("pattern");
    for (const OperationRow& row : allOperations()) {
        QTest::newRow(row.name) << row.op << QString::fromLatin1(row.pattern);
    }
}

// A network-mode camera has no open UVC link: mode-checked operations say so, H operations
// fail quietly, N operations go to the camera's HTTP address, which is not known yet, and
// none reaches the camera's USB side.
void TestUvcCommands::preconditionsInNetMode()
{
    QFETCH(Operation, op);
    QFETCH(QString, pattern);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    LogCapture capture;
    SimRig rig(SimCameraConfig(), UvcDevice::NET_MODE);
    // Opening succeeds in network mode without touching the USB link, which the openCalls() check
    // at the end confirms.
    QCOMPARE(rig.device->open(), 0);
    rig.device->inited_ = true;
    QCOMPARE(op(*rig.device), -1);
    // This row has to be tested before the patterns. It is marked I+M, but it logs its own warning
    // in place of the general mode message that the last branch would demand.
    if (name == QLatin1String("getDevSn")) {
        QVERIFY(capture.contains(QtWarningMsg,
                                 QStringLiteral("Not support to set sn in net mode at present")));
    } else if (pattern.endsWith(QLatin1Char('N'))) {
        QCOMPARE(capture.count(QtCriticalMsg, QStringLiteral("Start http client request failed")),
                 1);
        QVERIFY(!capture.contains(QtCriticalMsg, QStringLiteral("Only supported in uvc mode")));
    } else if (pattern != QLatin1String("H")) {
        QCOMPARE(capture.count(QtCriticalMsg, QStringLiteral("Only supported in uvc mode")), 1);
    }
    QCOMPARE(rig.camera->openCalls(), 0);
    QVERIFY(rig.camera->transfers().isEmpty());
}

// A command returns just -1 on failure; the cause is visible only in the log. The first half sends
// on a device that was never opened, the second gets an error status in the camera's answer.
void TestUvcCommands::failedSendIsLogged()
{
    LogCapture capture;
    SimRig closed;
    QCOMPARE(closed.device->aiSetEnabled(true), -1);
    QVERIFY(capture.contains(QtCriticalMsg,
                             QStringLiteral("Error occurred in sendMsgAsync, ret_val = 2")));

    SimCameraConfig config;
    // The fault is active from the start, so openInited() must succeed without a good frame
    // answer. The logged value need not equal the status: 2 is reported as 6 here, while
    // upgradeAnswers() sees 5 reported as 5.
    config.faults.answer_status = 2;
    SimRig rig(config);
    QVERIFY(rig.openInited());
    QVERIFY(rig.device->getDevVersion().isEmpty());
    QVERIFY(capture.contains(QtCriticalMsg,
                             QStringLiteral("Error occurred in sendMsgSync, ret_val = 6")));
}

// Ratios 1.0 to 2.0 map linearly onto the camera's range: min + (ratio - 1) * (max - min),
// rounded. For 100..400, 1.5 gives 100 + 0.5 * 300 = 250 and 1.333 gives 199.9, so 200; for 0..5,
// 1.5 gives 2.5, so 3.
void TestUvcCommands::zoomWrite_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("absolute");
    QTest::newRow("0..100 at 1.5") << 0 << 100 << 1.5 << 50;
    QTest::newRow("100..400 at 1.5") << 100 << 400 << 1.5 << 250;
    QTest::newRow("100..400 at 1.0") << 100 << 400 << 1.0 << 100;
    QTest::newRow("100..400 at 2.0") << 100 << 400 << 2.0 << 400;
    QTest::newRow("100..400 at 1.333, nearest") << 100 << 400 << 1.333 << 200;
    QTest::newRow("0..5 at 1.5, half away from zero") << 0 << 5 << 1.5 << 3;
}

void TestUvcCommands::zoomWrite()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(double, ratio);
    QFETCH(int, absolute);
    LogCapture capture;
    SimCameraConfig config;
    config.zoom_min = uint16_t(min);
    config.zoom_max = uint16_t(max);
    config.zoom_start = uint16_t(min);
    SimRig rig(config);
    QVERIFY(rig.openInited());
    // The last argument chooses the path: 0 writes the standard zoom control, which needs the
    // range, and 1 sends a frame with the ratio itself.
    QCOMPARE(rig.device->cameraSetZoomRatio(ratio, 100, 0), 0);
    QCOMPARE(int(rig.camera->state().zoom), absolute);
    // The write had to fetch the range first, and it stays in these two atomics for later calls.
    QCOMPARE(rig.device->zoom_min_.load(), qint64(min));
    QCOMPARE(rig.device->zoom_max_.load(), qint64(max));
}

// The inverse of the mapping in zoomWrite_data(): 1 + (current - min) / (max - min). At 250 in
// 100..400 that is 1 + 150 / 300 = 1.5.
void TestUvcCommands::zoomRead_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("current");
    QTest::addColumn<double>("ratio");
    QTest::newRow("0..100 at 0") << 0 << 100 << 0 << 1.0;
    QTest::newRow("0..100 at 50") << 0 << 100 << 50 << 1.5;
    QTest::newRow("100..400 at 250") << 100 << 400 << 250 << 1.5;
    QTest::newRow("100..400 at 400") << 100 << 400 << 400 << 2.0;
}

void TestUvcCommands::zoomRead()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, current);
    QFETCH(double, ratio);
    SimCameraConfig config;
    config.zoom_min = uint16_t(min);
    config.zoom_max = uint16_t(max);
    config.zoom_start = uint16_t(current);
    SimRig rig(config);
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->cameraGetZoomRatio(), ratio);
}

// The zoom range is read on first use and kept. A failed read must not be kept, so that the camera
// can recover without being opened again.
void TestUvcCommands::zoomRangeCachedAndRetried()
{
    LogCapture capture;
    SimCameraConfig config;
    config.faults.fail_zoom_range = true;
    SimRig rig(config);
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->cameraGetZoomRatio(), -1.0);
    QCOMPARE(rig.device->cameraSetZoomRatio(1.5, 100, 0), -1);
    // Two messages for two calls show that the second call tried again and did not rely on the
    // first failure.
    QCOMPARE(capture.count(QtCriticalMsg, QStringLiteral("get zoom range failed")), 2);
    // The maximum stays 0 after the failures, so no half-read range can be taken for a valid one
    // later.
    QCOMPARE(rig.device->zoom_max_.load(), qint64(0));

    // A default fault object clears all faults. The same device must now work, although its
    // earlier calls failed.
    rig.camera->setFaults(SimCameraFaults());
    QCOMPARE(rig.device->cameraSetZoomRatio(1.5, 100, 0), 0);
    QCOMPARE(rig.device->cameraGetZoomRatio(), 1.5);
    int a = 0, g = 0, f = 0, z = 0;
    QVERIFY(rig.device->getCameraStatus(a, g, f, z));
    // A ratio of 1.5 is halfway through the range, which the status reports as 50 percent.
    QCOMPARE(z, 50);
    // Read once, then cached.
    QCOMPARE(transfersOf(*rig.camera, CameraLink::GET_MAX, 0x0B).size(), 1);

    // The path-1 frame needs no range at all.
    SimCameraConfig broken;
    broken.faults.fail_zoom_range = true;
    SimRig frame_only(broken);
    QVERIFY(frame_only.openInited());
    QCOMPARE(frame_only.device->cameraSetZoomRatio(1.5, 100, 1), 0);
    QVERIFY(transfersOf(*frame_only.camera, CameraLink::GET_MIN, 0x0B).isEmpty());
}

// The status gives zoom as a percentage of the range: (zoom - min) * 100 / (max - min), rounded.
// In 100..400, 175 gives 75 * 100 / 300 = 25; in 0..400, 2 gives 0.5, which becomes 1.
void TestUvcCommands::statusBlock_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("ratio");
    QTest::newRow("0..100 at the maximum") << 0 << 100 << 100 << 100;
    QTest::newRow("0..100 at the minimum") << 0 << 100 << 0 << 0;
    QTest::newRow("100..400 at the maximum") << 100 << 400 << 400 << 100;
    QTest::newRow("100..400 at the minimum") << 100 << 400 << 100 << 0;
    QTest::newRow("100..400 at 175") << 100 << 400 << 175 << 25;
    QTest::newRow("0..400 at 2, half away from zero") << 0 << 400 << 2 << 1;
}

void TestUvcCommands::statusBlock()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, zoom);
    QFETCH(int, ratio);
    SimCameraConfig config;
    config.zoom_min = uint16_t(min);
    config.zoom_max = uint16_t(max);
    config.zoom_start = uint16_t(zoom);
    config.anti_flicker = 1;
    SimRig rig(config);
    // Plain open() is enough, because reading the status does not require initialisation.
    QCOMPARE(rig.device->open(), 0);
    // The state is read, changed and written back as a whole, so the zoom and anti-flicker values
    // from the configuration are kept.
    SimCameraState state = rig.camera->state();
    state.target_select = true;
    rig.camera->setState(state);

    // None of the expected results is -1, so an output that was never written shows up in the
    // comparisons.
    int ai_lock = -1, gesture_lock = -1, anti_flick = -1, zoom_ratio = -1;
    QVERIFY(rig.device->getCameraStatus(ai_lock, gesture_lock, anti_flick, zoom_ratio));
    // The first output follows the target selection set above; the second stays 0 because gesture
    // control was not switched on.
    QCOMPARE(ai_lock, 1);
    QCOMPARE(gesture_lock, 0);
    QCOMPARE(anti_flick, 1);
    QCOMPARE(zoom_ratio, ratio);
}

void TestUvcCommands::antiFlicker()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->cameraGetAntiFlicker(), 0);
    QCOMPARE(rig.device->cameraSetAntiFlicker(2), 0);
    QCOMPARE(int(rig.camera->state().anti_flicker), 2);
    QCOMPARE(rig.device->cameraGetAntiFlicker(), 2);
    // Only the low byte goes to the camera.
    QCOMPARE(rig.device->cameraSetAntiFlicker(0x101), 0);
    QCOMPARE(rig.device->cameraGetAntiFlicker(), 1);
    // A value that is refused must leave the previous setting in place, so the next read still
    // gives 1.
    QCOMPARE(rig.device->cameraSetAntiFlicker(7), -1);
    QCOMPARE(rig.device->cameraGetAntiFlicker(), 1);
}

void TestUvcCommands::attitudeAnswer()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    SimCameraState state = rig.camera->state();
    // Attitudes are whole hundredths, and the log shows them divided by 100. The three values
    // cover a fraction, a negative number below one unit, and a value that prints without
    // decimals.
    state.attitude[0] = 128;
    state.attitude[1] = -1;
    state.attitude[2] = 10000;
    rig.camera->setState(state);
    int16_t x = 0, y = 0, z = 0;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y, z), 0);
    QCOMPARE(x, int16_t(128));
    QCOMPARE(y, int16_t(-1));
    QCOMPARE(z, int16_t(10000));
    QVERIFY2(capture.contains(QtDebugMsg, QStringLiteral("x = 1.28 ; y = -0.01 ; z = 100")),
             qPrintable(capture.dump()));

    // A failed frame leaves the references alone.
    SimCameraFaults faults;
    faults.answer_status = 2;
    rig.camera->setFaults(faults);
    // 7 differs from the values the camera holds, so overwriting with either zeros or the real
    // attitude would be noticed.
    x = y = z = 7;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y, z), -1);
    QVERIFY(x == 7 && y == 7 && z == 7);
}

void TestUvcCommands::upgradeAnswers()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->cameraIndicateUpgrade(), 0);
    QCOMPARE(rig.camera->state().upgrade_indications, 1);
    QCOMPARE(rig.device->setUgMode(2), 0);
    QCOMPARE(int(rig.camera->state().ug_mode), 2);

    // The fault is set only after both commands have succeeded, so the failure below comes from
    // the answer status alone.
    SimCameraFaults faults;
    faults.answer_status = 5;
    rig.camera->setFaults(faults);
    QCOMPARE(rig.device->setUgMode(3), -1);
    QVERIFY(capture.contains(QtCriticalMsg,
                             QStringLiteral("Error occurred in sendMsgSync, ret_val = 5")));
}

void TestUvcCommands::identity_data()
{
    // Each row changes a default configuration through this function before the camera is built,
    // then lists what each identity call should return for it. An empty log column skips the log
    // check.
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("uuid");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("devsn");
    QTest::addColumn<QString>("log");

    const QByteArray uuid = SimCameraConfig().unique_id;
    QTest::newRow("healthy") << ConfigEdit([](SimCameraConfig&) {}) << QStringLiteral("0.1.2.3")
                             << uuid << QStringLiteral("KV2P2312000042")
                             << QStringLiteral("KV2P2312000042") << QString();
    // chop(1) shortens the serial number from 14 to 13 bytes, so getDevSn() returns nothing.
    // getDevInfo() then fills devsn with the last seven bytes of the device identifier in hex, the
    // same 14 characters that end seqid.
    QTest::newRow("serial number of 13 bytes")
        << ConfigEdit([](SimCameraConfig& c) { c.serial_number.chop(1); })
        << QStringLiteral("0.1.2.3") << uuid << QString() << QStringLiteral("12131415161718")
        << QStringLiteral("Wrong sn length = 13");
    QTest::newRow("serial number padded with NULs") << ConfigEdit([](SimCameraConfig& c) {
        // The explicit sizes keep the NUL bytes, so the answer has the required 14 bytes and
        // passes the length check; the padding must not appear in the resulting string.
        c.serial_number = QByteArray("KV2P12", 6) + QByteArray(8, '\0');
    }) << QStringLiteral("0.1.2.3") << uuid << QStringLiteral("KV2P12")
                                                    << QStringLiteral("KV2P12") << QString();
    QTest::newRow("unique id of 23 bytes")
        << ConfigEdit([](SimCameraConfig& c) { c.unique_id.chop(1); }) << QStringLiteral("0.1.2.3")
        << QByteArray() << QStringLiteral("KV2P2312000042") << QStringLiteral("KV2P2312000042")
        << QStringLiteral("Dev uuid length error, received length is 23");
    // The highest byte is the first part of the text: 0x04030201 reads as 4.3.2.1.
    QTest::newRow("version 4.3.2.1")
        << ConfigEdit([](SimCameraConfig& c) { c.version = 0x04030201; })
        << QStringLiteral("4.3.2.1") << uuid << QStringLiteral("KV2P2312000042")
        << QStringLiteral("KV2P2312000042") << QString();
}

void TestUvcCommands::identity()
{
    QFETCH(ConfigEdit, edit);
    QFETCH(QString, version);
    QFETCH(QByteArray, uuid);
    QFETCH(QString, sn);
    QFETCH(QString, devsn);
    QFETCH(QString, log);

    LogCapture capture;
    SimCameraConfig config;
    edit(config);
    SimRig rig(config);
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->getDevVersion(), version);
    QCOMPARE(rig.device->getDevUuid(), uuid);
    QCOMPARE(rig.device->getDevSn(), sn);
    // getDevInfo() builds its version and seqid from the device information block. They therefore
    // stay the same in the rows that change the separate version or unique id; only devsn depends
    // on the serial number.
    const QJsonObject info = rig.device->getDevInfo();
    QCOMPARE(info.value("product").toString(), QStringLiteral("Pravix_kivu_2P"));
    QCOMPARE(info.value("branch").toString(), QStringLiteral("OA_E"));
    QCOMPARE(info.value("platform").toString(), QStringLiteral("Hi3516DV300"));
    QCOMPARE(info.value("status").toString(), QStringLiteral("release"));
    QCOMPARE(info.value("version").toString(), QStringLiteral("0.1.2.3"));
    QCOMPARE(info.value("seqid").toString(),
             QStringLiteral("0102030405060708090A0B0C0D0E0F101112131415161718"));
    QCOMPARE(info.value("devsn").toString(), devsn);
    // Guards against additional keys, which the comparisons above would not notice.
    QCOMPARE(info.size(), 7);
    if (!log.isEmpty()) {
        QVERIFY2(capture.contains(QtCriticalMsg, log), qPrintable(capture.dump()));
    }
}

void TestUvcCommands::devInfoRejectsUnknownIndices()
{
    LogCapture capture;
    SimCameraConfig config;
    // One index without a known name is enough to reject the whole answer; the result is an empty
    // object, not one with a missing field. The log lists all four indices to show which one was
    // wrong.
    config.device_info[0] = 3;
    SimRig rig(config);
    QVERIFY(rig.openInited());
    QVERIFY(rig.device->getDevInfo().isEmpty());
    QVERIFY2(capture.contains(QtCriticalMsg,
                              QStringLiteral("Error response: Product type = 3 Firmware type = 0 "
                                             "Platform type = 2 Device type = 0")),
             qPrintable(capture.dump()));

    SimCameraConfig short_info;
    // The block is 32 bytes long by default. At 31 it is rejected for its length.
    short_info.device_info.chop(1);
    SimRig rig_short(short_info);
    QVERIFY(rig_short.openInited());
    QVERIFY(rig_short.device->getDevInfo().isEmpty());
    QVERIFY(capture.contains(QtCriticalMsg,
                             QStringLiteral("Dev info length error, received length is 31")));
}

// Follows presets through storing, listing, recall and removal. The list call returns just a
// status, so its content is checked through the log.
void TestUvcCommands::presets()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->gimbalPresetPositionAdd(1, 500, -300, 20), 0);
    QCOMPARE(rig.device->gimbalPresetPositionAdd(2, -100, 200, 0), 0);
    QCOMPARE(rig.camera->state().presets.size(), 2);
    QCOMPARE(rig.device->gimbalPresetPositionGet(), 0);
    QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("get gimbal preset pose successfully")));
    QVERIFY2(capture.contains(QtDebugMsg,
                              QStringLiteral("id = 1 ; x = 500 ; y = -300 ; z = 20 ; param = 0")),
             qPrintable(capture.dump()));
    QVERIFY(capture.contains(QtDebugMsg,
                             QStringLiteral("id = 2 ; x = -100 ; y = 200 ; z = 0 ; param = 0")));

    QCOMPARE(rig.device->gimbalPresetPositionTrigger(1), 0);
    QVERIFY(
        capture.contains(QtDebugMsg, QStringLiteral("trigger gimbal preset pose successfully 1")));
    // Trigger returns once the request is accepted, and the gimbal is still moving then, so the
    // attitude is polled until all three axes match the stored position.
    QVERIFY(SimRig::waitUntil(
        [&] {
            const SimCameraState s = rig.camera->state();
            return s.attitude[0] == 500 && s.attitude[1] == -300 && s.attitude[2] == 20;
        },
        3000));

    QCOMPARE(rig.device->gimbalPresetPositionRemove(1), 0);
    QCOMPARE(rig.camera->state().presets.size(), 1);
    // Recalling a removed preset has to fail, which shows that the removal reached the camera and
    // not just the log.
    QCOMPARE(rig.device->gimbalPresetPositionTrigger(1), -1);
    QVERIFY(capture.contains(QtCriticalMsg, QStringLiteral("trigger gimbal preset pose failed")));
}

void TestUvcCommands::presetListHoldsSixEntries()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    SimCameraState state = rig.camera->state();
    // Nine presets are placed directly in the camera state, more than one answer lists. Setting x
    // to ten times the number ties each log line to its entry: 5 with x = 50 is the sixth and last
    // one reported.
    for (int i = 0; i < 9; ++i) {
        SimPreset preset;
        preset.id = uint8_t(i);
        preset.x = int16_t(i * 10);
        state.presets.append(preset);
    }
    rig.camera->setState(state);
    QCOMPARE(rig.device->gimbalPresetPositionGet(), 0);
    QCOMPARE(capture.count(QtDebugMsg, QStringLiteral("id = ")), 6);
    QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("id = 5 ; x = 50")));
}

// The attitude integrates speed commands over time, on both speed commands.
void TestUvcCommands::speedCommandsMoveTheGimbal()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    QCOMPARE(rig.device->gimbalSpeedCtrl(10.0, -5.0), 0);
    // The speed stays in force until another command replaces it, so the distance grows with this
    // sleep. The bounds checked below are loose because the real duration varies with the
    // machine's load.
    QThread::msleep(400);
    QCOMPARE(rig.device->gimbalSpeedCtrl(0.0, 0.0), 0);
    // Gives the stop time to take effect; a reference reading taken while the gimbal still moves
    // would break the standstill check.
    QThread::msleep(100);
    int16_t x = 0, y1 = 0, z1 = 0;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y1, z1), 0);
    QVERIFY2(y1 > 200 && z1 < -100, qPrintable(QStringLiteral("%1 %2").arg(y1).arg(z1)));
    // The commanded speeds are 10 and -5, so y + 2z should be 0 however long the move took. The
    // margin of 4 covers rounding to whole hundredths.
    QVERIFY(qAbs(y1 + 2 * z1) <= 4);
    QThread::msleep(200);
    int16_t y2 = 0, z2 = 0;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y2, z2), 0);
    QCOMPARE(y2, y1);
    QCOMPARE(z2, z1);

    // The second speed command is tried with AI switched off, and AI is switched on again
    // afterwards. The signs are reversed, so y has to fall and z has to rise from the position
    // reached before.
    QCOMPARE(rig.device->aiSetEnabled(false), 0);
    QCOMPARE(rig.device->aiGimbalSpeedCtrl(-3.0, 6.0), 0);
    QThread::msleep(300);
    QCOMPARE(rig.device->aiGimbalSpeedCtrl(0.0, 0.0), 0);
    QCOMPARE(rig.device->aiSetEnabled(true), 0);
    QThread::msleep(100);
    int16_t y3 = 0, z3 = 0;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y3, z3), 0);
    QVERIFY(y3 < y1 && z3 > z1);
    QVERIFY(rig.camera->state().ai_enabled);
}

// The main window's preset recall: all axes move at speeds that make them arrive together,
// and successive attitude reads watch the gimbal converge on the stored position.
void TestUvcCommands::presetRecallConverges()
{
    LogCapture capture;
    SimRig rig;
    QVERIFY(rig.openInited());
    const int16_t target[3] = {1000, -500, 0};
    const double speed_ref = 20.0;
    int16_t cx = 0, cy = 0, cz = 0;
    QCOMPARE(rig.device->gimbalGetAttitudeInfo(cx, cy, cz), 0);
    // Distances start from the attitude just read, not from an assumed zero position.
    const double dx = target[0] - cx, dy = target[1] - cy, dz = target[2] - cz;
    // m is the time the slowest axis needs at the reference speed, and dividing each distance by
    // it makes all axes finish together. From zero, 1000 and -500 give max(50, 25, 0) = 50 and
    // speeds of 20, -10 and 0. At least one distance must be nonzero, or the division would be by
    // zero.
    const double m
        = std::max({std::abs(dx / speed_ref), std::abs(dy / speed_ref), std::abs(dz / speed_ref)});
    QCOMPARE(
        rig.device->gimbalSetSpeedPosition(target[0], target[1], target[2], dx / m, dy / m, dz / m),
        0);

    QList<int> distances;
    QElapsedTimer timer;
    timer.start();
    // There is no sleep in the loop: each read waits for the camera's answer. The time limit turns
    // a gimbal that never arrives into a failed check below instead of an endless loop.
    while (timer.elapsed() < 3000) {
        int16_t x = 0, y = 0, z = 0;
        QCOMPARE(rig.device->gimbalGetAttitudeInfo(x, y, z), 0);
        // The three axis errors are added up, so 0 means that every axis has arrived.
        distances.append(qAbs(target[0] - x) + qAbs(target[1] - y) + qAbs(target[2] - z));
        if (distances.last() == 0) {
            break;
        }
    }
    QCOMPARE(distances.last(), 0);
    // Fewer reads would mean that the position jumped to the target, and the comparison below
    // would then prove little.
    QVERIFY2(distances.size() >= 3, "the move should take several reads");
    for (int i = 1; i < distances.size(); ++i) {
        // Equal neighbours are allowed because two quick reads may see the same attitude. An
        // increase would mean overshooting or moving away.
        QVERIFY(distances.at(i) <= distances.at(i - 1));
    }
}

// Creates a QCoreApplication, so the test runs without a display. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestUvcCommands)
#include "tst_uvccommands.moc"
