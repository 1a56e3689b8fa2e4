/*
 * Keeps one process-wide factory that decides which bus a new monitor watches, and works out how
 * two device lists differ. setDefaultFactory() replaces the factory and createDefault() reads it,
 * both under the same mutex, so they can run on different threads. A replacement affects only
 * backends created after it.
 */
#include "usb/UsbBackend.h"

#include "usb/LibusbBackend.h"

#include <mutex>

namespace kalo::pc {

namespace {

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

UsbBackend::Factory& installedFactory()
{
    // Built on first use, so a factory can be installed even during static initialisation.
    static UsbBackend::Factory factory;
    return factory;
}

} // namespace

QVector<UsbEvent> UsbBackend::changesBetween(const QUsbDevice::IdList& before,
                                             const QUsbDevice::IdList& after)
{
    // Going from {A, B} to {B, C} gives A removed, then C arrived; B yields nothing.
    QVector<UsbEvent> changes;
    for (const QUsbDevice::Id& id : before) {
        if (!after.contains(id)) {
            changes.append({false, id});
        }
    }
    for (const QUsbDevice::Id& id : after) {
        if (!before.contains(id)) {
            changes.append({true, id});
        }
    }
    return changes;
}

std::unique_ptr<UsbBackend> UsbBackend::createDefault()
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        // Copied so that the factory runs unlocked: one that called setDefaultFactory() under this
        // non-recursive mutex would deadlock.
        factory = installedFactory();
    }
    if (factory) {
        return factory();
    }
    // Tests run with this set, so one that forgot to choose the simulated bus stops here
    // instead of quietly watching whatever the machine has.
    if (qEnvironmentVariableIsSet("PRAVIX_NO_LIBUSB")) {
        qFatal("USB monitor fell through to libusb while PRAVIX_NO_LIBUSB is set");
    }
    return std::make_unique<LibusbBackend>();
}

void UsbBackend::setDefaultFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    installedFactory() = std::move(factory);
}

} // namespace kalo::pc
