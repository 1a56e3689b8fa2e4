/*
 * Drives UvcDevice against a simulated camera and checks what callers get back, which transfers
 * the camera recorded and what was logged. A test starts a log capture, sets up a camera and a
 * device on top of it, opens the device and sends frames with sendMsgSync or sendMsgAsync. Frames
 * go out as SET_CUR transfers on selector 2 and answers are fetched with GET_RES on the same
 * selector, so counting those records shows how often the device wrote or polled. Tests that need
 * a caller held up inside a synchronous send run it on another thread. The last test swaps the
 * camera's answers for random blocks from AnswerFuzzer, which remembers by sequence number what
 * the caller should see.
 */
#include "LogCapture.h"
#include "SimRig.h"

#include "comm/GlobalSignals.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <random>

using kalo::pc::CameraLink;
using kalo::pc::GlobalSignals;
using kalo::pc::ProtocolMsg;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraFaults;
using kalo::pc::SimTransfer;
using kalo::pc::UvcDevice;

// QFETCH moves each column through a QVariant, so the function type of the "edit" columns has to
// be a registered metatype. The macro must stand at global scope and ahead of the first use, which
// is why it spells the type out instead of using the ConfigEdit alias from the namespace below.
Q_DECLARE_METATYPE(std::function<void(SimCameraConfig&)>)

namespace {

using ConfigEdit = std::function<void(SimCameraConfig&)>;

// A request the simulated camera answers with its 4-byte version.
ProtocolMsg::FrmPacket versionRequest(int payload_len = 0)
{
    ProtocolMsg::FrmPacket frame;
    // Zeroing covers the sequence number and the payload too, so a caller that asks for payload
    // bytes without filling them sends zeros.
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = 0xAA;
    // The length counts the 12 header bytes as well: versionRequest(1) gives 13, and
    // versionRequest(48) gives 60, the longest frame the device accepts.
    frame.len = static_cast<uint16_t>(12 + payload_len);
    frame.flags = 0x12;
    frame.sender = 0xE;
    frame.receiver = 8;
    frame.cmd_set = 8;
    frame.cmd_id = 0x010;
    return frame;
}

// Reads the sequence number back from a frame that sendMsgSync has already processed. The header
// is then in wire order, high byte first, so bytes 0x01 0x02 mean 0x0102 = 258 on any host. The
// result must match the seq under which AnswerFuzzer stored its plan; read in the other order it
// would find no plan and expect a time-out.
uint16_t wireSeq(const ProtocolMsg::FrmPacket& sent)
{
    const auto* b = reinterpret_cast<const uchar*>(&sent);
    return static_cast<uint16_t>((b[4] << 8) | b[5]);
}

// Keeps the order of the camera's records, which lets callers use first(), last() and at() as
// points in time. Failed transfers are included, so a test that wants only delivered frames has to
// look at the result of each one.
QList<SimTransfer> transfersOf(const kalo::pc::SimCamera& camera, uint8_t request, uint8_t selector)
{
    QList<SimTransfer> out;
    for (const SimTransfer& t : camera.transfers()) {
        if (t.request == request && t.selector == selector) {
            out.append(t);
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data is not a test itself
// but fills the rows for the slot it is named after. Each test builds its own camera and device,
// so sequence numbers and transfer records start afresh. The LogCapture is declared ahead of the
// device so that it is destroyed later and still catches what the device logs while shutting down.
class TestUvcTransport : public QObject
{
    Q_OBJECT

private slots:
    void syncAnswerCarriesData();
    void frameLengthLimit_data();
    void frameLengthLimit();
    void refusedWithoutUvcLink();
    void answerFaults_data();
    void answerFaults();
    void asyncFramesDrainOneWritePerCycle();
    void refusedFrameLetsLaterFramesGo_data();
    void refusedFrameLetsLaterFramesGo();
    void receivePollOnlyWhileSyncPending();
    void statusPollOnlyWhileSelected();
    void openPaths_data();
    void openPaths();
    void openTwice();
    void unplugWhileWaiting();
    void destroyReleasesWaitingCallers();
    void stuckCameraNeverBlocksQueueing();
    void randomAnswerBlocksKeepTransportConsistent();
};

void TestUvcTransport::syncAnswerCarriesData()
{
    LogCapture log;
    SimCameraConfig config;
    // Four different bytes make the byte order visible: the answer carries the low byte first, so
    // 0x01020304 arrives as 04030201. The status byte in front of the data is not part of resp.
    config.version = 0x01020304;
    SimRig rig(config);
    QVERIFY(rig.openInited());
    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QCOMPARE(rig.device->sendMsgSync(frame, resp), UvcDevice::ERR_NONE);
    QCOMPARE(resp.toHex(), QByteArray("04030201"));
    // The log prints the command id in decimal, so 0x010 appears as 16.
    QVERIFY(log.contains(QtDebugMsg, QStringLiteral("sendMsgSync, cmd_id = 16 ; cmd_set = 8")));
    QCOMPARE(rig.device->queuedFrames(), size_t(0));
}

void TestUvcTransport::frameLengthLimit_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("result");
    // The limit is tested on both sides, 60 passing and 61 failing, for both ways of sending, as
    // the two calls have to agree on it.
    QTest::newRow("sync 60") << true << 60 << int(UvcDevice::ERR_NONE);
    QTest::newRow("sync 61") << true << 61 << int(UvcDevice::ERR_TOO_LONG);
    QTest::newRow("async 60") << false << 60 << int(UvcDevice::ERR_NONE);
    QTest::newRow("async 61") << false << 61 << int(UvcDevice::ERR_TOO_LONG);
}

void TestUvcTransport::frameLengthLimit()
{
    QFETCH(bool, sync);
    QFETCH(int, len);
    QFETCH(int, result);
    LogCapture log;
    SimRig rig;
    QVERIFY(rig.openInited());
    // len is the whole frame, so the 12 header bytes come off first: 60 asks for 48 payload bytes
    // and 61 for 49.
    ProtocolMsg::FrmPacket frame = versionRequest(len - 12);
    QByteArray resp;
    const UvcDevice::ErrorType ret
        = sync ? rig.device->sendMsgSync(frame, resp) : rig.device->sendMsgAsync(frame);
    QCOMPARE(int(ret), result);
    if (result == UvcDevice::ERR_TOO_LONG) {
        QVERIFY(log.contains(QtWarningMsg, QStringLiteral("Data len 61 > uvc max payload len 60")));
        QCOMPARE(rig.device->queuedFrames(), size_t(0));
        // The refusal must happen before anything is queued. Waiting 100 ms, five cycles of 20 ms,
        // gives a frame that slipped through time to show up as a write.
        QThread::msleep(100);
        QVERIFY(transfersOf(*rig.camera, CameraLink::SET_CUR, 2).isEmpty());
    } else {
        // An asynchronous send returns before its frame is written, so the record has to be waited
        // for. The first write must then carry all 60 bytes.
        QVERIFY(SimRig::waitUntil(
            [&] { return !transfersOf(*rig.camera, CameraLink::SET_CUR, 2).isEmpty(); }, 1000));
        QCOMPARE(transfersOf(*rig.camera, CameraLink::SET_CUR, 2).first().data.size(), 60);
    }
}

void TestUvcTransport::refusedWithoutUvcLink()
{
    LogCapture log;
    SimRig net(SimCameraConfig(), UvcDevice::NET_MODE);
    // In NET_MODE open() reports success yet neither starts the thread nor opens the camera, and
    // the checks below hold it to that. Sending fails because of the mode, not because the device
    // is closed.
    QCOMPARE(net.device->open(), 0);
    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QCOMPARE(net.device->sendMsgSync(frame, resp), UvcDevice::ERR_WRONG_MODE);
    QCOMPARE(net.device->sendMsgAsync(frame), UvcDevice::ERR_WRONG_MODE);
    // One warning from each of the two sends. An exact count also catches a call that logs twice
    // or fails silently.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("This function is only supported in uvc mode")),
             2);
    QVERIFY(!net.device->isRunning());
    QCOMPARE(net.camera->openCalls(), 0);

    // In the default mode but without open(), the same two calls must give a different error, so
    // callers can tell a wrong mode from a missing open.
    SimRig closed;
    frame = versionRequest();
    QCOMPARE(closed.device->sendMsgSync(frame, resp), UvcDevice::ERR_NOT_OPEN);
    QCOMPARE(closed.device->sendMsgAsync(frame), UvcDevice::ERR_NOT_OPEN);
    QCOMPARE(log.count(QtWarningMsg,
                       QStringLiteral("uvc device Id(Vid: 6e30, Pid: fffe, Bus: 1, Port: 3, Class: "
                                      "239, Subclass: 2) not open yet!")),
             2);
}

// Each row pairs one camera fault with the caller's result, the number of frames the camera took
// in full, and one log line that shows which path was followed. Two writes mean that the first
// frame went unanswered and was sent again.
void TestUvcTransport::answerFaults_data()
{
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("log_type");
    QTest::addColumn<QString>("log_text");

    QTest::newRow("healthy") << ConfigEdit([](SimCameraConfig&) {}) << int(UvcDevice::ERR_NONE) << 1
                             << int(QtDebugMsg) << QStringLiteral("recv_len = 60");
    QTest::newRow("answers only the resend")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.answer_only_resend = true; })
        << int(UvcDevice::ERR_NONE) << 2 << int(QtDebugMsg)
        << QStringLiteral("Try to resend packet: seq = 0 , flag = true");
    // Any answer that passes the checks ends the wait, even one reporting an error, so these rows
    // expect a single write. Status 5 is reported as a time-out though the answer did arrive;
    // status 2 becomes ERR_DEVICE.
    QTest::newRow("status 2") << ConfigEdit([](SimCameraConfig& c) { c.faults.answer_status = 2; })
                              << int(UvcDevice::ERR_DEVICE) << 1 << int(QtDebugMsg)
                              << QStringLiteral("recv_len = 60");
    QTest::newRow("status 5") << ConfigEdit([](SimCameraConfig& c) { c.faults.answer_status = 5; })
                              << int(UvcDevice::ERR_TIMEOUT) << 1 << int(QtDebugMsg)
                              << QStringLiteral("recv_len = 60");
    // An answer with the wrong receiver or without the response flag is dropped as if it had never
    // come. The caller therefore goes through the resend and ends in a time-out, as with a camera
    // that stays silent.
    QTest::newRow("wrong receiver")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.answer_receiver = 8; })
        << int(UvcDevice::ERR_TIMEOUT) << 2 << int(QtWarningMsg)
        << QStringLiteral("Invalid receiver: 8");
    QTest::newRow("no response flag")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.no_response_flag = true; })
        << int(UvcDevice::ERR_TIMEOUT) << 2 << int(QtWarningMsg)
        << QStringLiteral("Req frame is not supported at present");
    QTest::newRow("version 2 headers")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.version2_headers = true; })
        << int(UvcDevice::ERR_NONE) << 1 << int(QtDebugMsg) << QStringLiteral("recv_len = 60");
    QTest::newRow("never answers")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.never_answer = true; })
        << int(UvcDevice::ERR_TIMEOUT) << 2 << int(QtDebugMsg)
        << QStringLiteral("Msg check failed, ret_val = 1");
    // Here the writes fail in the transfer itself, so the camera takes no frame and the expected
    // count is 0. The 12 in the text is the length of a request without payload, and -9 is the
    // error returned in place of a byte count.
    QTest::newRow("writes fail")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.fail_frame_writes = true; })
        << int(UvcDevice::ERR_TIMEOUT) << 0 << int(QtWarningMsg)
        << QStringLiteral("uvc_set_ctrl failed, expected len 12 != sended len -9");
}

void TestUvcTransport::answerFaults()
{
    QFETCH(ConfigEdit, edit);
    QFETCH(int, result);
    QFETCH(int, writes);
    QFETCH(int, log_type);
    QFETCH(QString, log_text);

    LogCapture log;
    SimCameraConfig config;
    edit(config);
    SimRig rig(config);
    QVERIFY(rig.openInited());
    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QElapsedTimer timer;
    timer.start();
    const UvcDevice::ErrorType ret = rig.device->sendMsgSync(frame, resp);
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(int(ret), result);
    QVERIFY2(log.contains(QtMsgType(log_type), log_text), qPrintable(log.dump()));
    // Even the worst case, a resend that also goes unanswered, has to come back within 3 s.
    QVERIFY(elapsed < 3000);
    if (ret == UvcDevice::ERR_NONE) {
        QCOMPARE(resp.toHex(), QByteArray("03020100"));
    }
    // The resend may go out only after the first attempt has waited at least a second. An earlier
    // one would send the frame twice to a camera that is merely slow.
    if (writes == 2) {
        QVERIFY(elapsed >= 1000);
    }
    // Frames that reached the camera: the same bytes each time.
    int good_writes = 0;
    QByteArray first;
    for (const SimTransfer& t : transfersOf(*rig.camera, CameraLink::SET_CUR, 2)) {
        // A successful transfer reports the bytes taken, 12 for this frame, while failures carry a
        // negative code and are skipped. Comparing with the first good write shows that a resend
        // keeps its sequence number and checksums, so an answer to either copy fits the pending
        // request.
        if (t.result == 12) {
            if (first.isEmpty()) {
                first = t.data;
            }
            QCOMPARE(t.data, first);
            ++good_writes;
        }
    }
    QCOMPARE(good_writes, writes);
    // With no successful write the resend is still attempted, but the log shows flag = false,
    // unlike the "flag = true" of a frame that did go out.
    if (writes == 0) {
        QVERIFY(log.contains(QtDebugMsg,
                             QStringLiteral("Try to resend packet: seq = 0 , flag = false")));
    }
    // Whatever the outcome, the request must not stay behind in the queue once its caller has
    // returned.
    QCOMPARE(rig.device->queuedFrames(), size_t(0));
}

// Checks three things about asynchronous frames: they reach the camera in the order they were
// queued, they are paced to the device's cycle, and they cause no polling for answers.
void TestUvcTransport::asyncFramesDrainOneWritePerCycle()
{
    LogCapture log;
    SimRig rig;
    QVERIFY(rig.openInited());
    const int count = 10;
    for (int i = 0; i < count; ++i) {
        ProtocolMsg::FrmPacket frame = versionRequest(1);
        // The index in the payload identifies each frame on arrival, so a lost, repeated or
        // swapped frame shows up in the loop below.
        frame.payload[0] = static_cast<uint8_t>(i);
        QCOMPARE(rig.device->sendMsgAsync(frame), UvcDevice::ERR_NONE);
        // The caller's frame is free again at once.
        std::memset(&frame, 0xFF, sizeof(frame));
    }
    QVERIFY(SimRig::waitUntil([&] { return rig.camera->frames().size() == count; }, 3000));
    const auto frames = rig.camera->frames();
    for (int i = 0; i < count; ++i) {
        QCOMPARE(int(frames.at(i).payload[0]), i);
        // The request was built with flags 0x12 and arrives with 0x10, so the asynchronous path
        // clears bit 0x02. Sequence numbers count up from 0 because the device is new.
        QCOMPARE(int(frames.at(i).flags), 0x10);
        QCOMPARE(int(frames.at(i).seq), i);
    }
    // A frame queued after a pause starts a cycle at once; frames queued faster than the
    // cycle still wait for theirs.
    QTest::qWait(3 * UvcDevice::kCycleMs);
    const int later = 6;
    for (int i = 0; i < later; ++i) {
        ProtocolMsg::FrmPacket frame = versionRequest(1);
        QCOMPARE(rig.device->sendMsgAsync(frame), UvcDevice::ERR_NONE);
        // Six frames 2 ms apart are queued within roughly one 20 ms cycle, so they pile up and
        // have to be spread over later cycles.
        QTest::qWait(2);
    }
    QVERIFY(SimRig::waitUntil([&] { return rig.camera->frames().size() == count + later; }, 3000));
    const auto writes = transfersOf(*rig.camera, CameraLink::SET_CUR, 2);
    QCOMPARE(writes.size(), count + later);
    // At most one write per 20 ms cycle, on average over each run: a late cycle shortens
    // the gap to the next one, which keeps to the grid.
    QVERIFY2(writes.at(count - 1).at_us - writes.first().at_us >= (count - 1) * 15000,
             qPrintable(QString::number(writes.at(count - 1).at_us - writes.first().at_us)));
    QVERIFY2(writes.last().at_us - writes.at(count).at_us >= (later - 1) * 15000,
             qPrintable(QString::number(writes.last().at_us - writes.at(count).at_us)));
    QVERIFY(log.contains(QtDebugMsg,
                         QStringLiteral("sendMsgAsync, cmd_id = 16 ; cmd_set = 8 ; seq = 9")));
    // Nobody waits for an answer to an asynchronous frame, so not one read may have been issued
    // for the 16 frames.
    QVERIFY(transfersOf(*rig.camera, CameraLink::GET_RES, 2).isEmpty());
    QCOMPARE(rig.device->queuedFrames(), size_t(0));
}

void TestUvcTransport::refusedFrameLetsLaterFramesGo_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("writes");

    // A stall is the camera's answer and is final; other failures may pass, so they get a
    // few more tries.
    QTest::newRow("stall") << int(kalo::pc::SIM_ERROR_PIPE) << 1;
    QTest::newRow("time-out") << int(kalo::pc::SIM_ERROR_TIMEOUT) << UvcDevice::kMaxWriteFailures;
    QTest::newRow("i/o error") << int(kalo::pc::SIM_ERROR_IO) << UvcDevice::kMaxWriteFailures;
}

// A camera that refuses one kind of frame (here a version request with a one-byte payload).
void TestUvcTransport::refusedFrameLetsLaterFramesGo()
{
    QFETCH(int, refusal);
    QFETCH(int, writes);

    LogCapture log;
    SimCameraConfig config;
    config.faults.refuse_frame = [refusal](const ProtocolMsg::FrmPacket& request) {
        // versionRequest(1) has length 13 and is refused with the row's error code; the plain
        // request has length 12 and gets 0, which lets it through. One camera can thus refuse one
        // frame and answer the next.
        return request.len == 13 ? refusal : 0;
    };
    SimRig rig(config);
    QVERIFY(rig.openInited());
    // Counts only writes that ended in the row's error, leaving out the good frames. It reads the
    // live records, so it can be polled while the device is still working.
    const auto refusedWrites = [&] {
        int n = 0;
        for (const SimTransfer& t : transfersOf(*rig.camera, CameraLink::SET_CUR, 2)) {
            n += t.result == refusal ? 1 : 0;
        }
        return n;
    };

    // An asynchronous frame ahead of a synchronous one: the latter is answered on its first
    // write instead of waiting behind the refused frame until it times out.
    ProtocolMsg::FrmPacket refused = versionRequest(1);
    QCOMPARE(rig.device->sendMsgAsync(refused), UvcDevice::ERR_NONE);
    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QCOMPARE(rig.device->sendMsgSync(frame, resp), UvcDevice::ERR_NONE);
    QCOMPARE(resp.toHex(), QByteArray("03020100"));
    QVERIFY(!log.contains(QStringLiteral("Try to resend packet")));
    QVERIFY(SimRig::waitUntil([&] { return rig.device->queuedFrames() == 0; }, 1000));
    // The pause would reveal a further try after the frame was given up. Without it the count
    // below could be taken too early and pass by luck.
    QThread::msleep(100);
    QCOMPARE(refusedWrites(), writes);
    QCOMPARE(log.count(QtWarningMsg,
                       QStringLiteral("Frame given up after %1 failed writes").arg(writes)),
             1);

    // A refused synchronous frame gets its one resend and times out; frames queued behind it
    // reach the camera while its caller still waits.
    rig.camera->clearRecords();
    // The future comes from std::async, so its destructor waits for the call to end. As it is
    // declared after rig, a check that fails and leaves the test early still keeps the device
    // alive until sendMsgSync has returned.
    auto pending = std::async(std::launch::async, [&] {
        ProtocolMsg::FrmPacket sync_refused = versionRequest(1);
        QByteArray ignored;
        return rig.device->sendMsgSync(sync_refused, ignored);
    });
    QVERIFY(SimRig::waitUntil([&] { return refusedWrites() == writes; }, 1000));
    ProtocolMsg::FrmPacket later = versionRequest();
    QCOMPARE(rig.device->sendMsgAsync(later), UvcDevice::ERR_NONE);
    QVERIFY(SimRig::waitUntil([&] { return rig.camera->frames().size() == 1; }, 1000));
    // A wait of zero seconds only asks whether the call has finished. It must still be running
    // here, which proves that the later frame overtook the refused one and did not simply follow
    // its time-out.
    QCOMPARE(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    QCOMPARE(pending.get(), UvcDevice::ERR_TIMEOUT);
    // The resend is allowed the same number of tries as the first attempt: a stall gives 1 + 1 = 2
    // writes, the other rows twice kMaxWriteFailures.
    QCOMPARE(refusedWrites(), 2 * writes);
    QCOMPARE(rig.device->queuedFrames(), size_t(0));
}

void TestUvcTransport::receivePollOnlyWhileSyncPending()
{
    LogCapture log;
    SimRig rig;
    QVERIFY(rig.openInited());
    QThread::msleep(300);
    // An open device with nothing queued and no selection must leave the bus alone: 300 ms is 15
    // cycles without a single transfer of any kind.
    QVERIFY(rig.camera->transfers().isEmpty());

    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QCOMPARE(rig.device->sendMsgSync(frame, resp), UvcDevice::ERR_NONE);
    const int reads = transfersOf(*rig.camera, CameraLink::GET_RES, 2).size();
    QVERIFY(reads >= 1);
    QThread::msleep(300);
    // Reading has to stop with the answer. The number of reads before that depends on timing, so
    // it is recorded and compared, not fixed.
    QCOMPARE(transfersOf(*rig.camera, CameraLink::GET_RES, 2).size(), reads);
}

void TestUvcTransport::statusPollOnlyWhileSelected()
{
    LogCapture log;
    SimCameraConfig config;
    config.zoom_min = 100;
    config.zoom_max = 400;
    // Zoom starts at its maximum of 400, and the report below is expected to give 100 for it.
    config.zoom_start = 400;
    config.anti_flicker = 2;
    SimRig rig(config);
    auto state = rig.camera->state();
    state.target_select = true;
    state.gesture = true;
    rig.camera->setState(state);

    QList<QList<int>> reports;
    // With this as the context object the lambda runs in the test's own thread, so reports needs
    // no lock. A signal emitted from another thread is delivered only while the event loop runs,
    // hence QTest::qWait in this test and not QThread::msleep.
    connect(&GlobalSignals::get(), &GlobalSignals::devStateUpdate, this,
            [&reports](int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio) {
                reports.append({ai_lock, gesture_lock, anti_flick, zoom_ratio});
            });
    QVERIFY(rig.openInited());
    QTest::qWait(1000);
    QVERIFY(transfersOf(*rig.camera, CameraLink::GET_CUR, 6).isEmpty());
    QVERIFY(reports.isEmpty());

    rig.device->selected_ = true;
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 2, 2000);
    QCOMPARE(reports.first(), (QList<int>{1, 1, 2, 100}));

    rig.device->selected_ = false;
    // A poll that was already under way when selected_ was cleared may still finish. The count is
    // taken after this pause, and from then on it must not change.
    QTest::qWait(100);
    const int polls = transfersOf(*rig.camera, CameraLink::GET_CUR, 6).size();
    QTest::qWait(900);
    QCOMPARE(transfersOf(*rig.camera, CameraLink::GET_CUR, 6).size(), polls);
    // The lambda refers to the local list reports, while the signal source and this both outlive
    // the function. A connection left in place would write to a dead object on the next report.
    disconnect(&GlobalSignals::get(), nullptr, this, nullptr);
}

void TestUvcTransport::openPaths_data()
{
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<bool>("default_id");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("log_type");
    QTest::addColumn<QString>("log_text");
    QTest::addColumn<int>("list_calls");

    // The id that open() is asked for and that the failure texts must name. The vendor and product
    // numbers appear in hex, the rest in decimal.
    const QString id_text
        = QStringLiteral("Id(Vid: 6e30, Pid: fffe, Bus: 1, Port: 3, Class: 239, Subclass: 2)");
    QTest::newRow("healthy") << ConfigEdit([](SimCameraConfig&) {}) << false << 0 << int(QtDebugMsg)
                             << QStringLiteral("Thread =") << 1;
    // An id without any defined field would match nothing in particular, so open() has to stop
    // before it asks for the device list: list_calls is 0 here and 1 in the other rows.
    QTest::newRow("all-default id")
        << ConfigEdit([](SimCameraConfig&) {}) << true << -1 << int(QtWarningMsg)
        << QStringLiteral("No device IDs or classes are defined. Aborting.") << 0;
    QTest::newRow("device list fails")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.fail_device_list = true; }) << false << -1
        << int(QtCriticalMsg) << QStringLiteral("uvc_get_device_list fail") << 1;
    QTest::newRow("not attached") << ConfigEdit([](SimCameraConfig& c) {
        c.faults.unplugged = true;
    }) << false << -1 << int(QtCriticalMsg)
                                  << QStringLiteral("system can't find ") + id_text << 1;
    // The camera sits on port 4 while the id asks for port 3. Vendor and product agree, so the row
    // shows that the port takes part in the match.
    QTest::newRow("another port") << ConfigEdit([](SimCameraConfig& c) { c.usb_id.port = 4; })
                                  << false << -1 << int(QtCriticalMsg)
                                  << QStringLiteral("system can't find ") + id_text << 1;
    QTest::newRow("open refused")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.open_error = kalo::pc::SIM_ERROR_ACCESS; })
        << false << -1 << int(QtCriticalMsg)
        << QStringLiteral("uvc_open failed: Access denied (insufficient permissions) -3") << 1;
    QTest::newRow("no extension unit")
        << ConfigEdit([](SimCameraConfig& c) { c.faults.no_extension_unit = true; }) << false << -1
        << int(QtCriticalMsg) << QStringLiteral("get uvc xu info fail") << 1;
}

void TestUvcTransport::openPaths()
{
    QFETCH(ConfigEdit, edit);
    QFETCH(bool, default_id);
    QFETCH(int, result);
    QFETCH(int, log_type);
    QFETCH(QString, log_text);
    QFETCH(int, list_calls);

    LogCapture log;
    SimCameraConfig config;
    edit(config);
    auto camera = std::make_shared<kalo::pc::SimCamera>(config);
    // Taken from a fresh config and not from the edited one, or the "another port" row would ask
    // for the port the camera was moved to and find it.
    const QUsbDevice::Id id = default_id ? QUsbDevice::Id() : SimCameraConfig().usb_id;
    // The device owns the link through the unique_ptr. The raw pointer is kept only to query
    // isOpen() and is valid as long as device lives.
    auto* link = new kalo::pc::SimCameraLink(camera);
    UvcDevice device(id, std::unique_ptr<CameraLink>(link), UvcDevice::UVC_MODE);

    QCOMPARE(device.open(), result);
    QTRY_VERIFY2(log.contains(QtMsgType(log_type), log_text), qPrintable(log.dump()));
    QCOMPARE(camera->deviceListCalls(), list_calls);
    // A failed open() must leave neither an open link nor a running thread behind, whichever step
    // it failed at.
    QCOMPARE(link->isOpen(), result == 0);
    QCOMPARE(device.isRunning(), result == 0);
}

void TestUvcTransport::openTwice()
{
    LogCapture log;
    SimRig rig;
    QCOMPARE(rig.device->open(), 0);
    // Opening again is not an error: it returns 0 and warns, and the camera must still have been
    // opened only once.
    QCOMPARE(rig.device->open(), 0);
    QVERIFY(log.contains(QtWarningMsg,
                         QStringLiteral("Id(Vid: 6e30, Pid: fffe, Bus: 1, Port: 3, Class: 239, "
                                        "Subclass: 2)  already opened")));
    QCOMPARE(rig.camera->openCalls(), 1);
}

void TestUvcTransport::unplugWhileWaiting()
{
    LogCapture log;
    SimCameraConfig config;
    config.faults.never_answer = true;
    SimRig rig(config);
    QVERIFY(rig.openInited());

    std::atomic<int> result{-1};
    std::atomic<qint64> elapsed{0};
    std::unique_ptr<QThread> caller(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        ProtocolMsg::FrmPacket frame = versionRequest();
        QByteArray resp;
        result = rig.device->sendMsgSync(frame, resp);
        elapsed = timer.elapsed();
    }));
    caller->start();
    QThread::msleep(100);
    // Copied from the faults in use, so never_answer stays set and the only change is that the
    // camera disappears.
    SimCameraFaults faults = config.faults;
    faults.unplugged = true;
    rig.camera->setFaults(faults);
    QVERIFY(caller->wait(5000));
    // An unplugged camera has no error code of its own for a waiting caller, who gets the usual
    // time-out and must get it within the usual time.
    QCOMPARE(result.load(), int(UvcDevice::ERR_TIMEOUT));
    QVERIFY(elapsed.load() < 3000);
    // Once for the run of failed reads, not once per 20 ms cycle.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("uvc_get_ctrl failed: -4")), 1);
    QCOMPARE(rig.device->queuedFrames(), size_t(0));
}

void TestUvcTransport::destroyReleasesWaitingCallers()
{
    LogCapture log;
    SimCameraConfig config;
    config.faults.never_answer = true;
    SimRig rig(config);
    QVERIFY(rig.openInited());

    std::atomic<int> results[2] = {{-1}, {-1}};
    QElapsedTimer since_destroy;
    // Stays -1 when a call returns before the destruction has begun, so the check for >= 0 below
    // rejects a caller that was not really waiting.
    std::atomic<qint64> returned_after[2] = {{-1}, {-1}};
    // The callers hold the object itself, not the owner that is about to let go of it.
    UvcDevice* device = rig.device.get();
    std::vector<std::unique_ptr<QThread>> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back(QThread::create([&, i, device] {
            ProtocolMsg::FrmPacket frame = versionRequest();
            QByteArray resp;
            results[i] = device->sendMsgSync(frame, resp);
            returned_after[i] = since_destroy.isValid() ? since_destroy.elapsed() : -1;
        }));
        callers.back()->start();
    }
    // Gives both threads time to get into sendMsgSync, so that the destructor finds two waiting
    // callers.
    QThread::msleep(200);
    since_destroy.start();
    rig.device.reset();
    const qint64 destroy_ms = since_destroy.elapsed();
    for (auto& caller : callers) {
        QVERIFY(caller->wait(3000));
    }
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(results[i].load(), int(UvcDevice::ERR_TIMEOUT));
        QVERIFY(returned_after[i].load() >= 0);
        // A silent camera would keep a caller waiting for at least 1000 ms before the resend.
        // Destruction starts about 200 ms in, so a return within 500 ms can only come from the
        // destructor waking the caller.
        QVERIFY2(returned_after[i].load() < 500, qPrintable(QString::number(returned_after[i])));
    }
    QVERIFY2(destroy_ms < 500, qPrintable(QString::number(destroy_ms)));
    QVERIFY(log.contains(QtDebugMsg,
                         QStringLiteral("***[ virtual kalo::pc::UvcDevice::~UvcDevice() ]***")));
}

// A camera that stops answering on the bus holds up the device thread for each transfer's
// time-out; callers queueing frames meanwhile must not wait for it.
void TestUvcTransport::stuckCameraNeverBlocksQueueing()
{
    LogCapture log;
    SimCameraConfig config;
    config.faults.stuck_transfer_ms = 1000;
    SimRig rig(config);
    QVERIFY(rig.openInited());

    std::atomic<int> result{-1};
    std::atomic<qint64> elapsed{0};
    std::unique_ptr<QThread> caller(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        ProtocolMsg::FrmPacket frame = versionRequest();
        QByteArray resp;
        result = rig.device->sendMsgSync(frame, resp);
        elapsed = timer.elapsed();
    }));
    caller->start();
    QThread::msleep(100);
    qint64 slowest = 0;
    // Ten frames 100 ms apart cover about a second, the length of one stuck transfer, so some of
    // them are queued while the device thread is held up in it.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        ProtocolMsg::FrmPacket frame = versionRequest();
        QCOMPARE(rig.device->sendMsgAsync(frame), UvcDevice::ERR_NONE);
        slowest = std::max(slowest, timer.elapsed());
        QThread::msleep(100);
    }
    // A queueing call that shared a lock with the transfer would take up to 1000 ms; 200 ms leaves
    // room for scheduling but not for that.
    QVERIFY2(slowest < 200, qPrintable(QString::number(slowest)));
    QVERIFY(caller->wait(5000));
    QCOMPARE(result.load(), int(UvcDevice::ERR_TIMEOUT));
    QVERIFY2(elapsed.load() < 2500, qPrintable(QString::number(elapsed)));

    QElapsedTimer timer;
    timer.start();
    rig.device.reset();
    // The destructor may have to sit out the transfer in progress, but it must not write out the
    // queue first: at 1000 ms per transfer the frames still waiting would take far longer than
    // 2500 ms.
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

namespace {

// What the camera was made to say to one request, decided when the request arrived.
struct AnswerPlan
{
    bool answered = false;
    uint8_t status = 0;
    QByteArray data;
};

// Builds answer blocks with the application's own codec, then spoils them in the ways a
// camera's answer can be wrong.
class AnswerFuzzer
{
public:
    explicit AnswerFuzzer(uint32_t seed)
        : rng_(seed)
    {
    }

    // Called with each request that reaches the camera, and returns the blocks the camera will
    // hand out. Noise comes first, so the transport has to skip it to get to the real answer. The
    // plan is stored before the blocks are returned, so a caller that has its answer can rely on
    // finding the plan.
    QList<QByteArray> blocksFor(const ProtocolMsg::FrmPacket& request)
    {
        QMutexLocker lock(&mutex_);
        QList<QByteArray> blocks;
        // A sequence number seen before means a resend. It gets noise only and keeps its first
        // plan, so a request that was left unanswered stays that way and its expected result does
        // not change.
        const bool resend = plans_.count(request.seq) > 0;
        const int noise = pick(0, 3);
        for (int i = 0; i < noise; ++i) {
            blocks.append(noiseBlock(request));
        }
        if (resend) {
            return blocks;
        }
        AnswerPlan plan;
        // 95 of the 100 values lead to an answer. The rest leave the caller to its resend and
        // time-out, which is slow, so they are kept rare.
        plan.answered = pick(0, 99) >= 5;
        if (plan.answered) {
            const int roll = pick(0, 9);
            // Rolls 0 to 5 give success, 6 gives status 5, and 7 to 9 give a random non-zero
            // status, which may also turn out to be 5.
            plan.status = roll < 6 ? 0 : roll == 6 ? 5 : static_cast<uint8_t>(pick(1, 255));
            // At most 47 bytes, as 12 for the header, 1 for the status and 47 of data fill the
            // 60-byte block exactly.
            plan.data = randomBytes(pick(0, 47));
            blocks.append(answer(request, request.seq, 0xE, 0x01, plan.status, plan.data,
                                 pick(0, 1) == 1 ? 2 : 0));
            // A repeat with other data must not change what the caller got.
            if (pick(0, 3) == 0) {
                blocks.append(answer(request, request.seq, 0xE, 0x01, 0, randomBytes(8), 0));
            }
        }
        plans_[request.seq] = plan;
        return blocks;
    }

    // An unknown sequence number yields a default plan, that is, an unanswered request. The lock
    // is needed because test threads call this while requests are still being answered.
    AnswerPlan plan(uint16_t seq)
    {
        QMutexLocker lock(&mutex_);
        return plans_[seq];
    }

private:
    // Both ends are included. It advances rng_ without locking, so it may be called only while
    // mutex_ is held, as blocksFor does for itself and its helpers.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    QByteArray randomBytes(int n)
    {
        QByteArray out(n, '\0');
        for (char& c : out) {
            c = static_cast<char>(pick(0, 255));
        }
        return out;
    }

    // Builds one 60-byte block. The length defaults to 13 plus the data, so 4 data bytes give 17;
    // passing len overrides it without changing the payload, which is how a frame with no status
    // byte is made. Data must not exceed 47 bytes, or the block would cut it off.
    static QByteArray answer(const ProtocolMsg::FrmPacket& request, uint16_t seq, uint8_t receiver,
                             uint8_t flags, uint8_t status, const QByteArray& data, uint8_t ver,
                             int len = -1)
    {
        ProtocolMsg::FrmPacket frame{};
        frame.sof = 0xAA;
        frame.ver = ver;
        frame.len = static_cast<uint16_t>(len >= 0 ? len : 13 + data.size());
        frame.flags = flags;
        frame.seq = seq;
        frame.sender = request.receiver;
        frame.receiver = receiver;
        frame.cmd_set = request.cmd_set;
        frame.cmd_id = request.cmd_id;
        frame.payload[0] = status;
        std::memcpy(frame.payload + 1, data.constData(), static_cast<size_t>(data.size()));
        ProtocolMsg codec;
        codec.frmHeaderProcessForSend(frame);
        return QByteArray(reinterpret_cast<const char*>(&frame), 60);
    }

    // Every kind of block made here must be one the transport ignores. If one could pass as an
    // answer, the caller would get data that the stored plan knows nothing about.
    QByteArray noiseBlock(const ProtocolMsg::FrmPacket& request)
    {
        const uint16_t seq = request.seq;
        switch (pick(0, 8)) {
        case 0:
            return randomBytes(60);
        case 1:
            return QByteArray(60, '\0');
        case 2: // someone else's answer, far from any pending sequence number
            // Flipping the top bit turns 5 into 32773. The test sends about a hundred requests
            // counted from 0, so no such number is pending.
            return answer(request, seq ^ 0x8000, 0xE, 0x01, 0, randomBytes(4), 0);
        case 3:
            // The right receiver is 0xE = 14, so a pick from 0 to 13 is wrong each time.
            return answer(request, seq, static_cast<uint8_t>(pick(0, 13)), 0x01, 0, randomBytes(4),
                          0);
        case 4:
            return answer(request, seq, 0xE, 0x12, 0, randomBytes(4), 0);
        case 5: // no status byte
            return answer(request, seq, 0xE, 0x01, 0, QByteArray(), 0, 12);
        case 6: { // a length that lies past the block
            QByteArray block = answer(request, seq, 0xE, 0x01, 0, randomBytes(4), 0);
            // The length has 12 bits: the low half of byte 1 holds the upper four and byte 2 the
            // rest, so 300 = 0x12C is stored as 1 and 0x2C. The range runs from one past the block
            // to the largest value that fits, and the upper half of byte 1 is kept.
            const int lie = pick(61, 4095);
            block[1] = static_cast<char>((block[1] & 0xF0) | (lie >> 8));
            block[2] = static_cast<char>(lie & 0xFF);
            return block;
        }
        case 7: { // damaged after its checksum was computed
            QByteArray block = answer(request, seq, 0xE, 0x01, 0, randomBytes(20), pick(0, 1) * 2);
            // With 20 data bytes the frame is 13 + 20 = 33 bytes long, so positions 0 to 32 hit
            // the header, the status or the data, never the unused rest of the block. Exactly one
            // bit changes.
            const int at = pick(0, 32);
            block[at] = static_cast<char>(block[at] ^ (1 << pick(0, 7)));
            return block;
        }
        default: { // version 2 with a wrong header checksum
            QByteArray block = answer(request, seq, 0xE, 0x01, 0, randomBytes(4), 2);
            // XOR with a non-zero value changes the byte whatever it was, so the checksum cannot
            // be right by chance.
            block[8] = static_cast<char>(block[8] ^ 0x5A);
            return block;
        }
        }
    }

    // Guards both rng_ and plans_, which are used from the camera's side and from the test's
    // caller threads.
    QMutex mutex_;
    std::mt19937 rng_;
    std::map<uint16_t, AnswerPlan> plans_;
};

} // namespace

// Three threads send at once while the camera mixes noise, repeats and real answers. Every call
// must end with exactly the result and data planned for its own sequence number, which also shows
// that answers do not get mixed up between callers.
void TestUvcTransport::randomAnswerBlocksKeepTransportConsistent()
{
    LogCapture log;
    // Fixes the stream of random numbers and is printed on failure. Thread timing still decides
    // which request draws which part of the stream.
    const uint32_t seed = 20240611;
    auto fuzzer = std::make_shared<AnswerFuzzer>(seed);
    SimCameraConfig config;
    config.faults.answer_override
        = [fuzzer](const ProtocolMsg::FrmPacket& request) { return fuzzer->blocksFor(request); };
    SimRig rig(config);
    QVERIFY(rig.openInited());

    constexpr int kThreads = 3;
    constexpr int kRequests = 40;
    QMutex failures_mutex;
    // Problems are collected as text and checked after the threads have ended, because a failing
    // QVERIFY inside the lambda would only return from the lambda and not from the test.
    QStringList failures;
    std::vector<std::unique_ptr<QThread>> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back(QThread::create([&] {
            for (int i = 0; i < kRequests; ++i) {
                ProtocolMsg::FrmPacket frame = versionRequest();
                QByteArray resp;
                QElapsedTimer timer;
                timer.start();
                const UvcDevice::ErrorType ret = rig.device->sendMsgSync(frame, resp);
                const qint64 elapsed = timer.elapsed();
                const uint16_t seq = wireSeq(frame);
                const AnswerPlan plan = fuzzer->plan(seq);
                UvcDevice::ErrorType expected = UvcDevice::ERR_TIMEOUT;
                // Mirrors the rules the fault table checks: 0 is success, 5 counts as a time-out,
                // anything else is a device error, and no answer is a time-out too.
                if (plan.answered) {
                    expected = plan.status == 0   ? UvcDevice::ERR_NONE
                               : plan.status == 5 ? UvcDevice::ERR_TIMEOUT
                                                  : UvcDevice::ERR_DEVICE;
                }
                QString problem;
                if (ret != expected) {
                    problem = QStringLiteral("result %1, expected %2").arg(ret).arg(expected);
                } else if (plan.answered && resp != plan.data) {
                    problem = QStringLiteral("data %1, expected %2")
                                  .arg(QString::fromLatin1(resp.toHex()),
                                       QString::fromLatin1(plan.data.toHex()));
                } else if (elapsed > 2500) {
                    problem = QStringLiteral("took %1 ms").arg(elapsed);
                }
                if (!problem.isEmpty()) {
                    QMutexLocker lock(&failures_mutex);
                    failures.append(QStringLiteral("seq %1: ").arg(seq) + problem);
                }
            }
        }));
        callers.back()->start();
    }
    for (auto& caller : callers) {
        // Forty requests at the 2500 ms allowed for each come to 100 s, so 120 s is enough even if
        // every one of them is slow.
        QVERIFY(caller->wait(120000));
    }
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("seed %1\n").arg(seed) + failures.join('\n')));
    QCOMPARE(rig.device->queuedFrames(), size_t(0));

    // Afterwards the link works as before.
    rig.camera->setFaults(SimCameraFaults());
    ProtocolMsg::FrmPacket frame = versionRequest();
    QByteArray resp;
    QCOMPARE(rig.device->sendMsgSync(frame, resp), UvcDevice::ERR_NONE);
    QCOMPARE(resp.toHex(), QByteArray("03020100"));
}

// Supplies main() with a QCoreApplication, whose event loop the qWait and QTRY calls use, and
// needs no display. The moc include below it is required because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestUvcTransport)
#include "tst_uvctransport.moc"
