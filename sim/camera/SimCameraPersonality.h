#pragma once

#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraNetConfig.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kalo::pc {

class SimCameraHttpApi;
class SimCameraUpgrader;
class SimUsbBus;

// Which of its two personalities a simulated camera shows on the bus, and the moves between
// them: out of UVC on a switch frame, to another address on "/change_ip", back to UVC on a
// reboot. Each move leaves the bus first and comes back after a while, as a camera that
// reconfigures does. With its upgrader enabled, an accepted upgrade runs the camera's
// upgrade client (SimCameraUpgrader) for as long as the network personality is up. Lives
// in the camera's own thread (see SimCameraNetwork); the getters may be called from any
// thread.
class SimCameraPersonality : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Off, Uvc, Network };

    SimCameraPersonality(std::shared_ptr<SimCamera> camera, SimUsbBus& bus,
                         const SimCameraNetConfig& config);
    ~SimCameraPersonality() override;

    // On the camera's thread.
    void plugUvc();
    void unplug();
    void takeSwitch(const SimSwitchRequest& request);
    // Out of whatever it shows on the bus (nothing at all included) into the network
    // personality on `address`, as a camera handed its address over its serial line does.
    void switchToNetwork(const QString& address);
    // Back from the network personality into UVC, as "reboot" does; nothing in any other.
    void reboot();

    Mode mode() const;
    QString address() const;
    QUsbDevice::Id networkId() const;
    QList<SimHttpRecord> requests() const;
    QList<SimUpgradeRequest> upgradeRequests() const;
    QList<SimClientRecord> clientRequests() const;
    void setUpgradeStarter(std::function<void(const SimUpgradeRequest&)> starter);

private:
    // Runs fn after ms unless another move has begun meanwhile.
    void later(int ms, std::function<void()> fn);
    // Leaves the bus after the leave delay and arrives again after the return delay.
    void move(std::function<void()> leave, std::function<void()> arrive);
    // Leaves the bus in whichever personality it is in, then comes back as the network
    // device on the request's address.
    void switchOver(const SimSwitchRequest& request);
    void enterNetwork(const QString& address);
    void leaveNetwork();
    void startUpgrade(const SimUpgradeRequest& request);
    void setMode(Mode mode, const QString& address);

    const std::shared_ptr<SimCamera> camera_;
    SimUsbBus& bus_;
    const SimCameraNetConfig config_;
    // Only on the camera's thread.
    SimCameraHttpApi* api_ = nullptr;
    SimCameraUpgrader* upgrader_ = nullptr;
    quint64 move_ = 0;

    mutable QMutex mutex_;
    Mode mode_ = Mode::Off;
    QString address_;
    QList<SimHttpRecord> requests_;
    QList<SimUpgradeRequest> upgrades_;
    QList<SimClientRecord> client_requests_;
    std::function<void(const SimUpgradeRequest&)> upgrade_starter_;
};

} // namespace kalo::pc
