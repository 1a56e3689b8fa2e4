#pragma once

#include "comm/GlobalParams.h"
#include "flows/UpgradeJudge.h"
#include "flows/UpgradeRequest.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

namespace kalo::pc {

class CameraWorker;
class PackageImport;
class UvcDevice;
class UvcDevices;

// A camera upgraded from a package file the user picked: the package checked and copied in
// a thread of its own, then moved into the firmware store in place of what was there, then
// the camera told, on its worker, to fetch it from the PC-side service, then its reports.
class ManualUpgradeFlow : public QObject
{
    Q_OBJECT
public:
    explicit ManualUpgradeFlow(QObject* parent = nullptr);
    // Ends a check still running, with its copy.
    ~ManualUpgradeFlow() override;

    // Where the upgraded camera comes back, for the version it then runs.
    void setRegistry(UvcDevices* registry) { judge_.setRegistry(registry); }
    void setUpgradeTimeoutMs(int ms) { judge_.setTimeoutMs(ms); }

    // Checks the package at path against the product; answered by checked(). A check still
    // running is ended first.
    void check(const QString& path, const QJsonObject& product_info);
    // Ends the check and removes its copy.
    void cancel();

    // After a passed check: stores the package and tells the camera. False, with refused()
    // sent and the store as it was, for a package that failed its check or without a camera.
    // The success among its reports comes once the camera is back with the package's version.
    bool install(UvcDevice* dev, CameraWorker* worker);

signals:
    void checked(bool valid);
    void refused(const QString& title, const QString& text);
    void upgradeProgress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                         const QString& msg);
    void readingBack(const QString& uuid);

private:
    void store();
    void refuse(const char* title, const char* text);

    // The check of the package picked last; it may outlive a dialog the user closed.
    std::unique_ptr<PackageImport> import_;
    UpgradeRequest request_;
    UpgradeJudge judge_;
    QJsonObject product_info_;
};

} // namespace kalo::pc
