#include "PackageCheck.h"

#include "FirmwarePackage.h"

namespace kalo::pc {

PackageCheck::PackageCheck(QString path, QJsonObject product_info)
    : path_(std::move(path))
    , product_info_(std::move(product_info))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void PackageCheck::run()
{
    emit checked(FirmwarePackage(path_, product_info_).verifyFirmware());
}

} // namespace kalo::pc
