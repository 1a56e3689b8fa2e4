/*
 * Verifies a downloaded package from the outside in and lists the camera packets found inside it.
 * check() validates the package header, its target and its MD5, then walks the module headers and
 * verifies each module's data; the single camera module goes on to checkCameraPackage(), which
 * repeats the pattern for the package nested in it. At each level a header's CRC-32 is checked
 * before its fields are used, and sizes and offsets are checked before data is read through them.
 * The first failure ends the check with its reason in the result, and ok is set only at the very
 * end.
 */
#include "sim/camera/SimPackageChecker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace kalo::pc {

namespace {

// Data is hashed in pieces of this size, so memory use does not grow with the package.
constexpr qint64 kPiece = 64 * 1024;
// The info CRC-32 of each header covers the bytes before it.
constexpr int kInfoCrcAt = 0xFC;

// Reads a little-endian field whatever the host's byte order. There is no bounds check here:
// header must be a full one from readHeader(), and at no higher than 252.
uint32_t u32(const QByteArray& header, int at)
{
    return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(header.constData()) + at);
}

// A fixed-width text field ends at its first NUL, or fills the whole width when it has none.
QString text(const QByteArray& header, int at, int width)
{
    const QByteArray field = header.mid(at, width);
    const int end = field.indexOf('\0');
    return QString::fromLatin1(end < 0 ? field : field.left(end));
}

uint32_t crcOf(const QByteArray& bytes)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                       static_cast<uInt>(bytes.size())));
}

bool headerCrcOk(const QByteArray& header)
{
    return crcOf(header.left(kInfoCrcAt)) == u32(header, kInfoCrcAt);
}

QString hex(uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// Returns false so that a bool function can record the error and leave in one statement; check()
// ignores the value and returns the result itself.
bool failWith(SimPackageChecker::Result& result, const QString& error)
{
    result.error = error;
    return false;
}

// A region of count 256-byte headers after the first header, and the data area after it,
// fits the file: the sizes come from the file and are checked before use.
bool layoutOk(qint64 head_size, qint64 count, qint64 whole)
{
    // The first header counts too: 3 modules need a head of at least 256 * 4 = 1024 bytes. The
    // arithmetic is done in qint64, so it cannot wrap.
    return count >= 1 && count <= SimPackageChecker::kMaxModules
           && head_size >= SimPackageChecker::kHeaderBytes * (count + 1) && head_size <= whole;
}

} // namespace

bool SimPackageChecker::readHeader(QFile& file, qint64 at, QByteArray& header)
{
    if (!file.seek(at)) {
        return false;
    }
    header = file.read(kHeaderBytes);
    // A read near the end of the file may come back short, and the field readers rely on all 256
    // bytes being there.
    return header.size() == kHeaderBytes;
}

// crc and md5 are written only on success; after a failure they keep what they held before the
// call. A size of 0 succeeds with the checksums of empty data.
bool SimPackageChecker::digest(QFile& file, qint64 at, qint64 size, uint32_t& crc, QByteArray& md5)
{
    if (!file.seek(at)) {
        return false;
    }
    uLong running = crc32(0L, Z_NULL, 0);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (qint64 left = size; left > 0;) {
        const QByteArray piece = file.read(std::min(left, kPiece));
        // An empty piece before size bytes have been read means a read error or the end of the
        // file; without this exit the loop would never finish.
        if (piece.isEmpty()) {
            return false;
        }
        running = crc32(running, reinterpret_cast<const Bytef*>(piece.constData()),
                        static_cast<uInt>(piece.size()));
        hash.addData(piece);
        left -= piece.size();
    }
    crc = static_cast<uint32_t>(running);
    md5 = hash.result();
    return true;
}

SimPackageChecker::Result SimPackageChecker::check(const QString& path, const Identity& identity)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failWith(result, "Cannot open the package: " + file.errorString());
        return result;
    }
    const qint64 whole = file.size();
    QByteArray header;
    if (!readHeader(file, 0, header)) {
        failWith(result, QStringLiteral("Package shorter than its header"));
        return result;
    }
    // Comes before any other field is read, so a damaged header is reported as such and not as a
    // wrong size or a wrong camera.
    if (!headerCrcOk(header)) {
        failWith(result, QStringLiteral("Package header CRC-32 mismatch"));
        return result;
    }
    const uint32_t head_size = u32(header, 0x04);
    const uint32_t count = u32(header, 0x0C);
    // The size field must equal the file's real size, so both a truncated file and one with
    // trailing bytes are refused.
    if (u32(header, 0x00) != kPackageMagic || u32(header, 0x08) != whole
        || !layoutOk(head_size, count, whole)) {
        failWith(result, QStringLiteral("Package header invalid"));
        return result;
    }
    if (text(header, 0x10, 16) != identity.product || text(header, 0x20, 16) != identity.branch
        || text(header, 0x48, 16) != identity.platform) {
        failWith(result, "Package is for another camera: " + text(header, 0x10, 16) + " "
                             + text(header, 0x20, 16) + " " + text(header, 0x48, 16));
        return result;
    }
    uint32_t crc = 0;
    QByteArray md5;
    // The MD5 covers everything from head_size to the end of the file. The headers stay outside it
    // and rely on their own CRC-32s.
    if (!digest(file, head_size, whole - head_size, crc, md5) || md5 != header.mid(0x38, 16)) {
        failWith(result, QStringLiteral("Package MD5 mismatch"));
        return result;
    }

    // -1 means no camera module seen yet; a real offset is never negative, so the same variable
    // also reveals a second one.
    qint64 camera_base = -1;
    qint64 camera_size = 0;
    for (uint32_t k = 0; k < count; ++k) {
        QByteArray module;
        // Module headers follow the package header directly: module 0 at 256, module 1 at 512.
        if (!readHeader(file, kHeaderBytes * (k + 1), module) || !headerCrcOk(module)) {
            failWith(result, QStringLiteral("Module header %1 CRC-32 mismatch").arg(k));
            return result;
        }
        // Widened to 64 bits so that the sum below cannot wrap: as 32-bit values, offset
        // 0xFFFFFF00 plus size 0x200 would give 0x100 and pass as inside the file.
        const qint64 size = u32(module, 0x04);
        const qint64 offset = u32(module, 0x08);
        if (offset < head_size || offset + size > whole) {
            failWith(result, QStringLiteral("Module %1 lies outside the package").arg(k));
            return result;
        }
        // Every module is verified, including those for other devices, so one damaged module
        // rejects the whole package.
        if (!digest(file, offset, size, crc, md5) || crc != u32(module, 0x44)) {
            failWith(result, QStringLiteral("Module %1 CRC-32 mismatch: %2 vs %3")
                                 .arg(k)
                                 .arg(hex(u32(module, 0x44)), hex(crc)));
            return result;
        }
        if (md5 != module.mid(0x48, 16)) {
            failWith(result, QStringLiteral("Module %1 MD5 mismatch").arg(k));
            return result;
        }
        if (u32(module, 0x00) == kCameraDeviceId) {
            if (camera_base >= 0) {
                failWith(result, QStringLiteral("Package holds two camera modules"));
                return result;
            }
            camera_base = offset;
            camera_size = size;
        }
    }
    if (camera_base < 0) {
        failWith(result, QStringLiteral("Package holds no camera module"));
        return result;
    }
    // The nested check has filled in the error already. Packets accepted before a failure stay in
    // the list, so callers must look at ok first.
    if (!checkCameraPackage(file, camera_base, camera_size, result)) {
        return result;
    }
    result.version = u32(header, 0x30);
    result.ok = true;
    return result;
}

// Offsets inside the camera package count from its own start, so base is added for each read from
// the file, while bounds are compared with size, the module's length.
bool SimPackageChecker::checkCameraPackage(QFile& file, qint64 base, qint64 size, Result& result)
{
    QByteArray header;
    // The size is tested first: a module under 256 bytes could still yield a full read, made up
    // partly of whatever follows it in the file.
    if (size < kHeaderBytes || !readHeader(file, base, header)) {
        return failWith(result, QStringLiteral("Camera module shorter than its header"));
    }
    if (!headerCrcOk(header)) {
        return failWith(result, QStringLiteral("Camera package header CRC-32 mismatch"));
    }
    const uint32_t head_size = u32(header, 0x04);
    const uint32_t count = u32(header, 0x0C);
    if (u32(header, 0x00) != kCameraMagic || u32(header, 0x08) != size
        || !layoutOk(head_size, count, size)) {
        return failWith(result, QStringLiteral("Camera package header invalid"));
    }
    uint32_t crc = 0;
    QByteArray md5;
    if (!digest(file, base + head_size, size - head_size, crc, md5)
        || md5 != header.mid(0x14, 16)) {
        return failWith(result, QStringLiteral("Camera package MD5 mismatch"));
    }
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray packet;
        if (!readHeader(file, base + kHeaderBytes * (i + 1), packet) || !headerCrcOk(packet)) {
            return failWith(result,
                            QStringLiteral("Camera packet header %1 CRC-32 mismatch").arg(i));
        }
        Packet taken;
        taken.id = u32(packet, 0x00);
        taken.size = u32(packet, 0x04);
        taken.offset = u32(packet, 0x08);
        taken.name = text(packet, 0x1C, 32);
        // Still relative to the camera package here, as the limits are. Both fields are qint64, so
        // the sum cannot wrap.
        if (taken.offset < head_size || taken.offset + taken.size > size) {
            return failWith(
                result, QStringLiteral("Camera packet %1 lies outside its package").arg(taken.id));
        }
        // Packet data is compared by MD5 alone; the CRC-32 computed along with it is not used.
        if (!digest(file, base + taken.offset, taken.size, crc, md5)
            || md5 != packet.mid(0x44, 16)) {
            return failWith(result, QStringLiteral("Camera packet %1 MD5 mismatch").arg(taken.id));
        }
        // From here on the offset counts from the start of the file: with base 4096, a packet at
        // 512 is recorded at 4608. Moving this above the bounds check would break that check.
        taken.offset += base;
        result.packets.append(taken);
    }
    const bool has_main = std::any_of(result.packets.cbegin(), result.packets.cend(),
                                      [](const Packet& p) { return p.id == 0; });
    if (!has_main) {
        return failWith(result, QStringLiteral("Camera package lacks packet 0"));
    }
    return true;
}

} // namespace kalo::pc
