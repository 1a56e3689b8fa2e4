#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

namespace kalo::pc {

// Stateless helpers shared by the frame codec, the package formats and the IP pool.
class Util
{
public:
    static const std::array<uint32_t, 256> crc32_tab;
    static const std::array<uint8_t, 256> crc16_high_tab;
    static const std::array<uint8_t, 256> crc16_low_tab;
    static const std::array<uint8_t, 256> crc8_table;

    static unsigned int crc32Init();
    static unsigned int crc32Update(const void* buf, unsigned int len, unsigned int crc);
    static unsigned int crc32Final(unsigned int crc);
    static unsigned int crc32ForBuf(const void* buf, unsigned int len);
    static unsigned int crc32ForFile(QIODevice* dev, unsigned int offset, unsigned int len);
    static unsigned short crc16ForBuf(const unsigned char* buf, unsigned int len);
    static unsigned char crc8ForBuf(const unsigned char* buf, unsigned int len);

    static unsigned int verStrToUint(const QString& ver);
    static QString verUintToStr(unsigned int ver);

    static QByteArray md5ForFile(QIODevice* dev, unsigned int offset);
    static QByteArray md5ForFile(QIODevice* dev, unsigned int offset, int len);
    static void md5ForFile(QIODevice* dev, unsigned int offset, int len, QCryptographicHash& hash);

    static QList<QString> getLocalIpList();
    static QList<QString> getLocalIpSegs();
    // The segments of a given address list, cut the same way as those of this machine.
    static QList<QString> getLocalIpSegs(const QList<QString>& ips);

    static void delayMs(int ms, int maxTime);
};

} // namespace kalo::pc
