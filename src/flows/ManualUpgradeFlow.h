#pragma once

#include "comm/GlobalParams.h"
#include "flows/UpgradeRequest.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kalo::pc {

class CameraWorker;
class PackageImport;
class UvcDevice;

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

    // Checks the package at path against the product; answered by checked(). A check still
    // running is ended first.
    void check(const QString& path, const QJsonObject& product_info);
    // Ends the check and removes its copy.
    void cancel();

    // After a passed check: stores the package and tells the camera. False, with refused()
    // sent and the store as it was, for a package that failed its check or without a camera.
    bool install(UvcDevice* dev, CameraWorker* worker);

signals:
    void checked(bool valid);
    void refused(const QString& title, const QString& text);
    void upgradeProgress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                         const QString& msg);

private:
    void store();
    void refuse(const char* title, const char* text);

    // The check of the package picked last; it may outlive a dialog the user closed.
    std::unique_ptr<PackageImport> import_;
    UpgradeRequest request_;
};

} // namespace kalo::pc
