#include "PerDevicePackage.h"

#include "package/FirmwarePackage.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kalo::pc {

PerDevicePackage::Result PerDevicePackage::derive(const QString& fw, const QString& ug,
                                                  const QJsonObject& product_info)
{
    FirmwarePackage package(fw, product_info);
    if (!package.verifyFirmware())
        return SourceInvalid;

    // Hidden, so never listed as a package; one name per target, so a derivation cut short
    // leaves at most one stray file, which the next one overwrites. The downloader, which
    // may derive the same package at the same time, uses names of its own.
    const QFileInfo target(ug);
    QString tmp = target.path() + "/." + target.fileName() + ".part";
    QList<FirmwarePackage::DEV_ID> dev_ids{1};
    QList<CameraPackage::CAM_MDL_ID> cam_mdl_ids{0, 7};
    const bool generated = package.generateFirmwarePackage(dev_ids, cam_mdl_ids, tmp);
    // rename() replaces the target in one step, and a link standing at the target is
    // replaced rather than written through.
    if (generated
        && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(ug).constData()) == 0)
        return Derived;
    if (generated)
        qCritical().noquote() << "Rename file failed:" << tmp << "->" << ug;
    QFile::remove(tmp);
    QFile::remove(tmp + ".cam_temp");
    return GenerateFailed;
}

} // namespace kalo::pc
