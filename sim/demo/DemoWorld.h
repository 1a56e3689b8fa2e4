#pragma once

#include "sim/bus/SimUsbBus.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kalo::pc {

class SimCamera;
class SimCameraNetwork;
class SimCloudServer;
class UvcDevices;

// What the demo stands in for: the USB bus with one camera plugged in, and the cloud serving
// a newer camera firmware and a newer PC image from the staged tree's cloud/ directory. The
// settings it points at them are put back when it goes, so the staged configuration that the
// real application shares stays the user's own.
class DemoWorld : public QObject
{
    Q_OBJECT
public:
    explicit DemoWorld(QObject* parent);
    ~DemoWorld() override;

    // The registry the main window owns, watching the simulated bus.
    std::unique_ptr<UvcDevices> makeRegistry();

private:
    // Destroyed in reverse order: the camera leaves the bus before the bus goes.
    SimUsbBus bus_;
    std::shared_ptr<SimCamera> camera_;
    std::unique_ptr<SimCameraNetwork> network_;
    std::unique_ptr<SimCloudServer> cloud_;

    QString saved_query_url_;
    quint16 saved_device_port_ = 0;
    bool saved_ug_enable_ = false;
};

} // namespace kalo::pc
