#include "PerDeviceWriter.h"

#include "CameraPackage.h"
#include "UniqueModule.h"
#include "package/PackageLog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace kalo::pc {

namespace {

constexpr uint32_t kCameraDevice = 1;
constexpr uint32_t kPackets[] = {0, 7};
constexpr int kPacketCount = int(sizeof kPackets / sizeof kPackets[0]);
// The package header and the one module header.
constexpr qint64 kModuleStart = 2 * qint64(kPkgHeaderSize);

// The index of the one header whose `id` is `wanted`, or -1 when none or several are.
template<typename Header>
int quietUniqueIndex(const QList<Header>& headers, uint32_t Header::*id, uint32_t wanted)
{
    int found = -1;
    for (int k = 0; k < headers.size(); ++k) {
        if (headers[k].*id != wanted)
            continue;
        if (found >= 0)
            return -1;
        found = k;
    }
    return found;
}

} // namespace

PerDeviceWriter::PerDeviceWriter(QString out_path, const QString& source)
    : out_(std::move(out_path))
    , source_(source)
{
    const QString source_file = QFileInfo(source).canonicalFilePath();
    is_source_
        = !source_file.isEmpty() && QFileInfo(out_.target()).canonicalFilePath() == source_file;
}

PerDeviceWriter::~PerDeviceWriter() = default;

bool PerDeviceWriter::layOut(const QList<UgMdlPkgInfoHeader>& modules, const CameraPackage* camera,
                             bool log, Layout& layout)
{
    layout = Layout();
    layout.module = log ? uniqueModuleIndex(modules, &UgMdlPkgInfoHeader::device_id, kCameraDevice,
                                            "device id")
                        : quietUniqueIndex(modules, &UgMdlPkgInfoHeader::device_id, kCameraDevice);
    if (layout.module < 0 || !camera)
        return false;
    const QList<UgCamMdlInfoHeader>& headers = camera->mdlHeaders();
    layout.camera_head = qint64(kPkgHeaderSize) * (kPacketCount + 1);
    qint64 off = layout.camera_head;
    for (const uint32_t id : kPackets) {
        Packet p;
        p.index = log ? uniqueModuleIndex(headers, &UgCamMdlInfoHeader::packet_id, id, "packet id")
                      : quietUniqueIndex(headers, &UgCamMdlInfoHeader::packet_id, id);
        if (p.index < 0)
            return false;
        const UgCamMdlInfoHeader& h = headers[p.index];
        p.source = camera->baseOffset() + h.module_offset;
        p.size = h.module_size;
        p.out = kModuleStart + off;
        off += p.size;
        layout.packets.push_back(p);
    }
    layout.camera_size = off;
    return true;
}

const RegionDigests::Sink* PerDeviceWriter::plan(const QList<UgMdlPkgInfoHeader>& modules,
                                                 const CameraPackage* camera,
                                                 RegionDigests& digests)
{
    if (is_source_ || !layOut(modules, camera, false, planned_))
        return nullptr;
    opened_ = out_.open();
    if (!opened_)
        return nullptr;

    joined_.clear();
    for (const Packet& p : planned_.packets)
        joined_.emplace_back(p.source, p.size);
    sink_.regions = joined_;
    in_order_ = digests.requestJoined(RegionDigests::Md5, joined_)
                && digests.requestJoined(RegionDigests::Crc32, joined_);
    sink_.take = [this](qint64 pos, const char* data, qint64 length) { take(pos, data, length); };
    return &sink_;
}

// Two packets may share their bytes; each gets its own copy.
void PerDeviceWriter::take(qint64 pos, const char* data, qint64 length)
{
    QFile& file = out_.file();
    for (const Packet& p : planned_.packets) {
        const qint64 from = std::max(p.source, pos);
        const qint64 to = std::min(p.source + p.size, pos + length);
        if (from >= to || write_failed_)
            continue;
        const qint64 at = p.out + (from - p.source);
        if ((file.pos() != at && !file.seek(at))
            || file.write(data + (from - pos), to - from) != to - from) {
            write_failed_ = true;
            continue;
        }
        taken_ += to - from;
    }
}

bool PerDeviceWriter::digestOutput(qint64 offset, qint64 length, const PackageIo::Tap& tap)
{
    if (!out_.file().flush())
        return false;
    QFile back(out_.stagingPath());
    return back.open(QIODevice::ReadOnly)
           && PackageIo::streamRegion(&back, offset, length, nullptr, tap);
}

bool PerDeviceWriter::finish(const UgFwPkgHeader& pkg_header,
                             const QList<UgMdlPkgInfoHeader>& modules, const CameraPackage* camera,
                             const RegionDigests& digests)
{
    if (is_source_) {
        qCCritical(lcPackage).noquote() << "Output is the source package:" << out_.target();
        return false;
    }
    Layout verified;
    if (!layOut(modules, camera, true, verified) || !opened_)
        return false;
    qint64 data_size = 0;
    bool same = verified.packets.size() == planned_.packets.size();
    for (size_t k = 0; same && k < verified.packets.size(); ++k) {
        const Packet& a = verified.packets[k];
        const Packet& b = planned_.packets[k];
        same = a.source == b.source && a.size == b.size;
        data_size += a.size;
    }
    if (!same) {
        qCCritical(lcPackage).noquote() << "Package changed while it was read:" << source_;
        return false;
    }
    if (write_failed_ || taken_ != data_size) {
        qCCritical(lcPackage).noquote() << "Write file failed:" << out_.target();
        return false;
    }
    if (!fitsHeaderSize(verified.camera_size))
        return false;

    const qint64 data_start = kModuleStart + verified.camera_head;
    QByteArray united_md5;
    std::optional<uint32_t> data_crc;
    if (in_order_) {
        united_md5 = digests.md5(joined_);
        data_crc = digests.crc32(joined_);
    }
    if (united_md5.isEmpty()) {
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!digestOutput(data_start, data_size, [&md5](const char* p, qint64 n) {
                md5.addData(p, static_cast<int>(n));
            })) {
            qCCritical(lcPackage).noquote() << "Write file failed:" << out_.target();
            return false;
        }
        united_md5 = md5.result();
    }

    UgCamPkgInfoHeader camera_header = camera->pkgHeader();
    setHeaderMd5(camera_header.package_md5, united_md5);
    camera_header.head_size = static_cast<uint32_t>(verified.camera_head);
    camera_header.module_number = static_cast<uint32_t>(kPacketCount);
    camera_header.unite_size = static_cast<uint32_t>(verified.camera_size);
    camera_header.info_crc32 = camera_header.computeInfoCrc();
    camera_header.printInfo();
    QByteArray camera_head = camera_header.toBytes();
    for (const Packet& p : verified.packets) {
        UgCamMdlInfoHeader h = camera->mdlHeaders()[p.index];
        h.module_offset = static_cast<uint32_t>(p.out - kModuleStart);
        h.info_crc32 = h.computeInfoCrc();
        h.printInfo();
        camera_head += h.toBytes();
    }
    qCDebug(lcPackage) << "Camera package size =" << verified.camera_size;

    // The module's digests cover its headers, known only now, and then its data, which is
    // read back from the output. The data's checksum from the source's read is joined to
    // the headers' instead of being computed again.
    QCryptographicHash module_md5(QCryptographicHash::Md5);
    const auto crcOf = [](uLong crc, const char* p, qint64 n) {
        return crc32_z(crc, reinterpret_cast<const Bytef*>(p), static_cast<z_size_t>(n));
    };
    uLong module_crc = crcOf(crc32_z(0, Z_NULL, 0), camera_head.constData(), camera_head.size());
    const PackageIo::Tap tap = [&](const char* p, qint64 n) {
        module_md5.addData(p, static_cast<int>(n));
        if (!data_crc)
            module_crc = crcOf(module_crc, p, n);
    };
    module_md5.addData(camera_head);
    QFile& file = out_.file();
    bool ok = digestOutput(data_start, data_size, tap);
    if (data_crc)
        module_crc = crc32_combine(module_crc, *data_crc, static_cast<z_off_t>(data_size));

    UgMdlPkgInfoHeader module = modules[verified.module];
    module.offset = static_cast<uint32_t>(kModuleStart);
    module.size = static_cast<uint32_t>(verified.camera_size);
    module.crc32 = static_cast<uint32_t>(module_crc);
    const QByteArray camera_md5 = module_md5.result();
    setHeaderMd5(module.package_md5, camera_md5);
    module.info_crc32 = module.computeInfoCrc();
    const qint64 total = kModuleStart + verified.camera_size;
    if (!fitsHeaderSize(total))
        return false;

    // The module data is the camera module alone, so its digest is the package digest.
    UgFwPkgHeader header = pkg_header;
    header.head_size = static_cast<uint32_t>(kModuleStart);
    header.module_number = 1;
    header.total_size = static_cast<uint32_t>(total);
    setHeaderMd5(header.package_md5, camera_md5);
    header.info_crc32 = header.computeInfoCrc();

    ok = ok && file.seek(0) && PackageIo::writeAll(&file, header.toBytes())
         && PackageIo::writeAll(&file, module.toBytes()) && PackageIo::writeAll(&file, camera_head);
    if (!ok) {
        qCCritical(lcPackage).noquote() << "Write file failed:" << out_.target();
        return false;
    }
    return out_.commit();
}

} // namespace kalo::pc
