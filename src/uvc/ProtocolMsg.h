#pragma once

#include <QObject>
#include <QtGlobal>

#include <cstdint>

namespace kalo::pc {

// The vendor frame shared by the UVC frame channel and the serial link: building the wire
// form of a request, checking an arriving frame, and the link's sequence counter.
class ProtocolMsg : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeaderLen = 12;
    static constexpr int kPayloadCapacity = 64;
    static constexpr uint8_t kSof = 0xAA;
    static constexpr uint8_t kFlagResponse = 0x01;
    static constexpr uint8_t kFlagWantResponse = 0x02;
    static constexpr uint8_t kRequestFlags = 0x12;

#pragma pack(push, 1)
    // Header fields in host order; the bit-fields rely on a little-endian host, as the
    // byte swaps of the transforms do.
    struct FrmPacket
    {
        uint8_t sof;
        uint16_t len : 12;
        uint16_t ver : 4;
        uint8_t flags;
        uint16_t seq;
        uint16_t crc16;
        uint8_t crc8;
        uint8_t receiver : 4;
        uint8_t sender : 4;
        uint16_t cmd_id : 12;
        uint16_t cmd_set : 4;
        uint8_t payload[kPayloadCapacity];
    };
#pragma pack(pop)

    explicit ProtocolMsg(QObject* parent = nullptr);

    // Takes the link's next sequence number; the caller holds the link's send lock.
    uint16_t takeSeq();

    void frmHeaderProcessForSend(FrmPacket& frame);
    int frmCheckAndParseForRecv(unsigned char* buf, int len);

private:
    uint16_t seq_ = 0;
};

static_assert(sizeof(ProtocolMsg::FrmPacket)
                  == ProtocolMsg::kHeaderLen + ProtocolMsg::kPayloadCapacity,
              "FrmPacket must be the packed 12-byte header followed by the payload area");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frame header layout assumes a little-endian host");

} // namespace kalo::pc
