/*
 * Decides what becomes of a camera found in network mode: it is asked to upgrade when the store
 * holds a newer package, and otherwise, or when that request fails, to reboot. settle() makes the
 * requests one after the other and logs the outcome under the camera's id; holdsNewerPackage()
 * only compares versions.
 */
#include "uvc/StrandedCameras.h"

#include "comm/Util.h"
#include "package/PackageName.h"
#include "package/PackageStore.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLog.h"

#include <QDebug>

namespace kalo::pc {

bool StrandedCameras::holdsNewerPackage(const UvcDevice& camera, const QString& firmware_dir)
{
    // The package prefix and build status both come from the camera's info, so without it no
    // package can be matched.
    if (firmware_dir.isEmpty() || camera.dev_info_.isEmpty()) {
        return false;
    }
    // The same choice the service makes when the camera asks it.
    const PackageName newest
        = PackageStore(firmware_dir)
              .newest(PackageName::prefixOf(camera.dev_info_),
                      camera.dev_info_.value(QLatin1String("status")).toString());
    // Strictly newer, so a camera already running the stored version is rebooted rather than
    // upgraded again.
    return newest.isValid() && newest.versionNumber() > Util::verStrToUint(camera.dev_version_);
}

StrandedCameras::Outcome StrandedCameras::settle(UvcDevice& camera, const QString& firmware_dir)
{
    const QString id = QString::fromLatin1(camera.dev_uuid_.toHex().toUpper());
    // The upgrade is requested only after the store check passes; a non-zero answer falls through
    // to the reboot.
    if (holdsNewerPackage(camera, firmware_dir) && camera.reqDevUpgrade() == 0) {
        qCInfo(lcUvc).noquote() << QStringLiteral(
                                       "Camera Id(%1) found in network mode, served its package "
                                       "again")
                                       .arg(id);
        return Outcome::Served;
    }
    if (camera.reqDevReboot()) {
        qCInfo(lcUvc).noquote()
            << QStringLiteral("Camera Id(%1) found in network mode, rebooted into UVC").arg(id);
        return Outcome::Rebooted;
    }
    qCWarning(lcUvc).noquote()
        << QStringLiteral("Camera Id(%1) found in network mode, could not be rebooted into UVC")
               .arg(id);
    return Outcome::Failed;
}

} // namespace kalo::pc
