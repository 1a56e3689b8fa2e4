#include "CameraPackage.h"

#include "PackageIo.h"
#include "RegionDigests.h"
#include "UniqueModule.h"
#include "package/PackageLog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <zlib.h>

#include <algorithm>

namespace kalo::pc {

// A negative length lets the package reach to the end of the file. Otherwise the nearer limit
// counts: offset 1000 and length 500 in a 1200-byte file end at 1200. The destructor does not
// close or delete the file.
CameraPackage::CameraPackage(QFile* file, qint64 offset, qint64 length)
    : file_(file)
    , base_offset_(offset)
    , length_(length)
{
}

CameraPackage::~CameraPackage()
{
    mdl_headers_.clear();
}

void CameraPackage::clear()
{
    pkg_header_ = UgCamPkgInfoHeader();
    mdl_headers_.clear();
    verified_ = false;
}

bool CameraPackage::verifyFirmware()
{
    RegionDigests digests;
    planDigests(digests);
    if (!digests.compute(file_)) {
        qCCritical(lcPackage).noquote()
            << "Read file failed:" << (file_ ? file_->fileName() : QString());
        verified_ = false;
        return false;
    }
    return verifyFirmware(digests);
}

void CameraPackage::planDigests(RegionDigests& digests)
{
    // The result can be ignored: a structural fault found here is met again, and logged, by the
    // checking pass.
    walk(digests, true);
}

bool CameraPackage::verifyFirmware(RegionDigests& digests)
{
    return walk(digests, false);
}

// The planning pass follows the same path as the checking pass without logging or
// comparing, and stops where the checking pass will stop on a structural fault.
bool CameraPackage::walk(RegionDigests& digests, bool planning)
{
    clear();
    const bool log = !planning;
    if (!file_ || !file_->isOpen()) {
        if (log)
            qCCritical(lcPackage) << "There is no camera package in upgrade package";
        return false;
    }
    // Everything of the camera package lies in [base_offset_, end).
    const qint64 end
        = length_ < 0 ? file_->size() : std::min(file_->size(), base_offset_ + length_);

    QByteArray bytes;
    if (!PackageIo::regionInside(base_offset_, kPkgHeaderSize, end)
        || !PackageIo::readExact(file_, base_offset_, kPkgHeaderSize, bytes)) {
        if (log)
            qCCritical(lcPackage) << "Read camera package header failed:" << base_offset_;
        return false;
    }
    pkg_header_ = UgCamPkgInfoHeader::fromBytes(bytes);
    const uint32_t header_crc = pkg_header_.computeInfoCrc();
    if (header_crc != pkg_header_.info_crc32) {
        if (log)
            qCCritical(lcPackage) << "crc32 check failed for package header:"
                                  << pkg_header_.info_crc32 << " vs" << header_crc;
        return false;
    }
    if (log)
        pkg_header_.printInfo();
    if (pkg_header_.magic != UgCamPkgInfoHeader::MAGIC) {
        if (log)
            qCCritical(lcPackage) << "Package header error";
        return false;
    }
    if (pkg_header_.head_size > pkg_header_.unite_size) {
        if (log)
            qCCritical(lcPackage) << "Package header error"
                                  << "head size" << pkg_header_.head_size << "beyond unite size"
                                  << pkg_header_.unite_size;
        return false;
    }
    if (!PackageIo::regionInside(base_offset_, pkg_header_.unite_size, end)) {
        if (log)
            qCCritical(lcPackage) << "Package header error"
                                  << "unite size" << pkg_header_.unite_size << "at" << base_offset_
                                  << "beyond end" << end;
        return false;
    }
    const qint64 table_size = qint64(kPkgHeaderSize) * (qint64(pkg_header_.module_number) + 1);
    if (!PackageIo::regionInside(base_offset_, table_size, end)) {
        if (log)
            qCCritical(lcPackage) << "Package header error"
                                  << "module number" << pkg_header_.module_number << "at"
                                  << base_offset_ << "beyond end" << end;
        return false;
    }

    const qint64 data_start = base_offset_ + pkg_header_.head_size;
    const qint64 data_len = qint64(pkg_header_.unite_size) - pkg_header_.head_size;
    if (planning) {
        digests.request(RegionDigests::Md5, data_start, data_len);
    } else if (!headerMd5Matches(pkg_header_.package_md5, digests.md5(data_start, data_len))) {
        return false;
    }

    DisjointRegions regions;
    for (uint32_t i = 0; i < pkg_header_.module_number; ++i) {
        if (!PackageIo::readExact(file_, base_offset_ + qint64(kPkgHeaderSize) * (i + 1),
                                  kPkgHeaderSize, bytes)) {
            if (log)
                qCCritical(lcPackage).noquote() << "Read file failed:" << file_->fileName();
            return false;
        }
        const UgCamMdlInfoHeader mdl = UgCamMdlInfoHeader::fromBytes(bytes);
        if (log)
            mdl.printInfo();
        const uint32_t crc = mdl.computeInfoCrc();
        if (crc != mdl.info_crc32) {
            if (log)
                qCCritical(lcPackage)
                    << "crc32 check failed for package header:" << mdl.info_crc32 << " vs" << crc;
            return false;
        }
        const qint64 start = base_offset_ + mdl.module_offset;
        if (!PackageIo::regionInside(start, mdl.module_size, end)) {
            if (log)
                qCCritical(lcPackage) << "Module data out of range: packet id" << mdl.packet_id
                                      << "offset" << mdl.module_offset << "size" << mdl.module_size;
            return false;
        }
        if (!regions.add(start, mdl.module_size)) {
            if (log)
                qCCritical(lcPackage)
                    << "Module data overlaps another module: packet id" << mdl.packet_id << "offset"
                    << mdl.module_offset << "size" << mdl.module_size;
            return false;
        }
        if (planning) {
            digests.request(RegionDigests::Md5, start, mdl.module_size);
        } else if (!headerMd5Matches(mdl.module_md5, digests.md5(start, mdl.module_size))) {
            return false;
        }
        mdl_headers_.append(mdl);
    }

    if (planning)
        return true;
    qCDebug(lcPackage) << "camera firmware verify successfully";
    verified_ = true;
    return true;
}

bool CameraPackage::generateCameraModule(QString& out_path, QList<CAM_MDL_ID>& cam_mdl_ids,
                                         OutputDigests* digests)
{
    if (!verified_ || !file_ || !file_->isOpen()) {
        qCCritical(lcPackage) << "Please open package firmware and verify first";
        return false;
    }
    if (!cam_mdl_ids.contains(0))
        cam_mdl_ids.append(0);

    UgCamPkgInfoHeader header = pkg_header_;
    const qint64 head_size = qint64(kPkgHeaderSize) * (qint64(cam_mdl_ids.size()) + 1);
    qint64 off = head_size;
    QList<UgCamMdlInfoHeader> new_headers;
    QList<qint64> sources;
    for (const CAM_MDL_ID id : cam_mdl_ids) {
        const int found
            = uniqueModuleIndex(mdl_headers_, &UgCamMdlInfoHeader::packet_id, id, "packet id");
        if (found < 0)
            return false;
        UgCamMdlInfoHeader mdl = mdl_headers_[found];
        sources.append(base_offset_ + mdl.module_offset);
        mdl.module_offset = static_cast<uint32_t>(off);
        mdl.info_crc32 = mdl.computeInfoCrc();
        new_headers.append(mdl);
        off += mdl.module_size;
    }
    if (!fitsHeaderSize(off))
        return false;

    QCryptographicHash running(QCryptographicHash::Md5);
    const PackageIo::Tap add_to_running
        = [&running](const char* p, qint64 n) { running.addData(p, static_cast<int>(n)); };
    for (int k = 0; k < new_headers.size(); ++k) {
        if (!PackageIo::streamRegion(file_, sources[k], new_headers[k].module_size, nullptr,
                                     add_to_running)) {
            qCCritical(lcPackage).noquote() << "Read file failed:" << file_->fileName();
            return false;
        }
    }
    const QByteArray package_md5 = running.result();
    setHeaderMd5(header.package_md5, package_md5);
    header.head_size = static_cast<uint32_t>(head_size);
    header.module_number = static_cast<uint32_t>(cam_mdl_ids.size());
    header.unite_size = static_cast<uint32_t>(off);
    header.info_crc32 = header.computeInfoCrc();
    header.printInfo();

    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCCritical(lcPackage).noquote() << "Open file failed:" << out_path;
        return false;
    }
    QCryptographicHash out_md5(QCryptographicHash::Md5);
    uLong out_crc = crc32_z(0, Z_NULL, 0);
    const PackageIo::Tap tap = [&](const char* p, qint64 n) {
        if (!digests)
            return;
        out_md5.addData(p, static_cast<int>(n));
        out_crc = crc32_z(out_crc, reinterpret_cast<const Bytef*>(p), static_cast<z_size_t>(n));
    };
    bool ok = PackageIo::writeAll(&out, header.toBytes(), tap);
    for (const UgCamMdlInfoHeader& mdl : new_headers) {
        mdl.printInfo();
        ok = ok && PackageIo::writeAll(&out, mdl.toBytes(), tap);
    }
    for (int k = 0; ok && k < new_headers.size(); ++k)
        ok = PackageIo::streamRegion(file_, sources[k], new_headers[k].module_size, &out, tap);
    ok = ok && out.flush();
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        qCCritical(lcPackage).noquote() << "Write file failed:" << out_path;
        out.remove();
        return false;
    }
    if (digests) {
        digests->size = off;
        digests->crc32 = static_cast<uint32_t>(out_crc);
        digests->md5 = out_md5.result();
    }
    return true;
}

} // namespace kalo::pc
