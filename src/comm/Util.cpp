#include "Util.h"

#include "comm/CommLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>

namespace kalo::pc {

namespace {

constexpr int kChunk = 2048;

constexpr std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Full 16-bit remainder of one byte value, whose halves go into the two tables below. For 1 it is
// 0xC0C1, so crc16_high_tab holds 0xC1 and crc16_low_tab 0xC0.
constexpr uint16_t crc16Entry(uint32_t i)
{
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    return static_cast<uint16_t>(c);
}

// The tables are named crosswise to their content: "high" yields the new low byte.
constexpr std::array<uint8_t, 256> makeCrc16HighTable()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(crc16Entry(i) & 0xFF);
    return t;
}

constexpr std::array<uint8_t, 256> makeCrc16LowTable()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(crc16Entry(i) >> 8);
    return t;
}

// The camera computes its frame header checksum with a table that differs from the
// generated polynomial-0x07 table in entry 0x47; both ends must use it exactly as stored.
constexpr std::array<uint8_t, 256> makeCrc8Table()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80) ? ((c << 1) ^ 0x07u) & 0xFF : (c << 1) & 0xFF;
        t[i] = static_cast<uint8_t>(c);
    }
    t[0x47] = 0x0D;
    return t;
}

// Opens a closed device for reading and restores its state on scope exit.
class ReadScope
{
public:
    explicit ReadScope(QIODevice* dev)
        : dev_(dev)
        , was_open_(dev && dev->isOpen())
    {
        if (dev_ && !was_open_)
            dev_->open(QIODevice::ReadOnly);
    }
    ~ReadScope()
    {
        if (dev_ && !was_open_)
            dev_->close();
    }
    bool ok() const { return dev_ && dev_->isOpen(); }

private:
    QIODevice* dev_;
    bool was_open_;
};

// Feeds `len` bytes from the current position to `sink` in chunks. A short read still
// counts its chunk length, so results only mean something for regions inside the device.
template<typename Sink>
void readChunks(QIODevice* dev, qint64 len, Sink&& sink)
{
    char buf[kChunk];
    while (len > 0) {
        const qint64 n = std::min<qint64>(kChunk, len);
        const qint64 got = dev->read(buf, n);
        // read() may return -1, hence the clamp to 0. Zeroing the rest keeps bytes of the previous
        // chunk out of the result.
        if (got < n)
            std::fill(buf + std::max<qint64>(got, 0), buf + n, 0);
        sink(buf, static_cast<int>(n));
        len -= n;
    }
}

} // namespace

const std::array<uint32_t, 256> Util::crc32_tab = makeCrc32Table();
const std::array<uint8_t, 256> Util::crc16_high_tab = makeCrc16HighTable();
const std::array<uint8_t, 256> Util::crc16_low_tab = makeCrc16LowTable();
const std::array<uint8_t, 256> Util::crc8_table = makeCrc8Table();

unsigned int Util::crc32Init()
{
    return 0xFFFFFFFFu;
}

// Takes and returns the raw register, so long input can be fed in pieces. Start with crc32Init()
// and apply crc32Final() once, after the last piece; "123456789" then gives 0xCBF43926.
unsigned int Util::crc32Update(const void* buf, unsigned int len, unsigned int crc)
{
    const auto* p = static_cast<const unsigned char*>(buf);
    for (unsigned int i = 0; i < len; ++i)
        crc = crc32_tab[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

unsigned int Util::crc32Final(unsigned int crc)
{
    return ~crc;
}

unsigned int Util::crc32ForBuf(const void* buf, unsigned int len)
{
    if (len == 0)
        return 0;
    return crc32Final(crc32Update(buf, len, crc32Init()));
}

// Returns 0 when the device cannot be opened. A len of 0 stands for the device size, whereas
// md5ForFile() hashes nothing for it.
unsigned int Util::crc32ForFile(QIODevice* dev, unsigned int offset, unsigned int len)
{
    ReadScope scope(dev);
    if (!scope.ok())
        return 0;
    qint64 length = len == 0 ? dev->size() : len;
    dev->seek(offset);
    if (length == 0)
        return 0;
    unsigned int crc = crc32Init();
    readChunks(dev, length, [&crc](const char* b, int n) {
        crc = crc32Update(b, static_cast<unsigned int>(n), crc);
    });
    return crc32Final(crc);
}

unsigned short Util::crc16ForBuf(const unsigned char* buf, unsigned int len)
{
    if (len == 0)
        return 0;
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (unsigned int k = 0; k < len; ++k) {
        // The old high byte moves down into the new low byte, so lo must be written before hi is
        // replaced. With 0x01 as first byte, i is 0xFE.
        const uint8_t i = buf[k] ^ lo;
        lo = hi ^ crc16_high_tab[i];
        hi = crc16_low_tab[i];
    }
    return static_cast<unsigned short>(~((hi << 8) | lo));
}

unsigned char Util::crc8ForBuf(const unsigned char* buf, unsigned int len)
{
    uint8_t crc = 0;
    for (unsigned int i = 0; i < len; ++i)
        crc = crc8_table[crc ^ buf[i]];
    return crc;
}

unsigned int Util::verStrToUint(const QString& ver)
{
    unsigned int value = 0;
    for (const QString& part : ver.split('.', Qt::KeepEmptyParts)) {
        bool ok = false;
        const unsigned int n = part.toUInt(&ok, 10);
        value = value * 256u + (ok ? n : 0u);
    }
    return value;
}

QString Util::verUintToStr(unsigned int ver)
{
    return QString("%1.%2.%3.%4")
        .arg((ver >> 24) & 0xFF)
        .arg((ver >> 16) & 0xFF)
        .arg((ver >> 8) & 0xFF)
        .arg(ver & 0xFF);
}

// Hashes from offset to the end. If the device cannot be opened or offset lies past the end, the
// result is the MD5 of no data, not an empty array.
QByteArray Util::md5ForFile(QIODevice* dev, unsigned int offset)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    ReadScope scope(dev);
    if (scope.ok()) {
        dev->seek(offset);
        readChunks(dev, std::max<qint64>(0, dev->size() - offset),
                   [&hash](const char* b, int n) { hash.addData(b, n); });
    }
    return hash.result();
}

QByteArray Util::md5ForFile(QIODevice* dev, unsigned int offset, int len)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    md5ForFile(dev, offset, len, hash);
    return hash.result();
}

// Adds a region to the caller's running hash, so several regions can form one digest. An
// unopenable device or a len of 0 or less leaves the hash unchanged and reports nothing.
void Util::md5ForFile(QIODevice* dev, unsigned int offset, int len, QCryptographicHash& hash)
{
    ReadScope scope(dev);
    if (!scope.ok() || len <= 0)
        return;
    dev->seek(offset);
    readChunks(dev, len, [&hash](const char* b, int n) { hash.addData(b, n); });
}

QList<QString> Util::getLocalIpList()
{
    QList<QString> list;
    for (const QHostAddress& addr : QNetworkInterface::allAddresses()) {
        if (addr.protocol() == QAbstractSocket::IPv4Protocol)
            list.append(addr.toString());
    }
    return list;
}

QList<QString> Util::getLocalIpSegs()
{
    return getLocalIpSegs(getLocalIpList());
}

QList<QString> Util::getLocalIpSegs(const QList<QString>& ips)
{
    QList<QString> segs;
    for (const QString& ip : ips) {
        const QString seg = ip.left(ip.lastIndexOf('.'));
        qCDebug(lcComm) << "ip =" << seg;
        segs.append(seg);
    }
    return segs;
}

// Slots and timers run during the wait, so callers must expect state changes and re-entry. An ms
// of 0 or less returns without processing events.
void Util::delayMs(int ms, int maxTime)
{
    // Sleeps in the event dispatcher between events instead of spinning: the wake-up timer
    // bounds each wait by the time left and by maxTime, so the loop ends on time even when
    // no other event arrives.
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.setSingleShot(true);
    for (qint64 left = ms; left > 0; left = ms - elapsed.elapsed()) {
        // With ms 250, maxTime 100 and no other events, the waits are about 100, 100 and 50 ms.
        // The minimum of 1 keeps a maxTime of 0 from making the loop spin.
        wake.start(static_cast<int>(std::min<qint64>(left, std::max(maxTime, 1))));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace kalo::pc
