#pragma once

#include "../user/ProgressShown.h"
#include "../user/WindowRig.h"
#include "UpgradePackages.h"
#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "sim/cloud/SimCloudServer.h"
#include "user/MainUserUi.h"
#include "user/SystemSettingUi.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Processes events until pred holds or ms pass; whether it held.
inline bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QTest::qWait(20);
    return pred();
}

// The application's main window started as the user starts it, on a simulated bus with one
// camera that has its network personality and its own upgrade client, and with the cloud
// stand-in on loopback. Lives inside the private network namespace, where the camera's link
// addresses appear on the loopback device. The firmware store and the log directory are
// those of the test's data tree, emptied for every world.
class WindowWorld
{
public:
    // The camera's HTTP server and the PC-side service share the namespace's addresses.
    static constexpr quint16 kCameraPort = 10087;
    static constexpr quint16 kServicePort = 10088;

    WindowWorld()
        : firmware_dir_(treeDir("firmware"))
        , log_dir_(treeDir("log"))
        , cloud_(cloud_root_.path())
    {
        for (const QString& dir : {firmware_dir_, log_dir_}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        QDir().mkpath(cameraTempDir());
        kalo::pc::GlobalParams& params = kalo::pc::GlobalParams::get();
        params.device_port = kCameraPort;
        params.host_port = kServicePort;
        params.ug_enable = true;
        params.ug_info_type = 0;
        params.fw_query_url = cloud_.listen() ? cloud_.queryUrl() : QString();
        bus_.selectAsDefault();
    }

    ~WindowWorld()
    {
        // The window drops its registry, whose cameras stop, before the camera leaves.
        window_.reset();
        network_.reset();
        kalo::pc::GlobalParams::get().fw_query_url.clear();
        kalo::pc::UsbBackend::setDefaultFactory({});
    }

    WindowWorld(const WindowWorld&) = delete;
    WindowWorld& operator=(const WindowWorld&) = delete;

    // A camera with everything healthy, waiting briefly so that a scenario runs in seconds.
    kalo::pc::SimCameraNetConfig healthyCamera() const
    {
        kalo::pc::SimCameraNetConfig config;
        config.device_port = kCameraPort;
        config.upgrader.enabled = true;
        config.upgrader.host_wait_ms = 20000;
        config.upgrader.connect_timeout_ms = 3000;
        config.upgrader.idle_timeout_ms = 5000;
        config.upgrader.write_step_ms = 50;
        config.upgrader.temp_dir = cameraTempDir();
        return config;
    }

    // The main window, built the way the application builds it, on this world's bus.
    void startWindow()
    {
        window_ = std::make_unique<MainUserUi>(
            [this] {
                kalo::pc::UvcDevices::Options options;
                options.add_wait_ms = 300;
                options.device.address_wait_ms = 200;
                options.device.camera_connect_timeout_ms = 3000;
                options.device.answer_timeout_ms = 5000;
                auto registry = std::make_unique<kalo::pc::UvcDevices>(
                    [this](const QUsbDevice::Id&, kalo::pc::UvcDevice::DevMode) {
                        return std::make_unique<kalo::pc::SimCameraLink>(camera_);
                    },
                    options);
                registry_ = registry.get();
                return registry;
            },
            nullptr);
        window_->show();
    }

    // The camera (always the same one, with what it has installed so far) plugged in with
    // this behaviour; a camera already plugged in is taken off the bus first.
    void plugCamera(const kalo::pc::SimCameraNetConfig& config)
    {
        network_.reset();
        network_ = std::make_unique<kalo::pc::SimCameraNetwork>(camera_, bus_, config);
        network_->plug();
    }

    QString cameraName() const { return CameraBus::nameOf(camera_->config()); }

    // Waits until the camera is the only one listed and the registry has initialised it in
    // this mode; the camera object then, or null.
    kalo::pc::UvcDevice* waitForCamera(kalo::pc::UvcDevice::DevMode mode, int ms)
    {
        const QString name = cameraName();
        auto ready = [this, &name, mode] {
            kalo::pc::UvcDevice* dev = registry_ ? registry_->getDevByName(name) : nullptr;
            return dev && dev->inited_ && dev->dev_mode_ == mode && registry_->cameras().size() == 1
                   && listed() == QStringList{name};
        };
        return waitFor(ready, ms) ? registry_->getDevByName(name) : nullptr;
    }

    // What the camera list shows.
    QStringList listed() const
    {
        QStringList texts;
        auto* list = window_->findChild<QComboBox*>("cbConnectStatus");
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    }
    QString currentListed() const
    {
        return window_->findChild<QComboBox*>("cbConnectStatus")->currentText();
    }

    SystemSettingUi* pane() const { return topLevel<SystemSettingUi>(); }
    QPushButton* paneButton(const char* name) const
    {
        return pane()->findChild<QPushButton*>(name);
    }
    QString firmwareVersionShown() const
    {
        return pane()->findChild<QLabel*>("lbFirmwareVersionValue")->text();
    }
    void openSettings() { window_->findChild<QPushButton*>("pbSystemSetting")->click(); }

    // A package of this version with a camera packet of packet0_bytes, built into dir.
    static QString buildPackage(const QString& dir, const QString& version, int packet0_bytes)
    {
        QString error;
        const QString path = UpgradePackages::build(dir, version, packet0_bytes, &error);
        if (path.isEmpty())
            qWarning().noquote() << "pravix-fwtool build failed:" << error;
        return path;
    }

    // Every file of a directory, hidden ones included, by name.
    static QStringList filesIn(const QString& dir)
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    MainUserUi* window() const { return window_.get(); }
    kalo::pc::UvcDevices* registry() const { return registry_; }
    kalo::pc::SimCamera& camera() const { return *camera_; }
    kalo::pc::SimCameraNetwork& network() const { return *network_; }
    kalo::pc::SimCloudServer& cloud() { return cloud_; }
    QString cloudDir() const { return cloud_root_.path(); }
    const QString& firmwareDir() const { return firmware_dir_; }
    const QString& logDir() const { return log_dir_; }
    QString cameraTempDir() const { return scratch_.path() + "/camera"; }

private:
    const QString firmware_dir_;
    const QString log_dir_;
    QTemporaryDir cloud_root_;
    QTemporaryDir scratch_;
    kalo::pc::SimCloudServer cloud_;
    // Destroyed in reverse order: the camera leaves the bus before the bus goes.
    kalo::pc::SimUsbBus bus_;
    std::shared_ptr<kalo::pc::SimCamera> camera_ = std::make_shared<kalo::pc::SimCamera>();
    std::unique_ptr<kalo::pc::SimCameraNetwork> network_;
    std::unique_ptr<MainUserUi> window_;
    kalo::pc::UvcDevices* registry_ = nullptr;
};
