#include "usb/QUsbInfo.h"

#include "usb/UsbLog.h"

#include <QMetaObject>

using kalo::pc::UsbBackend;
using kalo::pc::UsbEvent;

QUsbInfo::QUsbInfo(QObject* parent)
    : QUsbInfo(UsbBackend::createDefault(), parent)
{
}

QUsbInfo::QUsbInfo(std::unique_ptr<UsbBackend> backend, QObject* parent)
    : QObject(parent)
    , backend_(std::move(backend))
{
    qRegisterMetaType<QUsbDevice::Id>("QUsbDevice::Id");
    if (!backend_) {
        qCCritical(lcUsb) << "USB monitor has no backend";
        return;
    }
    // The backend calls from its own thread; posting to this object queues the event for
    // this object's thread in order, and Qt drops what is still queued when it is destroyed.
    watching_ = backend_->start(
        [this](const UsbEvent& event) {
            QMetaObject::invokeMethod(
                this, [this, event] { deliver(event); }, Qt::QueuedConnection);
        },
        &system_list_);
    if (!watching_) {
        system_list_.clear();
        qCCritical(lcUsb) << "USB monitor cannot watch the bus through" << backend_->name();
    }
    present_ = system_list_;
}

QUsbInfo::~QUsbInfo()
{
    // After stop() returns nothing posts to this object any more.
    if (backend_) {
        backend_->stop();
    }
}

QString QUsbInfo::backendName() const
{
    return backend_ ? backend_->name() : QString();
}

bool QUsbInfo::addDevice(const QUsbDevice::Id& id)
{
    if (filter_list_.contains(id)) {
        return false;
    }
    filter_list_.append(id);
    return true;
}

bool QUsbInfo::removeDevice(const QUsbDevice::Id& id)
{
    return filter_list_.removeOne(id);
}

void QUsbInfo::deliver(const UsbEvent& event)
{
    // The list is brought up to date before the signal, so a slot that processes events
    // (a camera being added waits seconds that way) sees the next change against it.
    if (event.arrived) {
        if (present_.contains(event.id)) {
            qCDebug(lcUsb) << "Repeated arrival ignored:" << event.id;
            return;
        }
        present_.append(event.id);
        emit deviceInserted(event.id);
    } else {
        if (!present_.removeOne(event.id)) {
            qCDebug(lcUsb) << "Removal of an absent device ignored:" << event.id;
            return;
        }
        emit deviceRemoved(event.id);
    }
}
