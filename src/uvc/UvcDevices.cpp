#include "uvc/UvcDevices.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "uvc/CameraLinkChoice.h"
#include "uvc/CameraModels.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace kalo::pc {

namespace {

void logId(const QUsbDevice::Id& id)
{
    qDebug("vid:0x%x pId:0x%x bus:%d port:%d class:%d subClass:%d", id.vid, id.pid, id.bus, id.port,
           id.dClass, id.dSubClass);
}

} // namespace

UvcDevices::UvcDevices(CameraLinkProviders providers, const Options& options, QObject* parent)
    : QUsbInfo(parent)
    , providers_(std::move(providers))
    , options_(options)
{
    start();
}

UvcDevices::UvcDevices(LinkFactory link_factory, const Options& options, QObject* parent)
    : QUsbInfo(parent)
    , link_factory_(std::move(link_factory))
    , options_(options)
{
    start();
}

std::unique_ptr<UvcDevices> UvcDevices::onRealBus()
{
    return std::make_unique<UvcDevices>(
        CameraLinkChoice::providers(GlobalParams::get().camera_link), Options());
}

UvcDevices::~UvcDevices()
{
    qDebug() << "***[" << Q_FUNC_INFO << "]***";
    qDeleteAll(devices_);
    devices_.clear();
}

void UvcDevices::start()
{
    devices_.clear();
    connect(this, &QUsbInfo::deviceInserted, this, &UvcDevices::onDevInserted);
    connect(this, &QUsbInfo::deviceRemoved, this, &UvcDevices::onDevRemoved);
    // The base keeps this list unchanged, so walking it survives the waits of each add.
    for (const QUsbDevice::Id& id : qAsConst(system_list_)) {
        onDevInserted(id);
    }
}

void UvcDevices::onDevInserted(const QUsbDevice::Id& id)
{
    qDebug() << "Device inserted:";
    logId(id);
    UvcDevice::DevMode mode = UvcDevice::UVC_MODE;
    if (!CameraModels::recognise(id, mode)) {
        return;
    }
    addOneDevice(id, mode);
}

void UvcDevices::onDevRemoved(const QUsbDevice::Id& id)
{
    qDebug() << "Device removed:";
    logId(id);
    UvcDevice::DevMode mode = UvcDevice::UVC_MODE;
    if (!CameraModels::recognise(id, mode)) {
        return;
    }
    removeOneDevice(id);
}

// One line per camera says which link it got and why the providers before it declined, so
// a user can tell from the log whether video applications keep the camera.
std::unique_ptr<CameraLink> UvcDevices::makeLink(const QUsbDevice::Id& id, UvcDevice::DevMode mode)
{
    if (link_factory_) {
        return link_factory_(id, mode);
    }
    if (mode == UvcDevice::NET_MODE) {
        return nullptr;
    }
    QStringList declined;
    for (const std::shared_ptr<CameraLinkProvider>& provider : providers_) {
        QString reason;
        if (std::unique_ptr<CameraLink> link = provider->linkFor(id, reason)) {
            const QString before
                = declined.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(declined.join("; "));
            qInfo().noquote() << "Camera" << id.toString() << "uses the" << provider->name()
                              << "link:" << reason + before;
            return link;
        }
        declined << provider->name() + QStringLiteral(": ") + reason;
    }
    qWarning().noquote() << "No link reaches camera" << id.toString()
                         << QStringLiteral("(%1)").arg(declined.join("; "));
    return nullptr;
}

bool UvcDevices::addOneDevice(const QUsbDevice::Id& id, UvcDevice::DevMode mode)
{
    auto* dev = new UvcDevice(id, makeLink(id, mode), mode, nullptr);
    dev->setNetOptions(options_.device);
    if (dev->open() != 0) {
        qWarning() << "Add uvc dev failed";
        delete dev;
        return false;
    }
    devices_.append(dev);

    // The camera can leave again during either wait; its removal destroys the object.
    const QPointer<UvcDevice> alive(dev);
    Util::delayMs(options_.add_wait_ms, 100);
    if (!alive) {
        qDebug() << "Device removed before its initialisation:" << id;
        return false;
    }
    if (!dev->initDev() || !alive) {
        qWarning() << "Device init failed";
        return false;
    }
    emit devChanged(dev->dev_sn_.toLatin1(), true);
    return QUsbInfo::addDevice(id);
}

bool UvcDevices::removeOneDevice(const QUsbDevice::Id& id)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&id](const UvcDevice* dev) { return dev->usb_id_ == id; });
    if (it == devices_.end()) {
        return QUsbInfo::removeDevice(id);
    }
    UvcDevice* dev = *it;
    const QByteArray uuid = dev->dev_uuid_;
    const QString sn = dev->dev_sn_;
    const QString ip = dev->dev_ip_;
    devices_.erase(it);
    delete dev;
    GlobalParams::get().releaseAnIpAddr(ip);
    qDebug() << "Device" << uuid.toHex().toUpper() << "gone, address released:" << ip;
    emit devChanged(sn.toLatin1(), false);
    return QUsbInfo::removeDevice(id);
}

QString UvcDevices::getDevVersion(const QString& name)
{
    UvcDevice* dev = getDevByName(name);
    return dev != nullptr ? dev->getDevVersion() : QString();
}

UvcDevice* UvcDevices::getDevByName(const QString& name)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&name](const UvcDevice* dev) { return dev->dev_name_ == name; });
    return it != devices_.end() ? *it : nullptr;
}

UvcDevice* UvcDevices::getDevByUuid(QByteArray& uuid)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&uuid](const UvcDevice* dev) { return dev->dev_uuid_ == uuid; });
    return it != devices_.end() ? *it : nullptr;
}

bool UvcDevices::containDev(QByteArray& uuid)
{
    return getDevByUuid(uuid) != nullptr;
}

// A slot may process events and so change the list while the announcements go out; the
// walk goes over a guarded copy.
void UvcDevices::notifyDevList()
{
    QList<QPointer<UvcDevice>> snapshot;
    for (UvcDevice* dev : qAsConst(devices_)) {
        snapshot.append(dev);
    }
    for (const QPointer<UvcDevice>& dev : qAsConst(snapshot)) {
        if (dev) {
            emit devChanged(dev->dev_sn_.toLatin1(), true);
        }
    }
}

} // namespace kalo::pc
