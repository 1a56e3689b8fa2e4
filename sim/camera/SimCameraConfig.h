#pragma once

#include "usb/QUsbDevice.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace kalo::pc {

// libusb's error numbers, which the simulated camera returns where a real one would fail.
enum SimUsbError : int {
    SIM_ERROR_IO = -1,
    SIM_ERROR_ACCESS = -3,
    SIM_ERROR_NO_DEVICE = -4,
    SIM_ERROR_TIMEOUT = -7,
    SIM_ERROR_PIPE = -9,
};

// Ways to make the simulated camera misbehave. Everything off is a healthy camera.
struct SimCameraFaults
{
    // The first write of each request goes unanswered; its resend is answered.
    bool answer_only_resend = false;
    // Never answer a frame.
    bool never_answer = false;
    // Status byte of every frame answer (0 = success; 5 reads as a time-out).
    uint8_t answer_status = 0;
    // Receiver nibble of every answer; 0xE is the application on the UVC channel.
    uint8_t answer_receiver = 0xE;
    // Answers without the response flag.
    bool no_response_flag = false;
    // Answers with frame version 2 and a header checksum.
    bool version2_headers = false;
    // Writes on the frame channel fail.
    bool fail_frame_writes = false;
    // When set, called with every decoded request before the camera takes it (under the
    // camera's lock, so it must not call back into the camera): a negative code fails the
    // write with that code (SIM_ERROR_PIPE: the camera refuses the frame), 0 takes it.
    std::function<int(const ProtocolMsg::FrmPacket& request)> refuse_frame;
    // Transfers on selectors 3 to 7 fail.
    bool fail_block_transfers = false;
    // The zoom control does not report its range.
    bool fail_zoom_range = false;
    // Gone from the bus: not listed, not openable, every transfer fails.
    bool unplugged = false;
    // Every transfer hangs this long and then times out, like a camera that stopped
    // answering on the bus (0 = off).
    int stuck_transfer_ms = 0;
    // Listing the attached devices fails.
    bool fail_device_list = false;
    // Non-zero: open fails with this code.
    int open_error = 0;
    // The camera has no extension unit.
    bool no_extension_unit = false;
    // When set, speaks for the camera on the frame channel: called (under the camera's lock,
    // so it must not call back into the camera) with every request that passed the frame
    // check and wants an answer, it returns the blocks to hand out, in order, on the next
    // reads (each cut or padded to 60 bytes).
    std::function<QList<QByteArray>(const ProtocolMsg::FrmPacket& request)> answer_override;
};

// A frame that sends the camera into its network personality (8/0x064 or 8/0x061), as the
// camera understood it.
struct SimSwitchRequest
{
    uint16_t cmd_id = 0;
    // Where the camera comes back: the address 8/0x064 names, or ".10" beside the PC's
    // address that 8/0x061 names.
    QString address;
    // 8/0x061 only: the PC's upgrade service the camera is to fetch its package from.
    QString server_ip;
    uint16_t server_port = 0;
    uint8_t mode = 0;
};

// One simulated camera, described as data: tests copy the default and break what they need.
struct SimCameraConfig
{
    QUsbDevice::Id usb_id{0xFFFE, 0x6E30, 1, 3, 0xEF, 0x02};
    uint8_t extension_unit_id = 4;
    QByteArray unique_id = QByteArray::fromHex("0102030405060708090A0B0C0D0E0F101112131415161718");
    QByteArray serial_number = QByteArrayLiteral("KV2P2312000042");
    uint32_t version = 0x00010203;
    // Product, branch, platform and status indices, version, then the unique id.
    QByteArray device_info
        = QByteArray::fromHex("02000200"
                              "03020100"
                              "0102030405060708090A0B0C0D0E0F101112131415161718");
    uint16_t zoom_min = 0;
    uint16_t zoom_max = 100;
    uint16_t zoom_start = 0;
    uint8_t anti_flicker = 0;
    // Speed of the moves the camera makes on its own (reset, stored preset), in degrees per
    // second.
    double own_move_speed = 60.0;
    SimCameraFaults faults;
    // What the camera's USB descriptors say beyond its ids: the video class version its
    // control interface declares (0x0100 or 0x0110) and its string descriptors.
    uint16_t uvc_version = 0x0110;
    QString manufacturer = QStringLiteral("PRAVIX");
    QString product = QStringLiteral("PRAVIX KivuCam");
};

} // namespace kalo::pc
