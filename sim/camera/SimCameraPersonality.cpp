/*
 * Moves the simulated camera between off, UVC and network personality, in the thread the object
 * lives in. A switch, an address change or a reboot goes through move(), which leaves the bus
 * after one delay and comes back after another; plugUvc() and unplug() act at once and cancel a
 * move under way. The mutex guards what other threads read or set: mode, address, records and the
 * upgrade starter. The move counter, the server and the upgrade client are used without it, so
 * they belong to that one thread.
 */
#include "sim/camera/SimCameraPersonality.h"

#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCameraHttpApi.h"
#include "sim/camera/SimCameraUpgrader.h"
#include "sim/camera/SimLinkAddresses.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

namespace kalo::pc {

SimCameraPersonality::SimCameraPersonality(std::shared_ptr<SimCamera> camera, SimUsbBus& bus,
                                           const SimCameraNetConfig& config)
    : camera_(std::move(camera))
    , bus_(bus)
    , config_(config)
{
}

SimCameraPersonality::~SimCameraPersonality() = default;

void SimCameraPersonality::setMode(Mode mode, const QString& address)
{
    QMutexLocker lock(&mutex_);
    mode_ = mode;
    address_ = address;
}

SimCameraPersonality::Mode SimCameraPersonality::mode() const
{
    QMutexLocker lock(&mutex_);
    return mode_;
}

QString SimCameraPersonality::address() const
{
    QMutexLocker lock(&mutex_);
    return address_;
}

QUsbDevice::Id SimCameraPersonality::networkId() const
{
    QUsbDevice::Id id = camera_->config().usb_id;
    id.pid = config_.net_pid;
    id.vid = config_.net_vid;
    return id;
}

QList<SimHttpRecord> SimCameraPersonality::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

QList<SimUpgradeRequest> SimCameraPersonality::upgradeRequests() const
{
    QMutexLocker lock(&mutex_);
    return upgrades_;
}

QList<SimClientRecord> SimCameraPersonality::clientRequests() const
{
    QMutexLocker lock(&mutex_);
    return client_requests_;
}

void SimCameraPersonality::setUpgradeStarter(std::function<void(const SimUpgradeRequest&)> starter)
{
    QMutexLocker lock(&mutex_);
    upgrade_starter_ = std::move(starter);
}

void SimCameraPersonality::later(int ms, std::function<void()> fn)
{
    // The step remembers the number of its move and does nothing once a newer one has begun: if it
    // was set up under move 4 and unplug() raises the counter to 5, it is dropped when its timer
    // fires.
    const quint64 move = move_;
    QTimer::singleShot(ms, this, [this, move, fn = std::move(fn)] {
        if (move == move_) {
            fn();
        }
    });
}

void SimCameraPersonality::plugUvc()
{
    ++move_;
    // The address is still set here, and leaveNetwork() needs it to take the link down; setMode()
    // clears it only at the end.
    if (mode() == Mode::Network) {
        leaveNetwork();
    }
    camera_->setUvcActive(true);
    bus_.plug(camera_->config().usb_id);
    setMode(Mode::Uvc, QString());
}

void SimCameraPersonality::unplug()
{
    // Raised even when the camera is already off, as it may be between leaving and coming back,
    // and the pending return must not happen.
    ++move_;
    const Mode was = mode();
    if (was == Mode::Network) {
        leaveNetwork();
    } else if (was == Mode::Uvc) {
        camera_->setUvcActive(false);
        bus_.unplug(camera_->config().usb_id);
    }
    setMode(Mode::Off, QString());
}

void SimCameraPersonality::takeSwitch(const SimSwitchRequest& request)
{
    // The frame arrives queued, so the camera may have left UVC since. A second frame within the
    // leave delay still finds it in UVC and starts the move afresh, replacing the first.
    if (mode() != Mode::Uvc) {
        return;
    }
    switchOver(request);
}

void SimCameraPersonality::switchToNetwork(const QString& address)
{
    SimSwitchRequest request;
    // This command only names an address, so switchOver() starts no upgrade on arrival. Unlike
    // takeSwitch(), this works from any mode.
    request.cmd_id = 0x064;
    request.address = address;
    switchOver(request);
}

void SimCameraPersonality::switchOver(const SimSwitchRequest& request)
{
    move(
        [this] {
            // The mode is read when the delay has passed, not when the switch was asked for. A
            // camera that is off has nothing to leave.
            if (mode() == Mode::Uvc) {
                camera_->setUvcActive(false);
                bus_.unplug(camera_->config().usb_id);
            } else if (mode() == Mode::Network) {
                leaveNetwork();
            }
        },
        [this, request] {
            if (config_.stays_off_after_switch) {
                qInfo() << "Simulated camera: staying off the bus after the switch frame";
                return;
            }
            // Has to come before startUpgrade(), which hands the upgrade client the address that
            // is set here.
            enterNetwork(request.address);
            if (request.cmd_id == 0x061) {
                SimUpgradeRequest upgrade;
                upgrade.server_ip = request.server_ip;
                upgrade.server_port = request.server_port;
                upgrade.server_mode = request.mode;
                upgrade.by_frame = true;
                startUpgrade(upgrade);
            }
        });
}

void SimCameraPersonality::move(std::function<void()> leave, std::function<void()> arrive)
{
    ++move_;
    // With the default delays the camera leaves after 100 ms and is back 300 ms later, 400 ms
    // after the request. The first delay also gives an HTTP answer time to go out before leaving
    // deletes the server.
    later(config_.leave_delay_ms, [this, leave = std::move(leave), arrive = std::move(arrive)] {
        leave();
        setMode(Mode::Off, QString());
        // Scheduled under the same move number, so a newer change cancels the return as well and
        // the camera stays off until that change acts.
        later(config_.return_delay_ms, arrive);
    });
}

void SimCameraPersonality::enterNetwork(const QString& address)
{
    // The link comes first because the server binds to its address. If either fails, that is only
    // logged and the device still appears on the bus.
    if (!SimLinkAddresses::up(address)) {
        qWarning() << "Simulated camera: link on" << address << "not up";
    }
    api_ = new SimCameraHttpApi(camera_->config(), this);
    api_->setConfig(config_);
    if (!api_->listen(QHostAddress(address), config_.device_port)) {
        qWarning() << "Simulated camera: cannot serve on" << address << config_.device_port;
    }
    connect(api_, &SimCameraHttpApi::recorded, this, [this](const SimHttpRecord& record) {
        {
            QMutexLocker lock(&mutex_);
            // The server's own list goes with it when the camera leaves the network, so the
            // records are copied here to span all sessions.
            requests_.append(record);
        }
        if (upgrader_ != nullptr && record.path == QLatin1String("/query_device_info")) {
            upgrader_->hostSeen();
        }
    });
    connect(api_, &SimCameraHttpApi::upgradeRequested, this, &SimCameraPersonality::startUpgrade);
    connect(api_, &SimCameraHttpApi::changeIpRequested, this, [this](const QString& next) {
        // Going through move() also keeps the server from being deleted inside its own signal,
        // since leaving runs later from a timer.
        move([this] { leaveNetwork(); }, [this, next] { enterNetwork(next); });
    });
    connect(api_, &SimCameraHttpApi::rebootRequested, this, &SimCameraPersonality::reboot);
    setMode(Mode::Network, address);
    // Comes last, so that server and mode are in place when the bus shows the device.
    bus_.plug(networkId());
}

void SimCameraPersonality::reboot()
{
    // The upgrade client asks for its reboot through a queued signal, which may arrive after the
    // camera was unplugged.
    if (mode() != Mode::Network) {
        return;
    }
    move([this] { leaveNetwork(); },
         [this] {
             camera_->setUvcActive(true);
             bus_.plug(camera_->config().usb_id);
             setMode(Mode::Uvc, QString());
         });
}

// The upgrade client and the server go first, then the link, then the device: the order in
// which a camera's network personality shuts down before it drops off the bus.
void SimCameraPersonality::leaveNetwork()
{
    // Callers must run this before setMode() replaces the address, or the wrong link would be
    // taken down.
    const QString address = this->address();
    delete upgrader_;
    upgrader_ = nullptr;
    delete api_;
    api_ = nullptr;
    SimLinkAddresses::down(address);
    bus_.unplug(networkId());
}

// The request is recorded and handed to the starter; with the upgrader enabled the camera
// also runs its own upgrade client. Its requests to reboot or to leave the bus come queued,
// so that the client is never deleted from inside itself.
void SimCameraPersonality::startUpgrade(const SimUpgradeRequest& request)
{
    std::function<void(const SimUpgradeRequest&)> starter;
    {
        QMutexLocker lock(&mutex_);
        upgrades_.append(request);
        // Copied so that it runs without the lock: a starter may call upgradeRequests(), which
        // takes the same mutex.
        starter = upgrade_starter_;
    }
    if (starter) {
        starter(request);
    }
    if (!config_.upgrader.enabled) {
        return;
    }
    // One upgrade client runs at a time. A further request has by now been recorded and handed to
    // the starter, but starts nothing here.
    if (upgrader_ != nullptr) {
        qWarning() << "Simulated camera: already upgrading, request from" << request.server_ip
                   << "ignored";
        return;
    }
    upgrader_ = new SimCameraUpgrader(camera_, config_.upgrader, address(), request, this);
    connect(upgrader_, &SimCameraUpgrader::rebootRequested, this, &SimCameraPersonality::reboot,
            Qt::QueuedConnection);
    connect(upgrader_, &SimCameraUpgrader::unplugRequested, this, &SimCameraPersonality::unplug,
            Qt::QueuedConnection);
    connect(upgrader_, &SimCameraUpgrader::exchanged, this, [this](const SimClientRecord& record) {
        QMutexLocker lock(&mutex_);
        client_requests_.append(record);
    });
    // Asked over HTTP, the camera knows the PC is there.
    if (!request.by_frame) {
        // After a switch frame this is left to the first "/query_device_info", which the handler
        // in enterNetwork() reports.
        upgrader_->hostSeen();
    }
}

} // namespace kalo::pc
