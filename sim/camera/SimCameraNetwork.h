#pragma once

#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraNetConfig.h"
#include "sim/camera/SimCameraPersonality.h"

#include <QThread>

#include <functional>
#include <memory>

namespace kalo::pc {

class SimUsbBus;

// A simulated camera on a simulated bus, with both personalities. Plugged in, it is the UVC
// camera of SimCamera; on a switch frame (8/0x061 or 8/0x064) it leaves the bus and comes
// back as the USB network device, brings up its link (see SimLinkAddresses) and serves the
// camera's HTTP API there; "/change_ip" moves it to another address the same way, and
// "reboot" brings it back as the UVC camera. With its upgrader enabled (config.upgrader) it
// fetches, checks and installs the package of an accepted upgrade and reboots into UVC with
// the new version (see SimCameraUpgrader). The network side runs in a thread of its own,
// as on the camera's own processor. The bus must outlive this object.
class SimCameraNetwork
{
public:
    using Mode = SimCameraPersonality::Mode;

    SimCameraNetwork(std::shared_ptr<SimCamera> camera, SimUsbBus& bus,
                     const SimCameraNetConfig& config = SimCameraNetConfig());
    // Takes the camera off the bus and its link down.
    ~SimCameraNetwork();

    SimCameraNetwork(const SimCameraNetwork&) = delete;
    SimCameraNetwork& operator=(const SimCameraNetwork&) = delete;

    // Both return once the bus has seen the change.
    void plug();
    void unplug();
    // Leaves the bus in whatever personality it shows (or from off it) and comes back as the
    // network device on `address`, as a camera told its address over its serial line does.
    // Returns at once; safe from any thread.
    void switchToNetwork(const QString& address);

    Mode mode() const;
    // The camera's side of its link while it is in its network personality.
    QString address() const;
    QUsbDevice::Id networkId() const;
    // Every request its HTTP server received, over all its network sessions.
    QList<SimHttpRecord> requests() const;
    QList<SimUpgradeRequest> upgradeRequests() const;
    // What its upgrade client asked of the PC-side service, progress reports aside.
    QList<SimClientRecord> clientRequests() const;

    // Where the camera's upgrade client starts: called on the camera's thread with every
    // upgrade request it accepted, once its network personality is up.
    void setUpgradeStarter(std::function<void(const SimUpgradeRequest&)> starter);

private:
    const std::shared_ptr<SimCamera> camera_;
    QThread thread_;
    SimCameraPersonality* personality_;
};

} // namespace kalo::pc
