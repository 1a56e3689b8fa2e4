/*
 * Checks that the unit ids of a camera's video control interface are found in raw USB descriptor
 * bytes, and that damaged or cut-off input is handled within its bounds. Small builders produce
 * single descriptors, which are joined into interface bodies, a configuration and a whole camera.
 * The tests copy such a layout into a buffer of exactly its size, hand it to UvcDescriptors::parse
 * or parseControlExtra and compare the ids that come back. An id of -1 means that the unit was not
 * found.
 */
#include "uvc/UvcDescriptors.h"

#include <QtTest>

#include <vector>

using kalo::pc::UvcDescriptors;

// The descriptors come from the camera, so the walk has to find the right units in a real
// layout and stay inside every descriptor and the buffer in a broken one.
class TestUvcDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void findsUnits_data();
    void findsUnits();
    void readsExtensionUnitDetails();
    void neverReportsUnitsPastTheEnd();
    void readsInterfaceExtra_data();
    void readsInterfaceExtra();
};

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    // Values are given as int so that bytes above 0x7F, such as 0xEF, can be listed without a
    // narrowing error; the cast keeps the low eight bits.
    QByteArray out;
    for (const int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Sets bLength from the size, so a case only lists the fields.
QByteArray descriptor(std::initializer_list<int> after_length)
{
    QByteArray out = bytes(after_length);
    // The added one counts the length byte itself: the 17 fields of the device descriptor give 18,
    // or 0x12.
    out.prepend(static_cast<char>(out.size() + 1));
    return out;
}

const QByteArray kGuid = bytes({0x41, 0x76, 0x9E, 0xA2, 0x04, 0xDE, 0xE3, 0x47, 0x8B, 0x2B, 0xF4,
                                0x34, 0x1A, 0xFF, 0x00, 0x3B});

QByteArray deviceDescriptor()
{
    return descriptor(
        {0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x7E, 0x2E, 0x01, 0x08, 0x00, 0x01, 1, 2, 3, 1});
}

QByteArray configuration(const QByteArray& body)
{
    // The total covers this descriptor's own 9 bytes and the body, but not a device descriptor
    // placed in front. It is stored low byte first: the realistic camera has 9 + 146 = 155 bytes,
    // written as 0x9B, 0x00.
    const int total = 9 + body.size();
    return descriptor({0x02, total & 0xFF, total >> 8, 2, 1, 0, 0x80, 0xFA}) + body;
}

QByteArray interface(int number, int alt, int cls, int subclass, int endpoints = 0)
{
    return descriptor({0x04, number, alt, endpoints, cls, subclass, 0x00, 0});
}

QByteArray videoControl(int number, int alt = 0)
{
    return interface(number, alt, 0x0E, 0x01, 1);
}

QByteArray videoStreaming(int number)
{
    return interface(number, 0, 0x0E, 0x02);
}

QByteArray controlHeader()
{
    return descriptor({0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x00, 0x6C, 0xDC, 0x02, 0x01, 0x01});
}

QByteArray inputTerminal(int id, int type)
{
    return descriptor(
        {0x24, 0x02, id, type & 0xFF, type >> 8, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0x02, 0x00});
}

QByteArray cameraTerminal(int id)
{
    return inputTerminal(id, 0x0201);
}

QByteArray processingUnit(int id)
{
    return descriptor({0x24, 0x05, id, 1, 0x00, 0x40, 0x02, 0x5F, 0x17, 0});
}

QByteArray extensionUnit(int id, int controls = 7)
{
    // The GUID is already a byte array, so the length is prepended by hand here: 3 + 16 + 7 fields
    // and the length byte make 27. The control count sits at offset 20, right after the GUID.
    QByteArray out = bytes({0x24, 0x06, id}) + kGuid;
    out += bytes({controls, 1, 3, 2, 0xFF, 0x00, 0});
    out.prepend(static_cast<char>(out.size() + 1));
    return out;
}

QByteArray outputTerminal(int id, int source)
{
    return descriptor({0x24, 0x03, id, 0x01, 0x01, 0, source, 0});
}

QByteArray interruptEndpoint()
{
    return descriptor({0x05, 0x83, 0x03, 0x10, 0x00, 0x06}) + descriptor({0x25, 0x03, 0x10, 0x00});
}

// Subtype 0x05 like a processing unit, long enough to pass for one.
QByteArray uncompressedFrame()
{
    return descriptor({0x24, 0x05, 1,    0, 0x80, 0x02, 0xE0, 0x01, 0,    0,
                       0x77, 0x01, 0,    0, 0xCA, 0x08, 0,    0x60, 0x09, 0,
                       0x15, 0x16, 0x05, 0, 1,    0x15, 0x16, 0x05, 0});
}

// A camera's microphone: its feature unit is a class-specific 0x24 descriptor with subtype 0x06.
QByteArray audioControlWithFeatureUnit()
{
    // The extension unit builder stands in for the feature unit because both share type 0x24 and
    // subtype 0x06. Only the interface before it tells a parser that unit 9 is not the camera's.
    return interface(2, 0, 0x01, 0x01) + descriptor({0x24, 0x01, 0x00, 0x01, 0x26, 0x00, 1, 3})
           + extensionUnit(9);
}

QByteArray controlBody(const QByteArray& units)
{
    // The association, output terminal and endpoint descriptors surround the units as bytes the
    // walk has to step over without reporting them.
    return descriptor({0x0B, 0, 2, 0x0E, 0x03, 0x00, 0}) + videoControl(0) + controlHeader() + units
           + outputTerminal(5, 4) + interruptEndpoint();
}

QByteArray streamingBody()
{
    return videoStreaming(1) + uncompressedFrame();
}

QByteArray realisticUnits()
{
    return cameraTerminal(1) + processingUnit(3) + extensionUnit(4);
}

QByteArray realisticCamera()
{
    return deviceDescriptor() + configuration(controlBody(realisticUnits()) + streamingBody());
}

const uint8_t* data(const std::vector<uint8_t>& buf)
{
    // An empty vector may return a non-null pointer, so null is passed explicitly to have the
    // parser meet a null buffer of size 0.
    return buf.empty() ? nullptr : buf.data();
}

// An exact-sized heap copy, so a read past the end is caught by the sanitizer.
std::vector<uint8_t> copyOf(const QByteArray& in, int size)
{
    // The size must not exceed that of the input. QByteArray keeps a zero byte behind its data, so
    // a one-byte overrun there would go unnoticed; the vector has no such spare byte.
    return std::vector<uint8_t>(in.constBegin(), in.constBegin() + size);
}

} // namespace

void TestUvcDescriptors::findsUnits_data()
{
    QTest::addColumn<QByteArray>("descriptors");
    QTest::addColumn<int>("control_interface");
    QTest::addColumn<int>("camera_terminal");
    QTest::addColumn<int>("processing_unit");
    QTest::addColumn<int>("extension_unit");

    QTest::newRow("camera as sysfs has it") << realisticCamera() << 0 << 1 << 3 << 4;
    QTest::newRow("configuration alone")
        << configuration(controlBody(realisticUnits()) + streamingBody()) << 0 << 1 << 3 << 4;
    QTest::newRow("no extension unit")
        << deviceDescriptor()
               + configuration(controlBody(cameraTerminal(1) + processingUnit(3)) + streamingBody())
        << 0 << 1 << 3 << -1;
    QTest::newRow("two extension units: the first")
        << configuration(controlBody(realisticUnits() + extensionUnit(6))) << 0 << 1 << 3 << 4;
    // Cut to 20 bytes with a matching length of 0x14, the unit ends right after its GUID and has
    // no control count. Its length is still valid for stepping, so the walk goes on and finds unit
    // 6.
    QTest::newRow("extension unit too short for its own fields is skipped") << configuration(
        controlBody(cameraTerminal(1) + extensionUnit(4).left(20).replace(0, 1, "\x14")
                    + extensionUnit(6))) << 0 << 1 << -1 << 6;
    QTest::newRow("audio feature unit after the camera's units") << configuration(
        controlBody(cameraTerminal(1) + processingUnit(3)) + audioControlWithFeatureUnit())
                                                                 << 0 << 1 << 3 << -1;
    // The current interface decides what a 0x24 descriptor means: after the streaming interface
    // neither unit 4 nor the frame descriptor, which would pass for processing unit 1, may be
    // reported.
    QTest::newRow("extension-unit bytes inside the streaming interface") << configuration(
        controlBody(cameraTerminal(1)) + videoStreaming(1) + extensionUnit(4) + uncompressedFrame())
                                                                         << 0 << 1 << -1 << -1;
    // Interface number 3 differs from the control interface found first, 0, so its unit 4 is
    // ignored.
    QTest::newRow("units of a second video function do not count")
        << configuration(controlBody(cameraTerminal(1)) + videoControl(3) + extensionUnit(4)) << 0
        << 1 << -1 << -1;
    // Here the interface number is 0 again and only the alternate setting differs, so unit 4 is
    // accepted.
    QTest::newRow("alternate setting of the control interface still counts")
        << configuration(controlBody(cameraTerminal(1)) + videoControl(0, 1) + extensionUnit(4))
        << 0 << 1 << -1 << 4;
    // Terminal type 0x0401 is not the camera type 0x0201, so no camera terminal is reported, while
    // the other units still are.
    QTest::newRow("input terminal that is no camera") << configuration(
        controlBody(inputTerminal(1, 0x0401) + processingUnit(3) + extensionUnit(4)))
                                                      << 0 << -1 << 3 << 4;
    // A length of zero would never move the walk forward. It has to end there, which loses the
    // intact units behind it but keeps what was found before.
    QTest::newRow("zero length stops the walk") << configuration(controlBody(
        cameraTerminal(1) + bytes({0, 0x24, 0x05, 3}) + processingUnit(3) + extensionUnit(4)))
                                                << 0 << 1 << -1 << -1;
    // A length of one leaves no room for the descriptor type, so it ends the walk just as zero
    // does.
    QTest::newRow("length one stops the walk")
        << configuration(controlBody(cameraTerminal(1) + bytes({1}) + extensionUnit(4))) << 0 << 1
        << -1 << -1;
    // The descriptor claims 0x40 = 64 bytes where 4 are left, so its id 4 must not be reported
    // although that byte is readable.
    QTest::newRow("length past the end")
        << configuration(controlBody(cameraTerminal(1)) + bytes({0x40, 0x24, 0x06, 4})) << 0 << 1
        << -1 << -1;
    QTest::newRow("nothing video")
        << deviceDescriptor() + configuration(audioControlWithFeatureUnit()) << -1 << -1 << -1
        << -1;
    QTest::newRow("empty") << QByteArray() << -1 << -1 << -1 << -1;
    // The lone byte promises 18 bytes, and even the type byte behind it is absent.
    QTest::newRow("one byte") << bytes({0x12}) << -1 << -1 << -1 << -1;
}

void TestUvcDescriptors::findsUnits()
{
    QFETCH(QByteArray, descriptors);
    QFETCH(int, control_interface);
    QFETCH(int, camera_terminal);
    QFETCH(int, processing_unit);
    QFETCH(int, extension_unit);

    const auto buf = copyOf(descriptors, descriptors.size());
    const UvcDescriptors::Units units = UvcDescriptors::parse(data(buf), buf.size());
    QCOMPARE(units.control_interface, control_interface);
    QCOMPARE(units.camera_terminal, camera_terminal);
    QCOMPARE(units.processing_unit, processing_unit);
    QCOMPARE(units.extension_unit, extension_unit);
    if (extension_unit < 0) {
        QCOMPARE(units.extension_controls, -1);
    }
}

void TestUvcDescriptors::readsExtensionUnitDetails()
{
    const QByteArray in = realisticCamera();
    const auto buf = copyOf(in, in.size());
    const UvcDescriptors::Units units = UvcDescriptors::parse(buf.data(), buf.size());
    QCOMPARE(units.extension_controls, 7);
    // The GUID is compared in the byte order of the descriptor, so the parser must not swap any of
    // its fields.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(units.extension_guid.data()),
                        static_cast<int>(units.extension_guid.size())),
             kGuid);
}

// Every prefix of a real layout, each in a buffer of exactly that size: a unit is reported only
// when its whole descriptor is inside, and the sanitizer sees any read past the end.
void TestUvcDescriptors::neverReportsUnitsPastTheEnd()
{
    const QByteArray in = realisticCamera();
    // In this layout the processing unit ends at byte 86 and the extension unit at 113. Prefixes
    // of 86 to 112 bytes must therefore give unit 3 alone.
    const int xu_end = in.indexOf(extensionUnit(4)) + extensionUnit(4).size();
    const int pu_end = in.indexOf(processingUnit(3)) + processingUnit(3).size();
    QVERIFY(xu_end > pu_end && pu_end > 0);
    // The configuration's total length stays at 155 in every prefix, so the buffer size has to be
    // the limit, not that field. Size 0 also covers the null buffer.
    for (int size = 0; size <= in.size(); ++size) {
        const auto buf = copyOf(in, size);
        const UvcDescriptors::Units units = UvcDescriptors::parse(data(buf), buf.size());
        QCOMPARE(units.extension_unit, size >= xu_end ? 4 : -1);
        QCOMPARE(units.processing_unit, size >= pu_end ? 3 : -1);
    }
}

void TestUvcDescriptors::readsInterfaceExtra_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("camera_terminal");
    QTest::addColumn<int>("processing_unit");
    QTest::addColumn<int>("extension_unit");

    QTest::newRow("camera") << controlHeader() + realisticUnits() + outputTerminal(5, 4) << 1 << 3
                            << 4;
    QTest::newRow("no extension unit")
        << controlHeader() + cameraTerminal(2) + processingUnit(5) << 2 << 5 << -1;
    // Only 23 of the unit's 27 bytes remain while its length still says 27, so unit 4 is dropped
    // even though its id and GUID are complete.
    QTest::newRow("truncated") << controlHeader() + cameraTerminal(1) + extensionUnit(4).left(23)
                               << 1 << -1 << -1;
    QTest::newRow("zero length") << controlHeader() + bytes({0, 0}) + realisticUnits() << -1 << -1
                                 << -1;
    QTest::newRow("empty") << QByteArray() << -1 << -1 << -1;
}

void TestUvcDescriptors::readsInterfaceExtra()
{
    QFETCH(QByteArray, extra);
    QFETCH(int, camera_terminal);
    QFETCH(int, processing_unit);
    QFETCH(int, extension_unit);

    const auto buf = copyOf(extra, extra.size());
    // These bytes hold no interface descriptor, so the caller supplies the interface number. It
    // comes back as 2 in each case, even when the bytes are empty or the walk stops early.
    const UvcDescriptors::Units units = UvcDescriptors::parseControlExtra(data(buf), buf.size(), 2);
    QCOMPARE(units.control_interface, 2);
    QCOMPARE(units.camera_terminal, camera_terminal);
    QCOMPARE(units.processing_unit, processing_unit);
    QCOMPARE(units.extension_unit, extension_unit);
}

QTEST_APPLESS_MAIN(TestUvcDescriptors)
#include "tst_uvcdescriptors.moc"
