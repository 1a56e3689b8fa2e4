#include "FirmwareManager.h"

#include "PackageStore.h"
#include "comm/GlobalParams.h"

#include <QDir>
#include <QFileInfo>

namespace kalo::pc {

FirmwareManager& FirmwareManager::get()
{
    static FirmwareManager instance;
    instance.updateParam();
    return instance;
}

void FirmwareManager::updateParam()
{
    fw_prefix_ = PackageName::prefixOf(GlobalParams::get().getProductInfo());
    fw_dir_ = PackageStore::applicationDir();
    QDir dir(fw_dir_);
    if (!dir.exists())
        dir.mkpath(".");
}

// The windows offer every status, so no camera status narrows the choice.
PackageName FirmwareManager::latest() const
{
    return PackageStore(fw_dir_).newest(fw_prefix_, QString());
}

QString FirmwareManager::getLocalLatestFwName()
{
    return latest().name();
}

// With no package in the store the name is empty, and the path would name the directory.
qint64 FirmwareManager::getLocalLatestFwSize()
{
    const PackageName package = latest();
    return package.isValid() ? QFileInfo(PackageStore(fw_dir_).filePath(package.name())).size() : 0;
}

QString FirmwareManager::getLocalLatestFwVersion()
{
    return latest().version();
}

void FirmwareManager::deleteOldFirmware()
{
    deleteAllFirmwareExcept(getLocalLatestFwName());
}

void FirmwareManager::deleteAllFirmwareExcept(const QString& keep)
{
    const PackageStore store(fw_dir_);
    for (const QString& name : store.names(fw_prefix_)) {
        if (name != keep)
            store.removeWithCompanion(name);
    }
}

void FirmwareManager::deleteAllFirmware()
{
    // An empty name equals no listed file, since a listed name holds at least the prefix's
    // underscores; nothing is spared.
    deleteAllFirmwareExcept("");
}

void FirmwareManager::deleteFirmware(const QString& name)
{
    PackageStore(fw_dir_).remove(name);
}

} // namespace kalo::pc
