#include "PackageHeaders.h"

#include "comm/Util.h"
#include "package/PackageLog.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kalo::pc {

namespace {

// Walks a 256-byte header field by field; the fields are contiguous, so the position after
// each one is the offset of the next.
class FieldReader
{
public:
    // Keeps a pointer into the array without copying it, so the array has to outlive the reader.
    explicit FieldReader(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData()))
    {
        // Checked in debug builds alone. The reads below have no bounds check, so callers must
        // supply a full record.
        Q_ASSERT(bytes.size() == kPkgHeaderSize);
    }
    uint32_t u32()
    {
        // Decodes little-endian on any host and copes with an unaligned position.
        const uint32_t v = qFromLittleEndian<uint32_t>(data_ + pos_);
        pos_ += 4;
        return v;
    }
    // The length comes from the array type, so a field's declared size is its size in the file. N
    // counts elements while memcpy counts bytes, so this suits one-byte element types.
    template<typename T, size_t N>
    void bytes(T (&field)[N])
    {
        std::memcpy(field, data_ + pos_, N);
        pos_ += static_cast<int>(N);
    }

private:
    const unsigned char* data_;
    int pos_ = 0;
};

// Counterpart of FieldReader: it starts from a full record of zeros and overwrites it from the
// front.
class FieldWriter
{
public:
    FieldWriter()
        : bytes_(kPkgHeaderSize, '\0')
    {
    }
    void u32(uint32_t v)
    {
        qToLittleEndian<uint32_t>(v, bytes_.data() + pos_);
        pos_ += 4;
    }
    template<typename T, size_t N>
    void bytes(const T (&field)[N])
    {
        std::memcpy(bytes_.data() + pos_, field, N);
        pos_ += static_cast<int>(N);
    }
    QByteArray result() const
    {
        // Catches a field that was left out, added or resized, because the widths must add up to
        // one whole record.
        Q_ASSERT(pos_ == kPkgHeaderSize);
        return bytes_;
    }

private:
    QByteArray bytes_;
    int pos_ = 0;
};

// The span has to end before info_crc32 itself; otherwise storing the result would change the sum
// that a reader computes later.
uint32_t infoCrc(const QByteArray& bytes)
{
    return Util::crc32ForBuf(bytes.constData(), kPkgInfoCrcSpan);
}

// Pads with zeros to eight digits, so 0x1020304 is shown as 01020304.
QString hex8(uint32_t v)
{
    return QString("%1").arg(v, 8, 16, QChar('0'));
}

void dumpLine(const QString& line)
{
    qCDebug(lcPackage).noquote() << line;
}

} // namespace

// Text ends at the first zero byte, or at the full width when there is none, so an unterminated
// field is not read past its end.
QString headerText(const char* field, int width)
{
    const void* nul = std::memchr(field, '\0', static_cast<size_t>(width));
    const int len = nul ? static_cast<int>(static_cast<const char*>(nul) - field) : width;
    return QString::fromLatin1(field, len);
}

// Keeps at most width - 1 characters so that a terminating zero remains: 20 characters in a
// 16-byte field become 15. Clearing the whole field first keeps leftover bytes out of the record
// and its checksum.
void setHeaderText(char* field, int width, const QString& text)
{
    const QByteArray latin = text.toLatin1().left(width - 1);
    std::memset(field, 0, static_cast<size_t>(width));
    std::memcpy(field, latin.constData(), static_cast<size_t>(latin.size()));
}

QByteArray headerMd5(const unsigned char* md5)
{
    return QByteArray(reinterpret_cast<const char*>(md5), 16);
}

QString headerMd5Hex(const unsigned char* md5)
{
    return QString::fromLatin1(headerMd5(md5).toHex());
}

// Copies at most 16 bytes. A shorter digest leaves the rest of the field unchanged, and an empty
// one changes nothing.
void setHeaderMd5(unsigned char* field, const QByteArray& md5)
{
    std::copy(md5.begin(), md5.begin() + std::min(16, md5.size()), field);
}

bool headerMd5Matches(const unsigned char* field, const QByteArray& computed)
{
    const QByteArray stored = headerMd5(field);
    if (computed == stored)
        return true;
    qCCritical(lcPackage).noquote()
        << "Md5 check failed:" << computed.toHex() << " vs" << stored.toHex();
    return false;
}

bool fitsHeaderSize(qint64 size)
{
    if (size <= std::numeric_limits<uint32_t>::max())
        return true;
    qCCritical(lcPackage) << "Package too large:" << size;
    return false;
}

UgFwPkgHeader UgFwPkgHeader::fromBytes(const QByteArray& bytes)
{
    FieldReader r(bytes);
    UgFwPkgHeader h;
    h.magic = r.u32();
    h.head_size = r.u32();
    h.total_size = r.u32();
    h.module_number = r.u32();
    r.bytes(h.product_type);
    r.bytes(h.firmware_type);
    h.package_version = r.u32();
    h.fallback_version = r.u32();
    r.bytes(h.package_md5);
    r.bytes(h.platform_type);
    r.bytes(h.device_type);
    h.info_crc32 = r.u32();
    return h;
}

// The widths add up to the record: 16 for the first four numbers, 32 for two texts, 8 for the
// versions, 16 for the digest, 16 and 164 for the last texts and 4 for the checksum make 256.
QByteArray UgFwPkgHeader::toBytes() const
{
    FieldWriter w;
    w.u32(magic);
    w.u32(head_size);
    w.u32(total_size);
    w.u32(module_number);
    w.bytes(product_type);
    w.bytes(firmware_type);
    w.u32(package_version);
    w.u32(fallback_version);
    w.bytes(package_md5);
    w.bytes(platform_type);
    w.bytes(device_type);
    w.u32(info_crc32);
    return w.result();
}

uint32_t UgFwPkgHeader::computeInfoCrc() const
{
    // Serialises the current fields, so it must be called again after any of them changes.
    return infoCrc(toBytes());
}

void UgFwPkgHeader::printInfo() const
{
    qCDebug(lcPackage) << "";
    dumpLine("Upgrade package header info:");
    dumpLine(QString("magic           : 0x%1").arg(hex8(magic)));
    dumpLine(QString("head size       : %1").arg(head_size));
    dumpLine(QString("total size      : %1").arg(total_size));
    dumpLine(QString("module number   : %1").arg(module_number));
    dumpLine(QString("package version : 0x%1").arg(hex8(package_version)));
    dumpLine(QString("fallback version: 0x%1").arg(hex8(fallback_version)));
    dumpLine(QString("package md5     : %1").arg(headerMd5Hex(package_md5)));
    dumpLine(QString("product type    : %1").arg(headerText(product_type, 16)));
    dumpLine(QString("firmware type   : %1").arg(headerText(firmware_type, 16)));
    dumpLine(QString("platform type   : %1").arg(headerText(platform_type, 16)));
    dumpLine(QString("device type     : %1").arg(headerText(device_type, 164)));
    dumpLine(QString("info crc32      : 0x%1").arg(hex8(info_crc32)));
}

UgMdlPkgInfoHeader UgMdlPkgInfoHeader::fromBytes(const QByteArray& bytes)
{
    FieldReader r(bytes);
    UgMdlPkgInfoHeader h;
    h.device_id = r.u32();
    h.size = r.u32();
    h.offset = r.u32();
    // Reserved bytes are kept and written back, so a record that was read yields the same checksum
    // and survives copying into a new package.
    r.bytes(h.reserved);
    h.version = r.u32();
    h.force_flag = r.u32();
    h.crc32 = r.u32();
    r.bytes(h.package_md5);
    r.bytes(h.name);
    h.info_crc32 = r.u32();
    return h;
}

// Numbers, digest, name and checksum take 208 bytes, which leaves 48 for reserved; a new field has
// to be taken out of those.
QByteArray UgMdlPkgInfoHeader::toBytes() const
{
    FieldWriter w;
    w.u32(device_id);
    w.u32(size);
    w.u32(offset);
    w.bytes(reserved);
    w.u32(version);
    w.u32(force_flag);
    w.u32(crc32);
    w.bytes(package_md5);
    w.bytes(name);
    w.u32(info_crc32);
    return w.result();
}

uint32_t UgMdlPkgInfoHeader::computeInfoCrc() const
{
    return infoCrc(toBytes());
}

void UgMdlPkgInfoHeader::printInfo() const
{
    qCDebug(lcPackage) << "";
    dumpLine("Upgrade package module info:");
    dumpLine(QString("name       : %1").arg(headerText(name, 164)));
    dumpLine(QString("device id  : %1").arg(device_id));
    dumpLine(QString("size       : %1").arg(size));
    dumpLine(QString("offset     : %1").arg(offset));
    dumpLine(QString("version    : 0x%1").arg(hex8(version)));
    dumpLine(QString("force flag : %1").arg(force_flag));
    dumpLine(QString("crc32      : 0x%1").arg(hex8(crc32)));
    dumpLine(QString("package md5: %1").arg(headerMd5Hex(package_md5)));
    dumpLine(QString("info crc32 : 0x%1").arg(hex8(info_crc32)));
}

UgCamPkgInfoHeader UgCamPkgInfoHeader::fromBytes(const QByteArray& bytes)
{
    FieldReader r(bytes);
    UgCamPkgInfoHeader h;
    h.magic = r.u32();
    h.head_size = r.u32();
    h.unite_size = r.u32();
    h.module_number = r.u32();
    h.unite_version = r.u32();
    r.bytes(h.package_md5);
    r.bytes(h.reserved);
    h.info_crc32 = r.u32();
    return h;
}

// The reserved block sits between the digest and the checksum, keeping info_crc32 in the last four
// bytes as in the other records.
QByteArray UgCamPkgInfoHeader::toBytes() const
{
    FieldWriter w;
    w.u32(magic);
    w.u32(head_size);
    w.u32(unite_size);
    w.u32(module_number);
    w.u32(unite_version);
    w.bytes(package_md5);
    w.bytes(reserved);
    w.u32(info_crc32);
    return w.result();
}

uint32_t UgCamPkgInfoHeader::computeInfoCrc() const
{
    return infoCrc(toBytes());
}

void UgCamPkgInfoHeader::printInfo() const
{
    qCDebug(lcPackage) << "";
    dumpLine("Camera package header info:");
    dumpLine(QString("magic        : 0x%1").arg(hex8(magic)));
    dumpLine(QString("head size    : %1").arg(head_size));
    dumpLine(QString("unite size   : %1").arg(unite_size));
    dumpLine(QString("module number: %1").arg(module_number));
    dumpLine(QString("unite version: 0x%1").arg(hex8(unite_version)));
    dumpLine(QString("package md5  : %1").arg(headerMd5Hex(package_md5)));
    dumpLine(QString("info crc32   : 0x%1").arg(hex8(info_crc32)));
}

UgCamMdlInfoHeader UgCamMdlInfoHeader::fromBytes(const QByteArray& bytes)
{
    FieldReader r(bytes);
    UgCamMdlInfoHeader h;
    h.packet_id = r.u32();
    h.module_size = r.u32();
    // Counted from the start of the camera package, as PackageBuilder writes it.
    h.module_offset = r.u32();
    h.flash_start = r.u32();
    h.flash_size = r.u32();
    h.ram_start = r.u32();
    h.ram_size = r.u32();
    r.bytes(h.module_name);
    h.module_version = r.u32();
    h.control_flag = r.u32();
    r.bytes(h.module_md5);
    r.bytes(h.reserved);
    h.info_crc32 = r.u32();
    return h;
}

// Must mirror fromBytes() above: a swap of two numbers in one of them would pass the size
// assertion and still corrupt the record.
QByteArray UgCamMdlInfoHeader::toBytes() const
{
    FieldWriter w;
    w.u32(packet_id);
    w.u32(module_size);
    w.u32(module_offset);
    w.u32(flash_start);
    w.u32(flash_size);
    w.u32(ram_start);
    w.u32(ram_size);
    w.bytes(module_name);
    w.u32(module_version);
    w.u32(control_flag);
    w.bytes(module_md5);
    w.bytes(reserved);
    w.u32(info_crc32);
    return w.result();
}

uint32_t UgCamMdlInfoHeader::computeInfoCrc() const
{
    return infoCrc(toBytes());
}

void UgCamMdlInfoHeader::printInfo() const
{
    qCDebug(lcPackage) << "";
    qCDebug(lcPackage) << "Camera module info[" << packet_id << "]";
    dumpLine(QString("packet id     : %1").arg(packet_id));
    dumpLine(QString("module size   : %1").arg(module_size));
    dumpLine(QString("module offset : %1").arg(module_offset));
    dumpLine(QString("flash start   : %1").arg(flash_start));
    dumpLine(QString("flash size    : %1").arg(flash_size));
    dumpLine(QString("ram start     : %1").arg(ram_start));
    dumpLine(QString("ram size      : %1").arg(ram_size));
    dumpLine(QString("module name   : %1").arg(headerText(module_name, 32)));
    dumpLine(QString("module versoin: 0x%1").arg(hex8(module_version)));
    dumpLine(QString("contrl flag   : 0x%1").arg(hex8(control_flag)));
    dumpLine(QString("module md5    : %1").arg(headerMd5Hex(module_md5)));
    dumpLine(QString("info crc32    : 0x%1").arg(hex8(info_crc32)));
}

} // namespace kalo::pc
