#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kalo::pc {

// The local firmware store: the packages of the selected camera's product in the firmware
// directory, each with its derived "Ugsys_" companion.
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

    QStringList listFirmware() const;

    QString fw_dir_;
    QString fw_prefix_;
};

} // namespace kalo::pc
