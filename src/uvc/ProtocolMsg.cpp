/*
 * Converts the vendor frame header between host order and the big-endian wire form, in place, and
 * writes or checks its two checksums. Sending swaps first and then computes the checksums;
 * receiving checks them on the wire bytes and swaps last.
 */
#include "uvc/ProtocolMsg.h"

#include "comm/Util.h"
#include "uvc/UvcLog.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace kalo::pc {

namespace {

// Swapping is its own inverse, so both directions share it. Length 14 with version 2 is 0x200E:
// bytes 0E 20 in the host, 20 0E on the wire. The crc16 at bytes 6 and 7 is left to the callers.
void swapHeaderWords(unsigned char* b)
{
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[10], b[11]);
}

} // namespace

ProtocolMsg::ProtocolMsg(QObject* parent)
    : QObject(parent)
{
}

uint16_t ProtocolMsg::takeSeq()
{
    return seq_++;
}

void ProtocolMsg::frmHeaderProcessForSend(FrmPacket& frame)
{
    auto* b = reinterpret_cast<unsigned char*>(&frame);
    // Read before the swap, after which these bit-fields no longer hold their host values.
    const unsigned int len = frame.len;
    const unsigned int ver = frame.ver;

    swapHeaderWords(b);
    // Each checksum is computed with its own bytes zero, and crc8 goes in first because crc16
    // covers it.
    b[6] = 0;
    b[7] = 0;
    b[8] = 0;
    if (ver == 2) {
        b[8] = Util::crc8ForBuf(b, kHeaderLen);
    }
    // A header may claim up to 4095 bytes; the checksum never reads past the struct.
    const unsigned int covered = std::min<unsigned int>(len, sizeof(FrmPacket));
    const unsigned short crc = Util::crc16ForBuf(b, covered);
    b[6] = static_cast<unsigned char>(crc >> 8);
    b[7] = static_cast<unsigned char>(crc & 0xFF);
}

// Returns 0 for a good frame, 1 for a wrong start byte, 2 for a short header, 3 for an incomplete
// frame, 4 for a crc8 mismatch and 5 for a crc16 mismatch. Results 4 and 5 leave the checksum
// bytes altered, so the same buffer cannot be checked again.
int ProtocolMsg::frmCheckAndParseForRecv(unsigned char* buf, int len)
{
    if (len < kHeaderLen) {
        qCWarning(lcUvc) << "Received len is" << len << ", less than" << kHeaderLen;
        return 2;
    }
    if (buf[0] != kSof) {
        return 1;
    }
    const int frame_len = ((buf[1] & 0x0F) << 8) | buf[2];
    if (frame_len > len) {
        return 3;
    }
    const unsigned char crc_high = buf[6];
    const unsigned char crc_low = buf[7];
    buf[6] = 0;
    buf[7] = 0;
    if ((buf[1] & 0xF0) == 0x20) {
        const unsigned char received = buf[8];
        buf[8] = 0;
        buf[8] = Util::crc8ForBuf(buf, kHeaderLen);
        if (buf[8] != received) {
            return 4;
        }
    }
    const unsigned short crc = Util::crc16ForBuf(buf, static_cast<unsigned int>(frame_len));
    if (crc != ((crc_high << 8) | crc_low)) {
        return 5;
    }
    // Stored low byte first, so that the crc16 field reads correctly on the host.
    buf[6] = static_cast<unsigned char>(crc & 0xFF);
    buf[7] = static_cast<unsigned char>(crc >> 8);
    swapHeaderWords(buf);
    return 0;
}

} // namespace kalo::pc
