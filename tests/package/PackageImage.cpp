/*
 * Builds a valid package with the library's builder, then reads, alters and re-seals it through
 * raw offsets, and assembles by hand the bytes that a reduced package should have. The checksums
 * are nested: a module header holds digests of its data, the package header holds one of all
 * module data, and each header ends with a CRC of itself. Re-sealing therefore has to run from the
 * inside out. After a change in the camera package that means sealCamMd5() first, then
 * sealAboveCamera().
 */
#include "PackageImage.h"

#include "package/PackageBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

uint32_t zlibCrc(const QByteArray& data)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

QByteArray md5Of(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

namespace {

// Fills the array from a linear congruential generator, so the same seed gives the same bytes on
// every run. The unsigned arithmetic wraps by design, and the top byte of x is taken because the
// low bits of such a generator repeat after short periods.
QByteArray pattern(uint32_t seed, int size)
{
    QByteArray data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

// Through a local buffer: GCC's overflow analysis loses track of QByteArray::data().
void putU32(QByteArray& b, int pos, uint32_t v)
{
    char le[4];
    qToLittleEndian<uint32_t>(v, le);
    b.replace(pos, 4, le, 4);
}

// The CRC covers the first 0xFC (252) bytes and is stored in the last four of the 256, so this has
// to be the last change made to a header.
void sealBytes(QByteArray& header)
{
    putU32(header, PackageImage::kInfoCrc, zlibCrc(header.left(0xFC)));
}

} // namespace

QByteArray PackageImage::packetData(uint32_t id)
{
    // Seed and size both depend on the id, so mixed-up packets show up in content and in length:
    // ids 0, 3 and 7 give 1000, 1999 and 3331 bytes.
    return pattern(100 + id, 1000 + 333 * static_cast<int>(id));
}

QByteArray PackageImage::moduleData(uint32_t device_id)
{
    return pattern(200 + device_id, 700 + 100 * static_cast<int>(device_id));
}

// Returns an image with empty bytes when building or reading back fails, so callers have to check
// that before they use any offset.
PackageImage PackageImage::standard()
{
    kalo::pc::PackageBuilder b;
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.device_type = "kivu camera";
    b.version = 0x01000203;
    b.fallback_version = 0x01000100;
    kalo::pc::PackageBuilder::Module camera;
    camera.device_id = 1;
    camera.name = "camera";
    camera.version = 0x01000203;
    camera.unite_version = 0x00000007;
    // The ids have gaps so that an id can't pass for a list index: packet 7 is the third entry, at
    // index 2.
    for (uint32_t id : {0u, 3u, 7u}) {
        kalo::pc::PackageBuilder::CameraModule c;
        c.packet_id = id;
        c.data = packetData(id);
        c.name = QString("packet%1").arg(id);
        c.flash_start = 0x100000 * id;
        c.flash_size = 0x80000;
        c.ram_start = 0x40000000 + id;
        c.ram_size = 0x1000;
        c.version = 0x00010000 + id;
        c.control_flag = id;
        camera.camera_modules.append(c);
    }
    b.modules.append(camera);
    for (uint32_t dev : {2u, 3u}) {
        kalo::pc::PackageBuilder::Module m;
        m.device_id = dev;
        m.data = moduleData(dev);
        m.name = QString("module%1").arg(dev);
        m.version = dev;
        m.force_flag = dev == 3;
        b.modules.append(m);
    }
    // The directory is deleted when this function returns, so the built file is read into memory
    // first.
    QTemporaryDir dir;
    const QString path = dir.filePath(standardName());
    PackageImage image;
    if (b.build(path)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            image.bytes = f.readAll();
    }
    return image;
}

// There is no range check: four bytes must exist from pos onwards.
uint32_t PackageImage::u32(qint64 pos) const
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + pos);
}

void PackageImage::setU32(qint64 pos, uint32_t value)
{
    putU32(bytes, static_cast<int>(pos), value);
}

// Writes exactly width bytes, so the fields behind it keep their offsets. Longer text is cut and
// shorter text is padded with zeros: "abc" in a width of 16 is followed by 13 zero bytes.
void PackageImage::setText(qint64 pos, int width, const QByteArray& text)
{
    QByteArray field = text.left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    bytes.replace(static_cast<int>(pos), width, field);
}

// XOR with a nonzero mask is certain to change the byte, and a second flip at the same position
// restores it.
void PackageImage::flip(qint64 pos)
{
    bytes[static_cast<int>(pos)] = static_cast<char>(bytes[static_cast<int>(pos)] ^ 0x5A);
}

void PackageImage::sealInfoCrc(qint64 header_pos)
{
    setU32(header_pos + kInfoCrc, zlibCrc(bytes.mid(static_cast<int>(header_pos), 0xFC)));
}

// Finds the data through the header's own offset and size, so those two fields must already hold
// the values meant to be sealed.
void PackageImage::sealModuleData(int k)
{
    const qint64 h = moduleHeader(k);
    const QByteArray data
        = bytes.mid(static_cast<int>(u32(h + kOffset)), static_cast<int>(u32(h + kSize)));
    setU32(h + kCrc, zlibCrc(data));
    bytes.replace(static_cast<int>(h + kMdlMd5), 16, md5Of(data));
    // Comes last because the CRC and MD5 fields just written lie inside the range that the header
    // CRC covers.
    sealInfoCrc(h);
}

// Hashes the bytes between the end of the camera headers and the unite size. The digests in the
// packet headers are not touched. The camera header itself is part of module 0's data, so the
// outer checksums are stale after this call.
void PackageImage::sealCamMd5()
{
    const qint64 base = cameraBase();
    const uint32_t head = u32(base + kCamHeadSize);
    const uint32_t unite = u32(base + kUniteSize);
    bytes.replace(static_cast<int>(base + kCamMd5), 16,
                  md5Of(bytes.mid(static_cast<int>(base + head), static_cast<int>(unite - head))));
    sealInfoCrc(base);
}

void PackageImage::sealPackageMd5()
{
    const int head = static_cast<int>(u32(kHeadSize));
    bytes.replace(kPkgMd5, 16, md5Of(bytes.mid(head)));
    sealInfoCrc(0);
}

void PackageImage::sealAboveCamera()
{
    sealAboveModule(0);
}

void PackageImage::sealAboveModule(int k)
{
    sealModuleData(k);
    sealPackageMd5();
}

bool PackageImage::write(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Lays the packets out in the order of packet_ids, not in the order of the image. The header size
// and count come from the length of the list, so each id must occur exactly once in the image. For
// {7, 0} the headers take 768 bytes, packet 7 starts at 768, packet 0 at 768 + 3331 = 4099, and
// the total is 5099.
QByteArray PackageImage::referenceCamera(const QList<uint32_t>& packet_ids) const
{
    const qint64 base = cameraBase();
    const uint32_t count = u32(base + kCamModuleNumber);
    QByteArray headers;
    QByteArray data;
    const int head = 256 * (packet_ids.size() + 1);
    for (const uint32_t id : packet_ids) {
        for (uint32_t i = 0; i < count; ++i) {
            const qint64 h = camModuleHeader(static_cast<int>(i));
            if (u32(h + kPacketId) != id)
                continue;
            QByteArray mh = bytes.mid(static_cast<int>(h), 256);
            // Offsets count from the start of the camera package. Only this field moves, so the
            // packet's MD5 is carried over and just the header CRC is renewed.
            putU32(mh, kPacketOffset, static_cast<uint32_t>(head + data.size()));
            sealBytes(mh);
            headers += mh;
            data += bytes.mid(static_cast<int>(packetPos(static_cast<int>(i))),
                              static_cast<int>(u32(h + kPacketSize)));
        }
    }
    QByteArray ch = bytes.mid(static_cast<int>(base), 256);
    putU32(ch, kCamHeadSize, static_cast<uint32_t>(head));
    putU32(ch, kUniteSize, static_cast<uint32_t>(head + data.size()));
    putU32(ch, kCamModuleNumber, static_cast<uint32_t>(packet_ids.size()));
    ch.replace(kCamMd5, 16, md5Of(data));
    sealBytes(ch);
    return ch + headers + data;
}

// Works like referenceCamera() one level up. For devices {2, 3} the headers take 768 bytes, module
// 2 (900 bytes) starts at 768 and module 3 at 1668.
QByteArray PackageImage::referenceDerived(const QList<uint32_t>& device_ids,
                                          const QList<uint32_t>& packet_ids) const
{
    const uint32_t count = u32(kModuleNumber);
    const int head = 256 * (device_ids.size() + 1);
    QByteArray headers;
    QByteArray data;
    for (const uint32_t dev : device_ids) {
        for (uint32_t k = 0; k < count; ++k) {
            const qint64 h = moduleHeader(static_cast<int>(k));
            if (u32(h + kDevId) != dev)
                continue;
            QByteArray mh = bytes.mid(static_cast<int>(h), 256);
            QByteArray md
                = bytes.mid(static_cast<int>(u32(h + kOffset)), static_cast<int>(u32(h + kSize)));
            // A reduced camera has a new length and content, so its size, CRC and MD5 are
            // replaced. Modules copied whole keep theirs and get a new offset only.
            if (dev == 1 && !packet_ids.isEmpty()) {
                md = referenceCamera(packet_ids);
                putU32(mh, kSize, static_cast<uint32_t>(md.size()));
                putU32(mh, kCrc, zlibCrc(md));
                mh.replace(kMdlMd5, 16, md5Of(md));
            }
            putU32(mh, kOffset, static_cast<uint32_t>(head + data.size()));
            sealBytes(mh);
            headers += mh;
            data += md;
        }
    }
    QByteArray ph = bytes.left(256);
    putU32(ph, kHeadSize, static_cast<uint32_t>(head));
    putU32(ph, kTotalSize, static_cast<uint32_t>(head + data.size()));
    putU32(ph, kModuleNumber, static_cast<uint32_t>(device_ids.size()));
    ph.replace(kPkgMd5, 16, md5Of(data));
    sealBytes(ph);
    return ph + headers + data;
}
