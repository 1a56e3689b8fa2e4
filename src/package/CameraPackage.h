#pragma once

#include "PackageHeaders.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QFile;

namespace kalo::pc {

class RegionDigests;

// The camera firmware inside an upgrade package: read in place, verified, and reduced to a
// chosen set of packets for the per-device package.
class CameraPackage
{
public:
    using CAM_MDL_ID = uint32_t;

    // Size and digests of a file written by generateCameraModule(), gathered while writing
    // so that the caller need not read the file again.
    struct OutputDigests
    {
        qint64 size = 0;
        uint32_t crc32 = 0;
        QByteArray md5;
    };

    // `file` stays owned by the upgrade package; `offset` is where the camera package
    // starts in it and `length`, when not negative, the size of the module that holds it:
    // nothing of the camera package may lie past that module (or past the file).
    CameraPackage(QFile* file, qint64 offset, qint64 length = -1);
    ~CameraPackage();

    bool verifyFirmware();
    bool generateCameraModule(QString& out_path, QList<CAM_MDL_ID>& cam_mdl_ids,
                              OutputDigests* digests = nullptr);
    void clear();

    // Verification in two halves around one read of the file: the first names the regions
    // to digest, the second checks with the digests computed in between. The upgrade
    // package uses them to fold the camera's digests into its own pass.
    void planDigests(RegionDigests& digests);
    bool verifyFirmware(RegionDigests& digests);

    // Where the camera package starts in the file.
    qint64 baseOffset() const { return base_offset_; }
    const UgCamPkgInfoHeader& pkgHeader() const { return pkg_header_; }
    const QList<UgCamMdlInfoHeader>& mdlHeaders() const { return mdl_headers_; }
    bool isVerified() const { return verified_; }

private:
    bool walk(RegionDigests& digests, bool planning);

    QFile* file_;
    qint64 base_offset_;
    qint64 length_;
    UgCamPkgInfoHeader pkg_header_;
    QList<UgCamMdlInfoHeader> mdl_headers_;
    bool verified_ = false;
};

} // namespace kalo::pc
