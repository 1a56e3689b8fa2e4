#include "FirmwarePackage.h"

#include "PackageIo.h"
#include "PerDeviceWriter.h"
#include "RegionDigests.h"
#include "StagedFile.h"
#include "UniqueModule.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "package/PackageLog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kalo::pc {

// The QFile is built from the path before the path is moved away. This relies on file_ being
// declared ahead of file_path_, because members are initialised in declaration order.
FirmwarePackage::FirmwarePackage(QString path)
    : file_(std::make_unique<QFile>(path))
    , file_path_(std::move(path))
{
    file_->open(QIODevice::ReadOnly);
}

FirmwarePackage::FirmwarePackage(QString path, const QJsonObject& product_info)
    : FirmwarePackage(std::move(path))
{
    product_info_ = product_info;
    own_product_info_ = true;
}

FirmwarePackage::FirmwarePackage(std::unique_ptr<QFile> file, const QJsonObject& product_info)
    : file_(std::move(file))
    , file_path_(file_->fileName())
    , product_info_(product_info)
    , own_product_info_(true)
{
}

FirmwarePackage::~FirmwarePackage()
{
    // The camera package holds a plain pointer to this file, so it is destroyed while the file
    // still exists and is open.
    camera_pkg_.reset();
    file_->close();
}

QJsonObject FirmwarePackage::productInfo() const
{
    // A flag decides, not the content, so an empty object passed to the constructor is still used
    // instead of the global one.
    return own_product_info_ ? product_info_ : GlobalParams::get().getProductInfo();
}

bool FirmwarePackage::verifyFirmware()
{
    RegionDigests digests;
    return verifyFirmware(digests);
}

bool FirmwarePackage::verifyFirmware(RegionDigests& digests)
{
    return verifyWith(digests, nullptr);
}

// `writer`, when given, is shown the headers before the file is read and takes its packets'
// bytes during that read.
bool FirmwarePackage::verifyWith(RegionDigests& digests, PerDeviceWriter* writer)
{
    verified_ = false;
    mdl_headers_.clear();
    camera_pkg_.reset();

    const QJsonObject info = productInfo();
    const QString prefix = info.value("product").toString() + "_" + info.value("branch").toString()
                           + "_" + info.value("platform").toString();
    const QString name = file_path_.split('/').last();
    if (!name.startsWith(prefix)) {
        qCCritical(lcPackage).noquote() << "File name invalid:" << name;
        return false;
    }
    if (!checkHeader(true))
        return false;

    // Every digest that the checks below may need and `digests` lacks comes out of one read
    // of the file.
    checkModules(digests, true);
    const RegionDigests::Sink* sink
        = writer ? writer->plan(mdl_headers_, camera_pkg_.get(), digests) : nullptr;
    if (!digests.compute(file_.get(), sink)) {
        qCCritical(lcPackage).noquote() << "Read file failed:" << file_path_;
        return false;
    }
    return checkModules(digests, false);
}

void FirmwarePackage::planDigests(RegionDigests& digests)
{
    verified_ = false;
    if (checkHeader(false))
        checkModules(digests, true);
    mdl_headers_.clear();
    camera_pkg_.reset();
}

// The package header against the product and the file's size; the name's version only when
// logging, since a plan may run on a file under a name of its own.
bool FirmwarePackage::checkHeader(bool log)
{
    QByteArray bytes;
    if (!PackageIo::readExact(file_.get(), 0, kPkgHeaderSize, bytes)) {
        if (log)
            qCCritical(lcPackage).noquote() << "Read package header failed:" << file_path_;
        return false;
    }
    pkg_header_ = UgFwPkgHeader::fromBytes(bytes);
    if (log) {
        pkg_header_.printInfo();
        const QString version = Util::verUintToStr(pkg_header_.package_version);
        if (!file_path_.contains(version)) {
            qCCritical(lcPackage).noquote()
                << "Version in file name:" << file_path_.split('/').last()
                << "Version in pkg header:" << version;
            return false;
        }
    }

    const uint32_t header_crc = pkg_header_.computeInfoCrc();
    if (header_crc != pkg_header_.info_crc32) {
        if (log)
            qCCritical(lcPackage) << "crc32 check failed for package header:"
                                  << pkg_header_.info_crc32 << " vs" << header_crc;
        return false;
    }

    const QJsonObject info = productInfo();
    const qint64 file_size = file_->size();
    if (headerText(pkg_header_.product_type, 16) != info.value("product").toString()
        || headerText(pkg_header_.firmware_type, 16) != info.value("branch").toString()
        || headerText(pkg_header_.platform_type, 16) != info.value("platform").toString()
        || pkg_header_.magic != UgFwPkgHeader::MAGIC || pkg_header_.total_size != file_size) {
        if (log)
            qCCritical(lcPackage) << "Package header error";
        return false;
    }
    if (pkg_header_.head_size > pkg_header_.total_size) {
        if (log)
            qCCritical(lcPackage) << "Package header error"
                                  << "head size" << pkg_header_.head_size << "beyond total size"
                                  << pkg_header_.total_size;
        return false;
    }
    const qint64 table_size = qint64(kPkgHeaderSize) * (qint64(pkg_header_.module_number) + 1);
    if (table_size > file_size) {
        if (log)
            qCCritical(lcPackage) << "Package header error"
                                  << "module number" << pkg_header_.module_number
                                  << "beyond file size" << file_size;
        return false;
    }
    return true;
}

// The package digest, the module headers and the camera package. The planning pass takes
// the same path without logging or comparing and names the regions to digest; it stops
// where the checking pass will stop on a structural fault.
bool FirmwarePackage::checkModules(RegionDigests& digests, bool planning)
{
    const bool log = !planning;
    mdl_headers_.clear();
    camera_pkg_.reset();
    const qint64 file_size = file_->size();

    const qint64 head_size = pkg_header_.head_size;
    if (planning) {
        digests.request(RegionDigests::Md5, head_size, file_size - head_size);
    } else if (!headerMd5Matches(pkg_header_.package_md5,
                                 digests.md5(head_size, file_size - head_size))) {
        return false;
    }

    DisjointRegions regions;
    QByteArray bytes;
    for (uint32_t k = 0; k < pkg_header_.module_number; ++k) {
        if (!PackageIo::readExact(file_.get(), qint64(kPkgHeaderSize) * (k + 1), kPkgHeaderSize,
                                  bytes)) {
            if (log)
                qCCritical(lcPackage).noquote() << "Read file failed:" << file_path_;
            return false;
        }
        const UgMdlPkgInfoHeader mdl = UgMdlPkgInfoHeader::fromBytes(bytes);
        if (log)
            mdl.printInfo();
        const uint32_t info_crc = mdl.computeInfoCrc();
        if (info_crc != mdl.info_crc32) {
            if (log)
                qCCritical(lcPackage) << "crc32 check failed for package header:" << mdl.info_crc32
                                      << " vs" << info_crc;
            return false;
        }
        if (!PackageIo::regionInside(mdl.offset, mdl.size, file_size)) {
            if (log)
                qCCritical(lcPackage) << "Module data out of range: device id" << mdl.device_id
                                      << "offset" << mdl.offset << "size" << mdl.size;
            return false;
        }
        if (!regions.add(mdl.offset, mdl.size)) {
            if (log)
                qCCritical(lcPackage)
                    << "Module data overlaps another module: device id" << mdl.device_id << "offset"
                    << mdl.offset << "size" << mdl.size;
            return false;
        }
        if (planning) {
            digests.request(RegionDigests::Crc32, mdl.offset, mdl.size);
        } else {
            const uint32_t data_crc = digests.crc32(mdl.offset, mdl.size).value_or(~mdl.crc32);
            if (data_crc != mdl.crc32) {
                qCCritical(lcPackage)
                    << "crc32 check failed for package header:" << mdl.crc32 << " vs" << data_crc;
                return false;
            }
        }
        mdl_headers_.append(mdl);
        if (mdl.device_id == 1)
            camera_pkg_ = std::make_unique<CameraPackage>(file_.get(), mdl.offset, mdl.size);
    }

    if (planning) {
        if (camera_pkg_)
            camera_pkg_->planDigests(digests);
        return true;
    }
    if (camera_pkg_ && !camera_pkg_->verifyFirmware(digests))
        return false;
    verified_ = true;
    return true;
}

bool FirmwarePackage::generatePerDevicePackage(const QString& out_path)
{
    if (!verified_) {
        qCCritical(lcPackage) << "Please verify firmware first by calling verifyFirmware()";
        return false;
    }
    PerDeviceWriter writer(out_path, file_path_);
    RegionDigests packets;
    const RegionDigests::Sink* sink = writer.plan(mdl_headers_, camera_pkg_.get(), packets);
    if (sink && !packets.compute(file_.get(), sink)) {
        qCCritical(lcPackage).noquote() << "Read file failed:" << file_path_;
        return false;
    }
    return writer.finish(pkg_header_, mdl_headers_, camera_pkg_.get(), packets);
}

FirmwarePackage::Derivation FirmwarePackage::derivePerDevicePackage(const QString& out_path,
                                                                    RegionDigests& digests)
{
    PerDeviceWriter writer(out_path, file_path_);
    if (!verifyWith(digests, &writer))
        return SourceInvalid;
    return writer.finish(pkg_header_, mdl_headers_, camera_pkg_.get(), digests) ? Derived
                                                                                : GenerateFailed;
}

bool FirmwarePackage::generateFirmwarePackage(QList<DEV_ID>& dev_ids,
                                              QList<CameraPackage::CAM_MDL_ID>& cam_mdl_ids,
                                              QString& out_path)
{
    if (!verified_) {
        qCCritical(lcPackage) << "Please verify firmware first by calling verifyFirmware()";
        return false;
    }

    // The derived package would take the place of the one it is made from.
    const QString source = QFileInfo(file_path_).canonicalFilePath();
    if (!source.isEmpty() && QFileInfo(out_path).canonicalFilePath() == source) {
        qCCritical(lcPackage).noquote() << "Output is the source package:" << out_path;
        return false;
    }

    StagedFile out(out_path);
    if (!out.open())
        return false;
    // Its name extends the staged file's, so it too belongs to this writer alone.
    const QString camera_path = out.stagingPath() + ".cam_temp";
    const bool ok = writePackage(dev_ids, cam_mdl_ids, out, camera_path) && out.commit();
    QFile::remove(camera_path);
    return ok;
}

bool FirmwarePackage::writePackage(QList<DEV_ID>& dev_ids,
                                   QList<CameraPackage::CAM_MDL_ID>& cam_mdl_ids, StagedFile& out,
                                   const QString& camera_path)
{
    const bool camera_step = !cam_mdl_ids.isEmpty() && dev_ids.contains(1);
    CameraPackage::OutputDigests camera;
    qint64 cam_size = 0;
    if (camera_step) {
        if (!camera_pkg_) {
            qCCritical(lcPackage) << "Cannot find module with device id =" << 1;
            return false;
        }
        QString tmp = camera_path;
        if (!camera_pkg_->generateCameraModule(tmp, cam_mdl_ids, &camera)) {
            qCCritical(lcPackage) << "generateCameraModule camera package failed";
            return false;
        }
        QFile tmp_file(camera_path);
        if (!tmp_file.open(QIODevice::ReadOnly)) {
            qCCritical(lcPackage).noquote() << "Open file failed:" << camera_path;
            return false;
        }
        cam_size = tmp_file.size();
        qCDebug(lcPackage) << "Camera package size =" << cam_size;
        tmp_file.close();
    }

    struct NewModule
    {
        UgMdlPkgInfoHeader header;
        qint64 source_offset;
        bool from_camera_file;
    };
    std::vector<NewModule> modules;
    const qint64 head_size = qint64(kPkgHeaderSize) * (qint64(dev_ids.size()) + 1);
    qint64 off = head_size;
    for (const DEV_ID id : dev_ids) {
        const int found
            = uniqueModuleIndex(mdl_headers_, &UgMdlPkgInfoHeader::device_id, id, "device id");
        if (found < 0)
            return false;
        NewModule m{mdl_headers_[found], mdl_headers_[found].offset, id == 1 && camera_step};
        m.header.offset = static_cast<uint32_t>(off);
        if (m.from_camera_file) {
            m.header.size = static_cast<uint32_t>(cam_size);
            m.header.crc32 = camera.crc32;
            setHeaderMd5(m.header.package_md5, camera.md5);
        }
        m.header.info_crc32 = m.header.computeInfoCrc();
        off += m.header.size;
        modules.push_back(m);
    }
    if (!fitsHeaderSize(off))
        return false;

    UgFwPkgHeader header = pkg_header_;
    header.head_size = static_cast<uint32_t>(head_size);
    header.module_number = static_cast<uint32_t>(modules.size());
    header.total_size = static_cast<uint32_t>(off);

    QFile camera_file(camera_path);
    if (camera_step && !camera_file.open(QIODevice::ReadOnly)) {
        qCCritical(lcPackage).noquote() << "Open file failed:" << camera_path;
        return false;
    }

    // The package digest covers the module data in order. When that data is the camera
    // file alone, the digest taken while writing it is the package digest.
    const bool md5_known = modules.size() == 1 && modules.front().from_camera_file;
    QCryptographicHash package_md5(QCryptographicHash::Md5);
    PackageIo::Tap tap;
    if (!md5_known)
        tap = [&package_md5](const char* p, qint64 n) {
            package_md5.addData(p, static_cast<int>(n));
        };

    // The headers carry the package digest, so the data goes first behind a placeholder.
    QFile* dst = &out.file();
    bool ok = PackageIo::writeAll(dst, QByteArray(static_cast<int>(head_size), '\0'));
    for (const NewModule& m : modules) {
        if (!ok)
            break;
        QFile* src = m.from_camera_file ? &camera_file : file_.get();
        const qint64 src_offset = m.from_camera_file ? 0 : m.source_offset;
        ok = PackageIo::streamRegion(src, src_offset, m.header.size, dst, tap);
    }
    setHeaderMd5(header.package_md5, md5_known ? camera.md5 : package_md5.result());
    header.info_crc32 = header.computeInfoCrc();
    ok = ok && dst->seek(0) && PackageIo::writeAll(dst, header.toBytes());
    for (const NewModule& m : modules)
        ok = ok && PackageIo::writeAll(dst, m.header.toBytes());
    if (!ok)
        qCCritical(lcPackage).noquote() << "Write file failed:" << out.target();
    return ok;
}

} // namespace kalo::pc
