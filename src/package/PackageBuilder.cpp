#include "PackageBuilder.h"

#include "PackageHeaders.h"
#include "PackageIo.h"
#include "PackageName.h"
#include "comm/Util.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include <zlib.h>

#include <limits>
#include <memory>
#include <vector>

namespace kalo::pc {

namespace {

// The file name wins over the data when both are set. With neither, the result is an open, empty
// source of size 0; null means that opening failed.
std::unique_ptr<QIODevice> openSource(const QString& file, const QByteArray& data)
{
    std::unique_ptr<QIODevice> dev;
    if (!file.isEmpty()) {
        dev = std::make_unique<QFile>(file);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(data);
        dev = std::move(buffer);
    }
    if (!dev->open(QIODevice::ReadOnly))
        return nullptr;
    return dev;
}

// Sizes and offsets are stored as 32-bit fields, so 4294967295 is the largest value a package can
// express.
constexpr qint64 kMaxSize = std::numeric_limits<uint32_t>::max();

// What one module of the package is made of before it is written.
struct Part
{
    // Set for a plain module. It stays null for a camera module, whose bytes are camera_head
    // followed by the packets in order.
    std::unique_ptr<QIODevice> source;
    QByteArray camera_head;
    std::vector<std::unique_ptr<QIODevice>> packets;
    qint64 size = 0;
};

} // namespace

QString PackageBuilder::packageFileName(const QString& product, const QString& branch,
                                        const QString& platform, uint32_t version,
                                        const QString& status)
{
    return PackageName::fileName(PackageName::prefix(product, branch, platform),
                                 Util::verUintToStr(version), status);
}

bool PackageBuilder::build(const QString& out_path, QString* error) const
{
    // Returns false itself, so a caller can report and leave in one statement; error may be null.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };

    const struct
    {
        const char* what;
        const QString& text;
        int width;
    } texts[] = {{"product", product, 16},
                 {"branch", branch, 16},
                 {"platform", platform, 16},
                 {"device type", device_type, 164}};
    // One byte of each field is kept for the terminating zero, so a 16-byte field takes at most 15
    // characters. Longer text is refused here because setHeaderText() would cut it silently.
    for (const auto& t : texts) {
        if (t.text.toLatin1().size() >= t.width)
            return fail(QString("%1 longer than %2 characters").arg(t.what).arg(t.width - 1));
    }

    std::vector<Part> parts;
    for (const Module& m : modules) {
        Part part;
        if (m.camera_modules.isEmpty()) {
            part.source = openSource(m.file, m.data);
            if (!part.source)
                return fail("cannot read module data " + m.file);
            part.size = part.source->size();
        } else {
            // The camera package header carries the digest of the packet data, so the
            // packets are read once for their digests before anything is written.
            const qint64 head = qint64(kPkgHeaderSize) * (m.camera_modules.size() + 1);
            // Offsets count from the start of the camera package, not of the file. With 2 packets
            // the headers take 256 * 3 = 768 bytes, so the first packet is at 768.
            qint64 off = head;
            QCryptographicHash unite_md5(QCryptographicHash::Md5);
            QByteArray packet_headers;
            for (const CameraModule& c : m.camera_modules) {
                auto src = openSource(c.file, c.data);
                if (!src)
                    return fail("cannot read camera module data " + c.file);
                QCryptographicHash packet_md5(QCryptographicHash::Md5);
                const qint64 size = src->size();
                // Without a destination the read just feeds the two digests: one runs on across
                // all packets, the other covers this packet alone. The source stays open for the
                // second read during writing.
                if (!PackageIo::streamRegion(src.get(), 0, size, nullptr,
                                             [&](const char* p, qint64 n) {
                                                 unite_md5.addData(p, static_cast<int>(n));
                                                 packet_md5.addData(p, static_cast<int>(n));
                                             }))
                    return fail("cannot read camera module data " + c.file);
                UgCamMdlInfoHeader h;
                h.packet_id = c.packet_id;
                h.module_size = static_cast<uint32_t>(size);
                h.module_offset = static_cast<uint32_t>(off);
                h.flash_start = c.flash_start;
                h.flash_size = c.flash_size;
                h.ram_start = c.ram_start;
                h.ram_size = c.ram_size;
                setHeaderText(h.module_name, sizeof h.module_name, c.name);
                h.module_version = c.version;
                h.control_flag = c.control_flag;
                setHeaderMd5(h.module_md5, packet_md5.result());
                h.info_crc32 = h.computeInfoCrc();
                packet_headers += h.toBytes();
                off += size;
                // Size and offset were narrowed to 32 bits above. Checking the 64-bit sum for
                // every packet means a header with a truncated value is not written.
                if (off > kMaxSize)
                    return fail("camera package larger than 4 GiB");
                part.packets.push_back(std::move(src));
            }
            UgCamPkgInfoHeader ch;
            ch.magic = UgCamPkgInfoHeader::MAGIC;
            ch.head_size = static_cast<uint32_t>(head);
            ch.unite_size = static_cast<uint32_t>(off);
            ch.module_number = static_cast<uint32_t>(m.camera_modules.size());
            ch.unite_version = m.unite_version;
            setHeaderMd5(ch.package_md5, unite_md5.result());
            ch.info_crc32 = ch.computeInfoCrc();
            // The header is complete only now, because its digest and total size depend on all
            // packets.
            part.camera_head = ch.toBytes() + packet_headers;
            part.size = off;
        }
        parts.push_back(std::move(part));
    }

    // Summed in 64 bits and checked before the output is opened; the narrowing casts below depend
    // on it.
    const qint64 head_size = qint64(kPkgHeaderSize) * (qint64(modules.size()) + 1);
    qint64 total = head_size;
    for (const Part& p : parts)
        total += p.size;
    if (total > kMaxSize)
        return fail("package larger than 4 GiB");

    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("cannot write " + out_path);
    // The file is closed before it is removed, since some platforms refuse to delete an open file.
    const auto abandon = [&](const QString& why) {
        out.close();
        out.remove();
        return fail(why);
    };

    QCryptographicHash package_md5(QCryptographicHash::Md5);
    QByteArray module_headers;
    bool ok = PackageIo::writeAll(&out, QByteArray(static_cast<int>(head_size), '\0'));
    qint64 off = head_size;
    // parts was filled in the order of modules, so the same index serves both. The loop stops at
    // the first failed write.
    for (int k = 0; ok && k < modules.size(); ++k) {
        const Module& m = modules[k];
        Part& part = parts[k];
        QCryptographicHash module_md5(QCryptographicHash::Md5);
        uLong crc = crc32_z(0, Z_NULL, 0);
        // One pass over the data feeds three sums. The package digest runs on across modules,
        // while the module digest and CRC-32 start afresh for each.
        const PackageIo::Tap tap = [&](const char* p, qint64 n) {
            package_md5.addData(p, static_cast<int>(n));
            module_md5.addData(p, static_cast<int>(n));
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(p), static_cast<z_size_t>(n));
        };
        if (part.source) {
            ok = PackageIo::streamRegion(part.source.get(), 0, part.size, &out, tap);
        } else {
            // The camera headers are module data from the outside, so they go through the tap too,
            // although the camera package's own digest covers the packets alone.
            ok = PackageIo::writeAll(&out, part.camera_head, tap);
            for (auto& packet : part.packets)
                ok = ok && PackageIo::streamRegion(packet.get(), 0, packet->size(), &out, tap);
        }
        UgMdlPkgInfoHeader h;
        h.device_id = m.device_id;
        h.size = static_cast<uint32_t>(part.size);
        h.offset = static_cast<uint32_t>(off);
        h.version = m.version;
        h.force_flag = m.force_flag;
        h.crc32 = static_cast<uint32_t>(crc);
        setHeaderMd5(h.package_md5, module_md5.result());
        setHeaderText(h.name, sizeof h.name, m.name);
        h.info_crc32 = h.computeInfoCrc();
        module_headers += h.toBytes();
        off += part.size;
    }
    if (!ok)
        return abandon("cannot write " + out_path);

    UgFwPkgHeader header;
    header.magic = UgFwPkgHeader::MAGIC;
    header.head_size = static_cast<uint32_t>(head_size);
    header.total_size = static_cast<uint32_t>(total);
    header.module_number = static_cast<uint32_t>(modules.size());
    setHeaderText(header.product_type, sizeof header.product_type, product);
    setHeaderText(header.firmware_type, sizeof header.firmware_type, branch);
    header.package_version = version;
    header.fallback_version = fallback_version;
    // Covers the module data from head_size to the end, not the headers, which is the range
    // FirmwarePackage checks.
    setHeaderMd5(header.package_md5, package_md5.result());
    setHeaderText(header.platform_type, sizeof header.platform_type, platform);
    setHeaderText(header.device_type, sizeof header.device_type, device_type);
    header.info_crc32 = header.computeInfoCrc();

    // The headers overwrite the zeros exactly. The flush makes a failure of buffered writes count
    // while the result can still change.
    ok = out.seek(0) && PackageIo::writeAll(&out, header.toBytes())
         && PackageIo::writeAll(&out, module_headers) && out.flush();
    out.close();
    if (!ok || out.error() != QFileDevice::NoError)
        return abandon("cannot write " + out_path);
    return true;
}

} // namespace kalo::pc
