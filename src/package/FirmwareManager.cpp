#include "FirmwareManager.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

namespace kalo::pc {

namespace {

QString firstVersionIn(const QString& name)
{
    static const QRegularExpression version_re(QStringLiteral("([0-9]+\\.){3}[0-9]+"));
    const QRegularExpressionMatch m = version_re.match(name);
    return m.hasMatch() ? m.captured(0) : QString();
}

} // namespace

FirmwareManager& FirmwareManager::get()
{
    static FirmwareManager instance;
    instance.updateParam();
    return instance;
}

void FirmwareManager::updateParam()
{
    GlobalParams& params = GlobalParams::get();
    const QJsonObject info = params.getProductInfo();
    fw_prefix_ = info.value("product").toString() + "_" + info.value("branch").toString() + "_"
                 + info.value("platform").toString() + "_";
    fw_dir_ = QCoreApplication::applicationDirPath() + params.firmware_dir;
    QDir dir(fw_dir_);
    if (!dir.exists())
        dir.mkpath(".");
}

QStringList FirmwareManager::listFirmware() const
{
    return QDir(fw_dir_).entryList(QStringList{fw_prefix_ + "*"}, QDir::Files, QDir::Unsorted);
}

QString FirmwareManager::getLocalLatestFwName()
{
    QString best;
    unsigned int best_ver = 0;
    for (const QString& name : listFirmware()) {
        const QString match = firstVersionIn(name);
        if (match.isNull())
            continue;
        const unsigned int ver = Util::verStrToUint(match);
        if (ver > best_ver) {
            best = name;
            best_ver = ver;
        } else if (ver == best_ver) {
            // Among equal versions release beats test, and test beats debug.
            if (name.contains("release"))
                best = name;
            else if (name.contains("test") && best.contains("debug"))
                best = name;
        }
    }
    return best;
}

// With no package in the store the name is empty, and the path would name the directory.
qint64 FirmwareManager::getLocalLatestFwSize()
{
    const QString name = getLocalLatestFwName();
    return name.isEmpty() ? 0 : QFileInfo(fw_dir_ + name).size();
}

QString FirmwareManager::getLocalLatestFwVersion()
{
    return firstVersionIn(getLocalLatestFwName());
}

void FirmwareManager::deleteOldFirmware()
{
    deleteAllFirmwareExcept(getLocalLatestFwName());
}

void FirmwareManager::deleteAllFirmwareExcept(const QString& keep)
{
    for (const QString& name : listFirmware()) {
        if (name == keep)
            continue;
        const QString derived = fw_dir_ + "Ugsys_" + name;
        if (QFile::exists(derived))
            QFile::remove(derived);
        QFile::remove(fw_dir_ + name);
    }
}

void FirmwareManager::deleteAllFirmware()
{
    deleteAllFirmwareExcept("");
}

void FirmwareManager::deleteFirmware(const QString& name)
{
    const QString path = fw_dir_ + name;
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace kalo::pc
