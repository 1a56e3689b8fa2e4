/*
 * Verifies the source package before deriving the per-device one from it, so that a failed check
 * ends the work before generation starts.
 */
#include "PerDevicePackage.h"

#include "package/FirmwarePackage.h"

namespace kalo::pc {

PerDevicePackage::Result PerDevicePackage::derive(const QString& fw, const QString& ug,
                                                  const QJsonObject& product_info)
{
    FirmwarePackage package(fw, product_info);
    if (!package.verifyFirmware())
        return SourceInvalid;
    return package.generatePerDevicePackage(ug) ? Derived : GenerateFailed;
}

} // namespace kalo::pc
