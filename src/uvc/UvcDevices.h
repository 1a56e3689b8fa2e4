#pragma once

#include "usb/QUsbDevice.h"
#include "usb/QUsbInfo.h"
#include "uvc/CameraLink.h"
#include "uvc/UvcDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct uvc_context;

namespace kalo::pc {

// The cameras on the bus, in either personality: one UvcDevice per recognised camera from
// its arrival to its removal, announced through devChanged. Lives on the GUI thread, where
// the monitor's notifications arrive; adding a camera waits seconds while processing
// events, so a further arrival or removal can be handled inside that wait.
class UvcDevices : public QUsbInfo
{
    Q_OBJECT
public:
    // Makes the camera link of a new camera object; the demo and the tests hand out links to
    // simulated cameras through it. A registry given one makes no libuvc context.
    using LinkFactory
        = std::function<std::unique_ptr<CameraLink>(const QUsbDevice::Id& id, UvcDevice::DevMode)>;

    struct Options
    {
        // Between opening a new camera and initialising it.
        int add_wait_ms = 4500;
        UvcDevice::NetOptions device;
    };

    // Cameras reached through libuvc on the registry's own context.
    explicit UvcDevices(QObject* parent = nullptr);
    UvcDevices(LinkFactory link_factory, const Options& options, QObject* parent = nullptr);
    ~UvcDevices() override;

    UvcDevices(const UvcDevices&) = delete;
    UvcDevices& operator=(const UvcDevices&) = delete;

    // The personality a device on the bus has, if it is a camera at all.
    static bool recognise(const QUsbDevice::Id& id, UvcDevice::DevMode& mode);

    bool addOneDevice(const QUsbDevice::Id& id, UvcDevice::DevMode mode);
    bool removeOneDevice(const QUsbDevice::Id& id);

    QString getDevVersion(const QString& name);
    UvcDevice* getDevByName(const QString& name);
    UvcDevice* getDevByUuid(QByteArray& uuid);
    bool containDev(QByteArray& uuid);
    void notifyDevList();

    // Every camera object, in order of arrival.
    const QList<UvcDevice*>& cameras() const { return devices_; }

signals:
    void devChanged(QByteArray uuid, bool flag);

public slots:
    void onDevInserted(const QUsbDevice::Id& id);
    void onDevRemoved(const QUsbDevice::Id& id);

private:
    void start();

    QList<UvcDevice*> devices_;
    uvc_context* uvc_ctx_ = nullptr;
    LinkFactory link_factory_;
    Options options_;
};

} // namespace kalo::pc
