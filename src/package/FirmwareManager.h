#pragma once

#include "PackageName.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace kalo::pc {

// The local firmware store as the windows see it: the packages of the selected camera's
// product in the application's firmware directory, each with its derived companion. The
// rules are PackageStore's.
class FirmwareManager : public QObject
{
    Q_OBJECT

public:
    // Refreshes the directory and product prefix on every call, so each caller sees the
    // product information of the camera selected at that moment.
    static FirmwareManager& get();

    void updateParam();
    QString getLocalLatestFwName();
    qint64 getLocalLatestFwSize();
    QString getLocalLatestFwVersion();
    void deleteOldFirmware();
    void deleteAllFirmwareExcept(const QString& keep);
    void deleteAllFirmware();
    void deleteFirmware(const QString& name);

private:
    FirmwareManager() = default;

    PackageName latest() const;

    QString fw_dir_;
    QString fw_prefix_;
};

} // namespace kalo::pc
