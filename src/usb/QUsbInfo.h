#pragma once

#include "usb/QUsbDevice.h"
#include "usb/UsbBackend.h"

#include <QObject>

#include <memory>

// The hot-plug monitor. It watches one bus through a backend and announces every device that
// comes or goes, always on the thread the monitor lives in (the GUI thread in the
// applications), always queued: a change made on that very thread is announced once control
// returns to its event loop. A repeated arrival, or a removal of a device not present, is
// dropped, so each device's notifications alternate inserted, removed, inserted...
class QUsbInfo : public QObject
{
    Q_OBJECT

public:
    // Watches the bus of UsbBackend::createDefault(): libusb unless the tests or the demo
    // installed the simulated bus.
    explicit QUsbInfo(QObject* parent = nullptr);
    explicit QUsbInfo(std::unique_ptr<kalo::pc::UsbBackend> backend, QObject* parent = nullptr);
    ~QUsbInfo() override;

    QUsbInfo(const QUsbInfo&) = delete;
    QUsbInfo& operator=(const QUsbInfo&) = delete;

    // False when the backend could not watch its bus: no device is then ever announced.
    bool isWatching() const { return watching_; }
    QString backendName() const;

    // Devices present as far as the notifications delivered so far tell.
    QUsbDevice::IdList devices() const { return present_; }

    // The filter list: add or remove an Id and tell whether that changed the list. The
    // notifications do not depend on it.
    bool addDevice(const QUsbDevice::Id& id);
    bool removeDevice(const QUsbDevice::Id& id);

signals:
    void deviceInserted(QUsbDevice::Id id);
    void deviceRemoved(QUsbDevice::Id id);

protected:
    // Devices on the bus when the monitor started; not updated afterwards, so a subclass can
    // walk it while its own handling of them processes events.
    QUsbDevice::IdList system_list_;

private:
    void deliver(const kalo::pc::UsbEvent& event);

    std::unique_ptr<kalo::pc::UsbBackend> backend_;
    bool watching_ = false;
    QUsbDevice::IdList present_;
    QUsbDevice::IdList filter_list_;
};
