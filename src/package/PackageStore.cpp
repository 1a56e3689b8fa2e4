#include "PackageStore.h"

#include "FirmwarePackage.h"
#include "RegionDigests.h"
#include "comm/AppDirs.h"
#include "package/PackageLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace kalo::pc {

namespace {

bool suitsCamera(const QString& package_status, const QString& camera_status)
{
    if (camera_status == QLatin1String("release"))
        return package_status == QLatin1String("release");
    if (camera_status == QLatin1String("test"))
        return package_status != QLatin1String("debug");
    return true;
}

} // namespace

PackageStore::PackageStore(QString path)
    : path_(std::move(path))
{
    if (!path_.endsWith('/'))
        path_ += '/';
}

QString PackageStore::applicationDir()
{
    return AppDirs::firmwareDir();
}

bool PackageStore::holds(const QString& name) const
{
    const QFileInfo info(path_ + name);
    if (!info.isFile())
        return false;
    const QString root = QFileInfo(path_).canonicalFilePath();
    return !root.isEmpty() && info.canonicalFilePath().startsWith(root + "/");
}

QStringList PackageStore::names(const QString& prefix) const
{
    QStringList out;
    const QStringList entries = QDir(path_).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : entries) {
        if (name.startsWith(prefix) && holds(name))
            out << name;
    }
    return out;
}

QList<PackageName> PackageStore::packages(const QString& prefix) const
{
    QList<PackageName> out;
    for (const QString& name : names(prefix)) {
        const PackageName package = PackageName::parse(name, prefix);
        if (package.isValid())
            out << package;
    }
    return out;
}

bool PackageStore::isSafeNamePart(const QString& part)
{
    return !part.contains('/') && !part.contains('\\') && !part.contains("..")
           && !part.contains(QChar(0));
}

PackageName PackageStore::newest(const QString& prefix, const QString& camera_status) const
{
    PackageName best;
    for (const PackageName& package : packages(prefix)) {
        if (!suitsCamera(package.status(), camera_status))
            continue;
        if (package.versionNumber() > best.versionNumber()) {
            best = package;
        } else if (package.versionNumber() == best.versionNumber()) {
            if (package.status() == QLatin1String("release"))
                best = package;
            else if (package.status() == QLatin1String("test")
                     && best.status() == QLatin1String("debug"))
                best = package;
        }
    }
    return best;
}

PackageStore::DownloadChoice PackageStore::chooseForDownload(const QString& prefix,
                                                             const QString& version,
                                                             const QString& camera_status) const
{
    DownloadChoice choice;
    const auto tryVariant = [&](const QString& status, bool acceptable) {
        const QString name = PackageName::fileName(prefix, version, status);
        choice.last_tried = filePath(name);
        if (!holds(name))
            return false;
        if (acceptable) {
            choice.found = true;
            choice.name = name;
        }
        return true;
    };
    if (tryVariant(QStringLiteral("release"), true))
        return choice;
    if (tryVariant(QStringLiteral("test"), camera_status != QLatin1String("release")))
        return choice;
    tryVariant(QStringLiteral("debug"), camera_status == QLatin1String("debug"));
    return choice;
}

PackageStore::Derivation PackageStore::ensureCompanion(const QString& name,
                                                       const QJsonObject& product_info) const
{
    if (holds(PackageName::companionOf(name)))
        return Present;
    RegionDigests digests;
    return deriveCompanion(name, product_info, digests);
}

PackageStore::Derivation PackageStore::deriveCompanion(const QString& name,
                                                       const QJsonObject& product_info,
                                                       RegionDigests& digests) const
{
    FirmwarePackage package(filePath(name), product_info);
    switch (package.derivePerDevicePackage(filePath(PackageName::companionOf(name)), digests)) {
    case FirmwarePackage::Derived:
        return Derived;
    case FirmwarePackage::SourceInvalid:
        return SourceInvalid;
    case FirmwarePackage::GenerateFailed:
        break;
    }
    return GenerateFailed;
}

void PackageStore::removeWithCompanion(const QString& name) const
{
    remove(PackageName::companionOf(name));
    remove(name);
}

int PackageStore::removeLeftovers() const
{
    const QStringList entries
        = QDir(path_).entryList({QStringLiteral(".*.part"), QStringLiteral(".*.cam_temp")},
                                QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int removed = 0;
    for (const QString& name : entries) {
        if (QFile::remove(filePath(name)))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcPackage).noquote() << "Removed" << removed << "partial files left in" << path_;
    return removed;
}

void PackageStore::remove(const QString& name) const
{
    if (name.isEmpty())
        return;
    if (!isSafeNamePart(name)) {
        qCWarning(lcPackage).noquote() << "Refused to remove:" << name;
        return;
    }
    const QString path = filePath(name);
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace kalo::pc
