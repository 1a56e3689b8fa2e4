/*
 * Builds USB descriptors byte by byte from a camera configuration, as a host would receive them.
 * Small append helpers write little-endian fields into a QByteArray, and the control and streaming
 * parts are built on them. The configuration wraps both parts, and sysfs() puts the device
 * descriptor in front. Length bytes are mostly written by hand, so adding or removing a field
 * means changing its descriptor's length too; enclosing totals come from the finished buffers.
 * Terminal, unit, interface and string numbers are cross-references between the parts and must
 * agree.
 */
#include "sim/camera/SimUsbDescriptors.h"

#include <QString>

namespace kalo::pc {

namespace {

constexpr uint8_t kTypeDevice = 0x01;
constexpr uint8_t kTypeConfiguration = 0x02;
constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeInterface = 0x04;
constexpr uint8_t kTypeEndpoint = 0x05;
constexpr uint8_t kTypeInterfaceAssociation = 0x0B;
// The class-specific types are the standard interface and endpoint types with 0x20 added: 0x04
// becomes 0x24 and 0x05 becomes 0x25.
constexpr uint8_t kTypeCsInterface = 0x24;
constexpr uint8_t kTypeCsEndpoint = 0x25;

constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControl = 0x01;
constexpr uint8_t kVideoStreaming = 0x02;
constexpr uint8_t kVideoCollection = 0x03;

constexpr uint8_t kVcHeader = 0x01;
constexpr uint8_t kVcInputTerminal = 0x02;
constexpr uint8_t kVcOutputTerminal = 0x03;
constexpr uint8_t kVcProcessingUnit = 0x05;
constexpr uint8_t kVcExtensionUnit = 0x06;
// These subtypes reuse values of the control subtypes above, such as 0x01 for both headers; a
// parser tells them apart by the subclass of the interface they follow.
constexpr uint8_t kVsInputHeader = 0x01;
constexpr uint8_t kVsFormatUncompressed = 0x04;
constexpr uint8_t kVsFrameUncompressed = 0x05;
constexpr uint8_t kEpInterrupt = 0x03;

// Terminals and units share one number space within the control interface, so the extension unit
// and output terminal need other values than these.
constexpr uint8_t kCameraTerminalId = 1;
constexpr uint8_t kProcessingUnitId = 2;

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 480;
constexpr uint32_t kFrameInterval = 333333; // 30 frames a second, in 100 ns units

void u8(QByteArray& out, uint8_t value)
{
    out.append(static_cast<char>(value));
}

// Low byte first whatever the host's byte order: 0x0409 is appended as 09 04.
void u16(QByteArray& out, uint16_t value)
{
    u8(out, static_cast<uint8_t>(value & 0xFF));
    u8(out, static_cast<uint8_t>(value >> 8));
}

void u32(QByteArray& out, uint32_t value)
{
    u16(out, static_cast<uint16_t>(value & 0xFFFF));
    u16(out, static_cast<uint16_t>(value >> 16));
}

// Writes a little-endian 16-bit total at offset once everything it counts is known.
void patch16(QByteArray& out, int offset, int value)
{
    // Overwrites two bytes already in the buffer, so the length stays as it was; a total of 71 is
    // stored as 47 00.
    out[offset] = static_cast<char>(value & 0xFF);
    out[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The endpoints count must match the endpoint descriptors the caller appends after this one, not
// counting endpoint 0.
void interfaceDescriptor(QByteArray& out, uint8_t number, uint8_t alt, uint8_t endpoints,
                         uint8_t subclass, uint8_t name)
{
    u8(out, 9);
    u8(out, kTypeInterface);
    u8(out, number);
    u8(out, alt);
    u8(out, endpoints);
    u8(out, kVideoClass);
    u8(out, subclass);
    u8(out, 0x00);
    u8(out, name);
}

} // namespace

QByteArray SimUsbDescriptors::extensionGuid()
{
    return QByteArray::fromHex("a29e7641de04474e8b2b4a6f1c7d3e51");
}

QString SimUsbDescriptors::controlInterfaceName()
{
    return QStringLiteral("Video Control");
}

SimUsbDescriptors::SimUsbDescriptors(const SimCameraConfig& config)
    : config_(config)
{
}

uint8_t SimUsbDescriptors::outputTerminalId() const
{
    // 1 and 2 belong to the camera terminal and processing unit. An extension unit numbered 4
    // leaves this at 3; one numbered 3 moves it to 5.
    return config_.extension_unit_id == 3 ? 5 : 3;
}

QByteArray SimUsbDescriptors::device() const
{
    QByteArray out;
    u8(out, 18);
    u8(out, kTypeDevice);
    u16(out, 0x0200);
    u8(out, config_.usb_id.dClass);
    u8(out, config_.usb_id.dSubClass);
    u8(out, 0x01); // interface association descriptors in use
    u8(out, 64);
    u16(out, config_.usb_id.vid);
    u16(out, config_.usb_id.pid);
    u16(out, 0x0100);
    u8(out, kManufacturerString);
    u8(out, kProductString);
    u8(out, kSerialString);
    u8(out, 1);
    return out;
}

// The units are collected first because the class header ahead of them must carry their combined
// size.
QByteArray SimUsbDescriptors::controlInterface() const
{
    const bool uvc11 = config_.uvc_version >= 0x0110;
    const bool has_xu = !config_.faults.no_extension_unit;
    const uint8_t xu = config_.extension_unit_id;

    QByteArray units;
    // Camera terminal: zoom (absolute) is bit 9 of bmControls.
    u8(units, 15 + 3);
    u8(units, kTypeCsInterface);
    u8(units, kVcInputTerminal);
    u8(units, kCameraTerminalId);
    u16(units, 0x0201);
    u8(units, 0);
    u8(units, 0);
    u16(units, 0);
    u16(units, 0);
    u16(units, 0);
    u8(units, 3);
    u8(units, 0x00);
    u8(units, 0x02);
    u8(units, 0x00);
    // Processing unit: power line frequency is bit 10. Version 1.1 added bmVideoStandards.
    u8(units, static_cast<uint8_t>((uvc11 ? 10 : 9) + 2));
    u8(units, kTypeCsInterface);
    u8(units, kVcProcessingUnit);
    u8(units, kProcessingUnitId);
    u8(units, kCameraTerminalId);
    u16(units, 0);
    u8(units, 2);
    u8(units, 0x00);
    u8(units, 0x04);
    u8(units, 0);
    // This extra byte is what the length of 10 + 2 above counts; with an earlier version the
    // descriptor is 11 bytes.
    if (uvc11) {
        u8(units, 0);
    }
    if (has_xu) {
        // One control bit per selector 1..7.
        u8(units, 24 + 1 + 1);
        u8(units, kTypeCsInterface);
        u8(units, kVcExtensionUnit);
        u8(units, xu);
        units.append(extensionGuid());
        u8(units, kXuControls);
        u8(units, 1);
        u8(units, kProcessingUnitId);
        u8(units, 1);
        // Seven selectors give (1 << 7) - 1 = 0x7F, which just fits the single bitmap byte
        // declared before it.
        u8(units, static_cast<uint8_t>((1U << kXuControls) - 1));
        u8(units, 0);
    }
    u8(units, 9);
    u8(units, kTypeCsInterface);
    u8(units, kVcOutputTerminal);
    u8(units, outputTerminalId());
    u16(units, 0x0101);
    u8(units, 0);
    // Without the extension unit the output terminal takes the processing unit as its source, so
    // the chain stays connected.
    u8(units, has_xu ? xu : kProcessingUnitId);
    u8(units, 0);

    QByteArray out;
    interfaceDescriptor(out, kControlInterface, 0, 1, kVideoControl, kControlInterfaceString);
    constexpr int kHeaderLen = 13;
    u8(out, kHeaderLen);
    u8(out, kTypeCsInterface);
    u8(out, kVcHeader);
    u16(out, config_.uvc_version);
    // Covers this header and the units, but not the interface descriptor before or the endpoints
    // after. With version 1.0 and an extension unit: 13 + 18 + 11 + 26 + 9 = 77.
    u16(out, static_cast<uint16_t>(kHeaderLen + units.size()));
    u32(out, 48000000);
    u8(out, 1);
    u8(out, kStreamingInterface);
    out.append(units);
    // The status interrupt endpoint and its class-specific companion.
    u8(out, 7);
    u8(out, kTypeEndpoint);
    u8(out, kStatusEndpoint);
    u8(out, kEpInterrupt);
    u16(out, 16);
    u8(out, 8);
    u8(out, 5);
    u8(out, kTypeCsEndpoint);
    u8(out, kEpInterrupt);
    u16(out, 16);
    return out;
}

QByteArray SimUsbDescriptors::streamingInterface() const
{
    QByteArray out;
    // Alternate setting 0 has no endpoint and so reserves no isochronous bandwidth; the host
    // selects setting 1 to stream.
    interfaceDescriptor(out, kStreamingInterface, 0, 0, kVideoStreaming, 0);
    const int header_at = out.size();
    u8(out, 14);
    u8(out, kTypeCsInterface);
    u8(out, kVsInputHeader);
    u8(out, 1);
    u16(out, 0); // patched below
    u8(out, kVideoEndpoint);
    u8(out, 0);
    u8(out, outputTerminalId());
    u8(out, 0);
    u8(out, 0);
    u8(out, 0);
    u8(out, 1);
    u8(out, 0);
    // Uncompressed YUY2.
    u8(out, 27);
    u8(out, kTypeCsInterface);
    u8(out, kVsFormatUncompressed);
    u8(out, 1);
    u8(out, 1);
    // The format GUID is already in wire order, so it is appended whole; its 16 bytes are part of
    // the 27 declared above.
    out.append(QByteArray::fromHex("5955593200001000800000aa00389b71"));
    u8(out, 16);
    u8(out, 1);
    u8(out, 0);
    u8(out, 0);
    u8(out, 0);
    u8(out, 0);
    // Two bytes per pixel: 640 x 480 x 2 = 614400 bytes a frame, and at 30 frames a second
    // 147456000 bits. The 30 must stay in step with kFrameInterval.
    const uint32_t frame_bytes = uint32_t(kWidth) * kHeight * 2;
    const uint32_t bit_rate = frame_bytes * 8 * 30;
    u8(out, 26 + 4);
    u8(out, kTypeCsInterface);
    u8(out, kVsFrameUncompressed);
    u8(out, 1);
    u8(out, 0);
    u16(out, kWidth);
    u16(out, kHeight);
    u32(out, bit_rate);
    u32(out, bit_rate);
    u32(out, frame_bytes);
    u32(out, kFrameInterval);
    u8(out, 1);
    u32(out, kFrameInterval);
    // Must run before the next interface descriptor is appended, since the total covers only
    // header, format and frame: 14 + 27 + 30 = 71.
    patch16(out, header_at + 4, out.size() - header_at);
    // The alternate setting that streams: 3 x 1024 bytes per microframe.
    interfaceDescriptor(out, kStreamingInterface, 1, 1, kVideoStreaming, 0);
    u8(out, 7);
    u8(out, kTypeEndpoint);
    u8(out, kVideoEndpoint);
    u8(out, 0x05);
    // Bits 0 to 10 hold the packet size, 1024, and bits 11 and 12 the additional transactions, 2.
    u16(out, 0x1400);
    u8(out, 1);
    return out;
}

QByteArray SimUsbDescriptors::configuration() const
{
    QByteArray body;
    u8(body, 8);
    u8(body, kTypeInterfaceAssociation);
    u8(body, kControlInterface);
    // The association groups two interfaces counted from the control interface, so their numbers
    // must be consecutive.
    u8(body, 2);
    u8(body, kVideoClass);
    u8(body, kVideoCollection);
    u8(body, 0);
    u8(body, kProductString);
    body.append(controlInterface());
    body.append(streamingInterface());

    QByteArray out;
    u8(out, 9);
    u8(out, kTypeConfiguration);
    // The total includes this 9-byte descriptor itself, hence the body is built first.
    u16(out, static_cast<uint16_t>(9 + body.size()));
    u8(out, 2);
    u8(out, kConfigurationValue);
    u8(out, 0);
    u8(out, 0x80);
    u8(out, 250); // 500 mA
    out.append(body);
    return out;
}

QByteArray SimUsbDescriptors::sysfs() const
{
    return device() + configuration();
}

QByteArray SimUsbDescriptors::string(uint8_t index, uint16_t langid) const
{
    QByteArray out;
    // The language list is returned whatever langid was passed.
    if (index == 0) {
        u8(out, 4);
        u8(out, kTypeString);
        u16(out, kEnglishUs);
        return out;
    }
    if (langid != kEnglishUs) {
        return out;
    }
    QString text;
    switch (index) {
    case kManufacturerString:
        text = config_.manufacturer;
        break;
    case kProductString:
        text = config_.product;
        break;
    case kSerialString:
        text = QString::fromLatin1(config_.serial_number);
        break;
    case kControlInterfaceString:
        text = controlInterfaceName();
        break;
    default:
        return out;
    }
    // A string descriptor holds at most 126 UTF-16 units.
    text.truncate(126);
    // The length must fit one byte: 126 units give 254, while 127 would give 256 and wrap to 0. An
    // empty configured text still yields a two-byte descriptor, unlike an unknown index.
    u8(out, static_cast<uint8_t>(2 + 2 * text.size()));
    u8(out, kTypeString);
    for (const QChar c : text) {
        u16(out, c.unicode());
    }
    return out;
}

} // namespace kalo::pc
