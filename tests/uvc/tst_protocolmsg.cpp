/*
 * Checks the frame codec in both directions. Frames are built as structs in host order, turned
 * into wire bytes by the send transform, then handed to the receive check, whose return code tells
 * why a frame was refused. Most refusal cases start from a good frame and damage one spot, so that
 * a single check is responsible for the code. Further tests compare the wire layout byte by byte
 * and follow the sequence counter through its wrap.
 */
#include "LogCapture.h"

#include "comm/Util.h"
#include "uvc/ProtocolMsg.h"

#include <QtTest>

#include <cstring>

using kalo::pc::ProtocolMsg;
using kalo::pc::Util;

namespace {

// Builds a frame in host order with both checksums still zero; wire() has them filled in. The
// length counts the 12 header bytes too, so 8 payload bytes give 20. The payload must fit the
// frame's payload array, as it is copied whole.
ProtocolMsg::FrmPacket request(uint8_t receiver, uint8_t cmd_set, uint16_t cmd_id,
                               const QByteArray& payload, uint16_t seq, uint8_t ver = 0)
{
    ProtocolMsg::FrmPacket frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = 0xAA;
    frame.ver = ver;
    frame.len = static_cast<uint16_t>(12 + payload.size());
    frame.flags = 0x12;
    frame.seq = seq;
    frame.sender = 0xE;
    frame.receiver = receiver;
    frame.cmd_set = cmd_set;
    frame.cmd_id = cmd_id;
    std::memcpy(frame.payload, payload.constData(), static_cast<size_t>(payload.size()));
    return frame;
}

// The wire bytes of a frame, padded to a 60-byte block the way the frame channel delivers it.
QByteArray wire(ProtocolMsg::FrmPacket frame, int block = 0)
{
    // Read before the transform, which rewrites the header words in place as big-endian;
    // afterwards frame.len no longer holds the host value.
    const int len = frame.len;
    ProtocolMsg codec;
    codec.frmHeaderProcessForSend(frame);
    QByteArray bytes(reinterpret_cast<const char*>(&frame), len);
    if (block > len) {
        bytes = bytes.leftJustified(block, '\0');
    }
    return bytes;
}

// Takes the bytes by value because the parser converts the header inside the buffer it is given,
// and the caller's data must stay as it was.
int check(QByteArray bytes)
{
    ProtocolMsg codec;
    return codec.frmCheckAndParseForRecv(reinterpret_cast<unsigned char*>(bytes.data()),
                                         bytes.size());
}

} // namespace

class TestProtocolMsg : public QObject
{
    Q_OBJECT

private slots:
    void receiveCheck_data();
    void receiveCheck();
    void shortBufferLogsItsLength();
    void headerRoundTrip();
    void oversizedHeaderLengthStaysInsideFrame();
    void sequenceCounterWraps();
};

void TestProtocolMsg::receiveCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 0 accepts the frame, 1 is a wrong start byte, 2 fewer than 12 bytes, 3 a header length
    // beyond the bytes received, 4 a wrong header checksum and 5 a wrong frame checksum.
    QTest::addColumn<int>("code");

    const QByteArray payload = QByteArray::fromHex("0102030405060708");
    const QByteArray good = wire(request(8, 8, 0x010, payload, 7), 60);
    const QByteArray good_v2 = wire(request(3, 3, 0x023, payload, 9, 2), 60);

    QTest::newRow("good frame in a 60-byte block") << good << 0;
    QTest::newRow("version 2 with its header checksum") << good_v2 << 0;
    QTest::newRow("other version, no header check")
        << wire(request(2, 2, 0x001, payload, 1, 3), 60) << 0;

    // Built without padding so that other bytes can follow the frame. They must not matter, since
    // the frame checksum ends at the header's length.
    QByteArray trailing = wire(request(8, 8, 0x063, QByteArray(8, 'x'), 3));
    QCOMPARE(trailing.size(), 20);
    trailing += QByteArray(40, char(0x5A));
    QTest::newRow("20-byte frame followed by 40 bytes of anything") << trailing << 0;

    // The start byte is wrong as well, so code 2 shows that the size is tested first.
    QTest::newRow("5 bytes without start byte") << QByteArray(5, char(0x11)) << 2;
    QTest::newRow("11 bytes") << good.left(11) << 2;
    QByteArray bad_sof = good;
    bad_sof[0] = char(0xAB);
    QTest::newRow("wrong start byte") << bad_sof << 1;

    QByteArray too_long = good;
    // The low half of byte 1 holds the upper four bits of the length and byte 2 the rest, so this
    // gives 0 * 256 + 61 = 61. The mask keeps the version in the upper half.
    too_long[1] = char((too_long[1] & 0xF0) | 0x00);
    too_long[2] = char(61);
    QTest::newRow("header length 61 in a 60-byte block") << too_long << 3;
    // The header still says 20 bytes, but only 15 are there.
    QTest::newRow("header length beyond a short read") << good.left(15) << 3;

    QByteArray bad_crc8 = good_v2;
    bad_crc8[8] = char(bad_crc8[8] ^ 0x01);
    QTest::newRow("version 2, header checksum changed") << bad_crc8 << 4;

    QByteArray bad_payload = good;
    bad_payload[12] = char(bad_payload[12] ^ 0x80);
    QTest::newRow("payload byte changed") << bad_payload << 5;
    QByteArray bad_payload_v2 = good_v2;
    // Byte 19 is the last one of the 20-byte frame, so the checksum has to reach right to the end.
    bad_payload_v2[19] = char(bad_payload_v2[19] ^ 0x01);
    QTest::newRow("version 2, payload byte changed") << bad_payload_v2 << 5;
    QByteArray bad_crc16 = good;
    // Bytes 6 and 7 carry the frame checksum, so here the data is intact and the stored value is
    // wrong.
    bad_crc16[7] = char(bad_crc16[7] ^ 0x01);
    QTest::newRow("frame checksum changed") << bad_crc16 << 5;
    QByteArray v0_byte8 = good;
    v0_byte8[8] = char(0x33);
    QTest::newRow("version 0, byte 8 set (covered by the frame checksum)") << v0_byte8 << 5;
}

void TestProtocolMsg::receiveCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    // Keeps the warnings for refused frames out of the test output.
    LogCapture log;
    QCOMPARE(check(bytes), code);
}

void TestProtocolMsg::shortBufferLogsItsLength()
{
    LogCapture log;
    // Every byte is a valid start byte, so only the size, one short of a header, can be the
    // reason.
    QCOMPARE(check(QByteArray(11, char(0xAA))), 2);
    QVERIFY2(log.contains(QtWarningMsg, QStringLiteral("Received len is 11 , less than 12")),
             qPrintable(log.dump()));
}

void TestProtocolMsg::headerRoundTrip()
{
    const QByteArray payload = QByteArray::fromHex("00112233445566");
    // Seven payload bytes make the length 19, which is 0x013. Version 2 and that length share a
    // word and appear as 2013 on the wire.
    const ProtocolMsg::FrmPacket original = request(2, 0xD, 0xABC, payload, 0x1234, 2);
    QByteArray bytes = wire(original, 60);

    // Header words big-endian on the wire, payload untouched.
    QCOMPARE(bytes.mid(0, 6).toHex(), QByteArray("aa2013121234"));
    // Sender E, receiver 2 and command set D take half a byte each, followed by the twelve bits of
    // the command id.
    QCOMPARE(bytes.mid(9, 3).toHex(), QByteArray("e2dabc"));
    QCOMPARE(bytes.mid(12, payload.size()), payload);
    QByteArray header = bytes.left(12);
    // The header checksum is computed with both checksum fields, bytes 6 to 8, set to zero.
    header[6] = header[7] = header[8] = 0;
    QCOMPARE(uchar(bytes[8]),
             Util::crc8ForBuf(reinterpret_cast<const uchar*>(header.constData()), 12));
    // Saved now, because the parser below changes this buffer.
    const unsigned short crc = (uchar(bytes[6]) << 8) | uchar(bytes[7]);

    ProtocolMsg codec;
    QCOMPARE(codec.frmCheckAndParseForRecv(reinterpret_cast<unsigned char*>(bytes.data()), 60), 0);
    ProtocolMsg::FrmPacket parsed;
    // After a successful check the same buffer holds the frame in host order, so it can be copied
    // straight into the struct.
    std::memcpy(&parsed, bytes.constData(), 60);
    QCOMPARE(int(parsed.sof), 0xAA);
    QCOMPARE(int(parsed.ver), 2);
    QCOMPARE(int(parsed.len), 19);
    QCOMPARE(int(parsed.flags), 0x12);
    QCOMPARE(int(parsed.seq), 0x1234);
    QCOMPARE(int(parsed.crc16), int(crc));
    QCOMPARE(int(parsed.sender), 0xE);
    QCOMPARE(int(parsed.receiver), 2);
    QCOMPARE(int(parsed.cmd_set), 0xD);
    QCOMPARE(int(parsed.cmd_id), 0xABC);
}

// A header may claim up to 4095 bytes; the send transform must not read past the struct.
void TestProtocolMsg::oversizedHeaderLengthStaysInsideFrame()
{
    ProtocolMsg::FrmPacket frame = request(8, 8, 0x010, QByteArray(64, char(0x42)), 0);
    frame.len = 4095;
    ProtocolMsg codec;
    codec.frmHeaderProcessForSend(frame);
    const auto* bytes = reinterpret_cast<const uchar*>(&frame);
    QByteArray zeroed(reinterpret_cast<const char*>(bytes), int(sizeof(frame)));
    zeroed[6] = zeroed[7] = 0;
    // The expected value covers exactly the struct, with the checksum field zeroed. A transform
    // that followed the claimed 4095 bytes would read past it and give another result.
    const unsigned short crc
        = Util::crc16ForBuf(reinterpret_cast<const uchar*>(zeroed.constData()), sizeof(frame));
    QCOMPARE((bytes[6] << 8) | bytes[7], int(crc));
}

void TestProtocolMsg::sequenceCounterWraps()
{
    ProtocolMsg codec;
    QCOMPARE(int(codec.takeSeq()), 0);
    QCOMPARE(int(codec.takeSeq()), 1);
    // Takes the numbers 2 to 65534, so the next call returns the largest 16-bit value and the one
    // after it starts again at 0.
    for (int i = 2; i < 65535; ++i) {
        codec.takeSeq();
    }
    QCOMPARE(int(codec.takeSeq()), 65535);
    QCOMPARE(int(codec.takeSeq()), 0);
}

QTEST_APPLESS_MAIN(TestProtocolMsg)
#include "tst_protocolmsg.moc"
