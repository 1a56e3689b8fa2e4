/*
 * Checks the simulated camera's USB side in two ways: the descriptors it would present to a host,
 * and its answers to extension unit transfers. For the descriptors, a configuration is built, its
 * bytes are walked to recompute the totals its headers declare, and the result is then parsed
 * again by the reader in UvcDescriptors. For the transfers, requests go straight into a camera
 * object and the tests compare the return value, the bytes and what the camera recorded. Each test
 * builds its own camera or descriptors, so no state passes between rows.
 */
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimUsbDescriptors.h"
#include "uvc/UvcDescriptors.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>

using kalo::pc::ProtocolMsg;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimTransfer;
using kalo::pc::SimUsbDescriptors;
using kalo::pc::UvcDescriptors;

namespace {

// Totals gathered in one pass over a configuration. The header totals are what the descriptors
// claim and the byte counts are what was found, so a test can compare them. A header total of -1
// means no such header was met.
struct Walk
{
    bool lengths_ok = true;
    int interfaces = 0;
    int endpoints = 0;
    int vc_header_total = -1;
    int vc_units_bytes = 0;
    int vs_header_total = -1;
    int vs_bytes = 0;
    QList<int> subtypes;
};

// Walks the configuration the way a host does: every bLength inside the buffer, none zero,
// class-specific lengths added up per interface.
Walk walk(const QByteArray& config)
{
    Walk w;
    const auto* p = reinterpret_cast<const uint8_t*>(config.constData());
    const int size = config.size();
    int current_subclass = -1;
    for (int at = 0; at < size;) {
        const int len = p[at];
        // A descriptor needs at least its length and type bytes, and a length of 0 would keep the
        // loop at the same offset for ever. Since overruns also stop here, lengths_ok stays true
        // only when the descriptors fill the buffer exactly.
        if (len < 2 || at + len > size) {
            w.lengths_ok = false;
            return w;
        }
        const uint8_t type = p[at + 1];
        if (type == 0x04) {
            ++w.interfaces;
            // Class-specific descriptors don't name their interface, so this subclass applies to
            // them until the next interface descriptor. In USB video, 1 is control and 2 is
            // streaming.
            current_subclass = p[at + 6];
        } else if (type == 0x05) {
            ++w.endpoints;
        } else if (type == 0x24) {
            // Subtype numbers repeat between the two subclasses, so both go into one key: an
            // extension unit, subtype 6 under control, becomes 0x106.
            w.subtypes.append(current_subclass * 0x100 + p[at + 2]);
            if (current_subclass == 1) {
                if (p[at + 2] == 0x01) {
                    w.vc_header_total = qFromLittleEndian<uint16_t>(p + at + 5);
                }
                // The header's own length is counted too, because its declared total includes
                // itself.
                w.vc_units_bytes += len;
            } else if (current_subclass == 2) {
                if (p[at + 2] == 0x01) {
                    // The total sits at offset 4 here but at 5 in the control header, where a
                    // two-byte version comes first.
                    w.vs_header_total = qFromLittleEndian<uint16_t>(p + at + 4);
                }
                w.vs_bytes += len;
            }
        }
        at += len;
    }
    return w;
}

// A request without payload, so its length equals the header length. The whole packet is zeroed
// first, which leaves no stray bytes in fields not set here.
ProtocolMsg::FrmPacket versionRequest()
{
    ProtocolMsg::FrmPacket frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = ProtocolMsg::kSof;
    frame.len = ProtocolMsg::kHeaderLen;
    frame.flags = ProtocolMsg::kRequestFlags;
    frame.sender = 0xE;
    frame.receiver = 8;
    frame.cmd_set = 8;
    frame.cmd_id = 0x010;
    ProtocolMsg codec;
    frame.seq = 7;
    codec.frmHeaderProcessForSend(frame);
    return frame;
}

} // namespace

class TestSimUsbDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void layoutAddsUp_data();
    void layoutAddsUp();
    void stringDescriptors();
    void controlInformation_data();
    void controlInformation();
    void paddedFrameReadsAsUnpadded();
};

// The processing unit is one byte longer from UVC 1.10 on, which adds a video standards field,
// hence 12 against 11.
void TestSimUsbDescriptors::layoutAddsUp_data()
{
    QTest::addColumn<int>("uvc_version");
    QTest::addColumn<int>("xu");
    QTest::addColumn<bool>("no_xu");
    QTest::addColumn<int>("pu_length");
    QTest::newRow("1.10, unit 4") << 0x0110 << 4 << false << 12;
    QTest::newRow("1.00, unit 4") << 0x0100 << 4 << false << 11;
    QTest::newRow("unit 3 moves the output terminal") << 0x0110 << 3 << false << 12;
    QTest::newRow("unit 9") << 0x0110 << 9 << false << 12;
    QTest::newRow("no extension unit") << 0x0110 << 4 << true << 12;
}

void TestSimUsbDescriptors::layoutAddsUp()
{
    QFETCH(int, uvc_version);
    QFETCH(int, xu);
    QFETCH(bool, no_xu);
    QFETCH(int, pu_length);
    SimCameraConfig config;
    config.uvc_version = static_cast<uint16_t>(uvc_version);
    config.extension_unit_id = static_cast<uint8_t>(xu);
    config.faults.no_extension_unit = no_xu;
    const SimUsbDescriptors descriptors(config);

    const QByteArray device = descriptors.device();
    QCOMPARE(device.size(), 18);
    const auto* d = reinterpret_cast<const uint8_t*>(device.constData());
    // Class EF, subclass 02, protocol 01 tells the host that interface association descriptors
    // group the interfaces into functions.
    QCOMPARE(int(d[4]), 0xEF);
    QCOMPARE(int(d[5]), 0x02);
    QCOMPARE(int(d[6]), 0x01);
    QCOMPARE(qFromLittleEndian<uint16_t>(d + 8), config.usb_id.vid);
    QCOMPARE(qFromLittleEndian<uint16_t>(d + 10), config.usb_id.pid);

    const QByteArray cfg = descriptors.configuration();
    QCOMPARE(int(qFromLittleEndian<uint16_t>(cfg.constData() + 2)), cfg.size());
    const Walk w = walk(cfg);
    QVERIFY(w.lengths_ok);
    QCOMPARE(w.interfaces, 3); // control, streaming alt 0 and alt 1
    QCOMPARE(w.endpoints, 2);
    QCOMPARE(w.vc_header_total, w.vc_units_bytes);
    QCOMPARE(w.vs_header_total, w.vs_bytes);
    QCOMPARE(w.subtypes.count(0x100 + 0x06), no_xu ? 0 : 1);
    // Searches for the type and subtype bytes, so the length is the byte before the match. The
    // first match is the one wanted: in a streaming interface, subtype 5 means an uncompressed
    // frame instead.
    const int pu_at = cfg.indexOf(QByteArray::fromHex("2405"));
    QVERIFY(pu_at > 0);
    QCOMPARE(int(uint8_t(cfg.at(pu_at - 1))), pu_length);

    // An independent reader finds the units where the links will look for them.
    const QByteArray all = descriptors.sysfs();
    const UvcDescriptors::Units units
        = UvcDescriptors::parse(reinterpret_cast<const uint8_t*>(all.constData()), all.size());
    QCOMPARE(units.control_interface, 0);
    QCOMPARE(units.camera_terminal, int(SimCamera::kCameraTerminalId));
    QCOMPARE(units.processing_unit, int(SimCamera::kProcessingUnitId));
    QCOMPARE(units.extension_unit, no_xu ? -1 : xu);
    if (!no_xu) {
        QCOMPARE(units.extension_controls, int(SimUsbDescriptors::kXuControls));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(units.extension_guid.data()), 16),
                 SimUsbDescriptors::extensionGuid());
        // Unit and terminal ids share one number space within the control interface, so the
        // terminal has to give way when the extension unit takes its id.
        QVERIFY(descriptors.outputTerminalId() != xu);
    }
}

void TestSimUsbDescriptors::stringDescriptors()
{
    SimCameraConfig config;
    const SimUsbDescriptors descriptors(config);
    // Index 0 lists the languages: length 4, type 3, then 0x0409 (US English) in little-endian
    // order.
    QCOMPARE(descriptors.string(0, 0), QByteArray::fromHex("04030904"));
    const QByteArray serial = descriptors.string(SimUsbDescriptors::kSerialString, 0x0409);
    QCOMPARE(int(uint8_t(serial.at(0))), serial.size());
    // After the two header bytes come UTF-16 units of two bytes each; a 10-character serial would
    // make 22 bytes, and (22 - 2) / 2 gives 10 back.
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(serial.constData() + 2),
                                (serial.size() - 2) / 2),
             QString::fromLatin1(config.serial_number));
    QVERIFY(descriptors.string(SimUsbDescriptors::kProductString, 0x0407).isEmpty());
    QVERIFY(descriptors.string(9, 0x0409).isEmpty());
}

// Request 0x85 asks for a control's length and 0x86 for its capabilities. The answer 3c00 is 60 in
// little-endian order, and 03 means both reading and writing are supported. Rows expecting -9 are
// refusals, whose data is not compared.
void TestSimUsbDescriptors::controlInformation_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("frame channel length") << 2 << 0x85 << 2 << 2 << QByteArray::fromHex("3c00");
    QTest::newRow("block length") << 7 << 0x85 << 2 << 2 << QByteArray::fromHex("3c00");
    QTest::newRow("frame channel info") << 2 << 0x86 << 1 << 1 << QByteArray::fromHex("03");
    QTest::newRow("block info") << 5 << 0x86 << 1 << 1 << QByteArray::fromHex("03");
    QTest::newRow("length asked with 1 byte") << 2 << 0x85 << 1 << -9 << QByteArray();
    QTest::newRow("selector 1 has no control") << 1 << 0x85 << 2 << -9 << QByteArray();
    QTest::newRow("selector 8 is not declared") << 8 << 0x86 << 1 << -9 << QByteArray();
}

void TestSimUsbDescriptors::controlInformation()
{
    QFETCH(int, selector);
    QFETCH(int, request);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(QByteArray, answer);
    SimCamera camera;
    // Filled with a non-zero pattern, since the high byte of 3c00 is zero and a cleared buffer
    // would hide that it was never written.
    uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    QCOMPARE(camera.xuGet(4, static_cast<uint8_t>(selector), data, length,
                          static_cast<uint8_t>(request)),
             result);
    if (result > 0) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data), result), answer);
    }
    const QList<SimTransfer> transfers = camera.transfers();
    // Refused requests must be recorded as well, so this holds for every row.
    QCOMPARE(transfers.size(), 1);
    QCOMPARE(int(transfers.first().request), request);
}

// Sends the same request once at its bare length and once padded with zeros to a full block. The
// recorded length must be the header's in both cases, not the number of bytes written.
void TestSimUsbDescriptors::paddedFrameReadsAsUnpadded()
{
    for (const int written : {int(ProtocolMsg::kHeaderLen), SimCamera::kBlockLen}) {
        SimCamera camera;
        ProtocolMsg::FrmPacket frame = versionRequest();
        uint8_t block[SimCamera::kBlockLen] = {};
        std::memcpy(block, &frame, ProtocolMsg::kHeaderLen);
        QCOMPARE(camera.xuSetCur(4, 2, block, written), written);
        QCOMPARE(camera.frames().size(), 1);
        QCOMPARE(int(camera.frames().first().len), int(ProtocolMsg::kHeaderLen));
        uint8_t answer[SimCamera::kBlockLen] = {};
        // The answer is read from the same camera after the write, here with request 0x84, to show
        // that the padded frame was also processed and not just stored.
        QCOMPARE(camera.xuGet(4, 2, answer, SimCamera::kBlockLen, 0x84), SimCamera::kBlockLen);
        QCOMPARE(int(answer[0]), int(ProtocolMsg::kSof));
        // The answer carries the status byte and the 4-byte version after the header.
        QCOMPARE(qFromLittleEndian<uint32_t>(answer + ProtocolMsg::kHeaderLen + 1),
                 camera.config().version);
    }
}

QTEST_GUILESS_MAIN(TestSimUsbDescriptors)
#include "tst_simusbdescriptors.moc"
