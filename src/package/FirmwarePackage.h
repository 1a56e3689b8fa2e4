#pragma once

#include "CameraPackage.h"
#include "PackageHeaders.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class QFile;

namespace kalo::pc {

class PerDeviceWriter;
class RegionDigests;
class StagedFile;

// One upgrade package file: verified against a camera's product information and reduced
// to the per-device "Ugsys_" package. The source file is only read.
class FirmwarePackage
{
public:
    using DEV_ID = uint32_t;

    enum Derivation { Derived, SourceInvalid, GenerateFailed };

    // Checks against the product information of the selected camera in GlobalParams.
    explicit FirmwarePackage(QString path);
    // Checks against the given product information ("product", "branch", "platform"), for
    // callers that work without the application's configuration.
    FirmwarePackage(QString path, const QJsonObject& product_info);
    // Over a file the caller opened for reading, which may be a view of one still arriving.
    FirmwarePackage(std::unique_ptr<QFile> file, const QJsonObject& product_info);
    ~FirmwarePackage();

    FirmwarePackage(const FirmwarePackage&) = delete;
    FirmwarePackage& operator=(const FirmwarePackage&) = delete;

    bool verifyFirmware();
    // The same checks with digests gathered beforehand (while the file arrived, say): only
    // the regions `digests` lacks are read from the file.
    bool verifyFirmware(RegionDigests& digests);
    // Names the regions verifyFirmware() will digest, as far as the headers can be read; it
    // neither logs nor compares, and stops where verification would stop on a structural
    // fault or where a read of a header fails.
    void planDigests(RegionDigests& digests);
    // Writes the package of the modules `dev_ids` to `out_path`, its camera package reduced
    // to the packets `cam_mdl_ids` (packet 0 is added when missing; an empty list keeps the
    // camera package whole). The file appears under that name only once complete, replacing
    // whatever stood there; until then it is written under a hidden name of its own, which
    // is removed again on failure.
    bool generateFirmwarePackage(QList<DEV_ID>& dev_ids,
                                 QList<CameraPackage::CAM_MDL_ID>& cam_mdl_ids, QString& out_path);
    // The per-device ("Ugsys_") package that a camera installs: the camera module alone,
    // reduced to packets 0 and 7, after verifyFirmware(). Reads those packets once.
    bool generatePerDevicePackage(const QString& out_path);
    // verifyFirmware(digests) and generatePerDevicePackage() in one read of the file: the
    // packets are copied out as verification reads them. Nothing is left at `out_path` (or
    // beside it) unless the result is Derived.
    Derivation derivePerDevicePackage(const QString& out_path, RegionDigests& digests);

    const UgFwPkgHeader& pkgHeader() const { return pkg_header_; }
    const QList<UgMdlPkgInfoHeader>& mdlHeaders() const { return mdl_headers_; }
    const CameraPackage* cameraPackage() const { return camera_pkg_.get(); }
    bool isVerified() const { return verified_; }

private:
    QJsonObject productInfo() const;
    bool verifyWith(RegionDigests& digests, PerDeviceWriter* writer);
    bool checkHeader(bool log);
    bool checkModules(RegionDigests& digests, bool planning);
    bool writePackage(QList<DEV_ID>& dev_ids, QList<CameraPackage::CAM_MDL_ID>& cam_mdl_ids,
                      StagedFile& out, const QString& camera_path);

    std::unique_ptr<QFile> file_;
    QString file_path_;
    UgFwPkgHeader pkg_header_;
    QList<UgMdlPkgInfoHeader> mdl_headers_;
    // Declared after file_ so that it goes first: it reads through file_.
    std::unique_ptr<CameraPackage> camera_pkg_;
    bool verified_ = false;
    QJsonObject product_info_;
    bool own_product_info_ = false;
};

} // namespace kalo::pc
