#pragma once

#include "usb/QUsbDevice.h"
#include "usb/QUsbInfo.h"
#include "uvc/CameraLink.h"
#include "uvc/CameraLinkProvider.h"
#include "uvc/UvcDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kalo::pc {

// The cameras on the bus, in either personality: one UvcDevice per recognised camera from
// its arrival to its removal, announced through devChanged. Lives on the GUI thread, where
// the monitor's notifications arrive; adding a camera waits seconds while processing
// events, so a further arrival or removal can be handled inside that wait.
class UvcDevices : public QUsbInfo
{
    Q_OBJECT
public:
    // Makes the camera link of a new camera object in either personality; the demo and the
    // tests hand out links to simulated cameras through it.
    using LinkFactory
        = std::function<std::unique_ptr<CameraLink>(const QUsbDevice::Id& id, UvcDevice::DevMode)>;

    struct Options
    {
        // Between opening a new camera and initialising it.
        int add_wait_ms = 4500;
        UvcDevice::NetOptions device;
    };

    // A camera in its UVC personality gets the link of the first provider that offers one;
    // one in its network personality needs none.
    UvcDevices(CameraLinkProviders providers, const Options& options, QObject* parent = nullptr);
    UvcDevices(LinkFactory link_factory, const Options& options, QObject* parent = nullptr);
    ~UvcDevices() override;

    // The cameras on this machine's bus, through the links the "camera_link" setting allows.
    static std::unique_ptr<UvcDevices> onRealBus();

    UvcDevices(const UvcDevices&) = delete;
    UvcDevices& operator=(const UvcDevices&) = delete;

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
    std::unique_ptr<CameraLink> makeLink(const QUsbDevice::Id& id, UvcDevice::DevMode mode);

    QList<UvcDevice*> devices_;
    CameraLinkProviders providers_;
    LinkFactory link_factory_;
    Options options_;
};

} // namespace kalo::pc
