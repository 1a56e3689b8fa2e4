#pragma once

#include "StationRig.h"

#include "comm/GlobalParams.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace kalo::pc {
class SimCameraNetwork;
}

// Cameras upgraded through the station for real, over UVC and over serial lines at once:
// each camera has its network personality with its own upgrade client, the station's
// service listens on every address, and the store holds one package newer than what the
// cameras run. The camera links need the private network namespace that SimLinkAddresses
// works in. Cameras 0 to uvc - 1 are UVC cameras, the serial ones follow.
class StationFleet
{
public:
    static constexpr const char* kNewVersion = "1.0.2.3";
    static constexpr uint32_t kNewVersionNumber = 0x01000203;

    struct Report
    {
        kalo::pc::GlobalParams::UgProgressEnum type;
        QString msg;
    };

    // upgrade_period_ms: how long the station gives a camera, and keeps a finished row.
    StationFleet(int uvc, int serial, int upgrade_period_ms);
    ~StationFleet();

    StationFleet(const StationFleet&) = delete;
    StationFleet& operator=(const StationFleet&) = delete;

    // False, with the reason, when the package cannot be made or the service never listens.
    bool start(QString* error);
    // The serial cameras are on their lines from the start; the UVC ones come now.
    void plugUvcCameras();

    int size() const { return static_cast<int>(members_.size()); }
    bool isSerial(int camera) const { return members_.at(camera).serial != nullptr; }
    kalo::pc::SimCamera& camera(int camera) { return *members_.at(camera).camera; }
    kalo::pc::SimCameraNetwork& network(int camera) { return *members_.at(camera).network; }
    kalo::pc::SimSerialCamera* serial(int camera) { return members_.at(camera).serial.get(); }
    // What the station received for the camera, in order.
    QList<Report> reports(int camera) const;

    // Every camera has its row, reading "Successful" on green.
    bool allSuccessful();
    // Rows with this result text on this colour.
    int rowsShowing(const QString& result, const QColor& colour);

    StationRig& rig() { return rig_; }

private:
    struct Member
    {
        std::shared_ptr<kalo::pc::SimCamera> camera;
        kalo::pc::SimCameraNetwork* network = nullptr;
        std::shared_ptr<kalo::pc::SimSerialCamera> serial;
    };

    // The pool holds ten addresses by default; each camera needs its own.
    void growPool();

    // Where the cameras keep their downloads; it outlives them.
    QTemporaryDir camera_dir_;
    StationRig rig_;
    std::vector<Member> members_;
    QHash<QString, QList<Report>> reports_;
    QMetaObject::Connection progress_;
    QList<kalo::pc::IpAddrItem> saved_pool_;
    uint16_t saved_host_port_;
};
