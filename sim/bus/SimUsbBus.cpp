/*
 * Keeps a simulated device list and tells each started backend about changes to it. The bus and
 * its backends hold the same State through a shared_ptr, and one mutex in it guards the devices
 * and the watcher list. A change edits the list and then calls the handlers on the caller's
 * thread, before the call returns. The report calls run the handlers without touching the list.
 */
#include "bus/SimUsbBus.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kalo::pc {

// Changes and reports are handed to the watchers while the mutex is held: that keeps one
// order for all watchers, makes a watcher's snapshot and its first event consistent, and
// lets stop() return only once no handler call is running.
struct SimUsbBus::State
{
    mutable std::mutex mutex;
    QUsbDevice::IdList devices;
    std::vector<UsbBackend::Handler*> watchers;

    // The caller holds the mutex. A handler must not call the bus or its backend, since the mutex
    // is not recursive and the same thread would lock it twice.
    void report(const UsbEvent& event) const
    {
        for (UsbBackend::Handler* handler : watchers) {
            (*handler)(event);
        }
    }
};

namespace {

class SimUsbBackend : public UsbBackend
{
public:
    explicit SimUsbBackend(std::shared_ptr<SimUsbBus::State> state)
        : state_(std::move(state))
    {
    }
    // Takes the handler's address out of the shared list before handler_ is destroyed; otherwise
    // the next report would call through a dangling pointer.
    ~SimUsbBackend() override { stop(); }

    QString name() const override { return QStringLiteral("sim"); }

    bool start(Handler handler, QUsbDevice::IdList* present) override
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A second start fails and leaves both the running handler and the caller's list as they
        // were.
        if (started_) {
            return false;
        }
        handler_ = std::move(handler);
        // The list holds the address of this member, so the backend must stay in place until
        // stop().
        state_->watchers.push_back(&handler_);
        started_ = true;
        if (present) {
            *present = state_->devices;
        }
        return true;
    }

    void stop() override
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!started_) {
            return;
        }
        auto& watchers = state_->watchers;
        watchers.erase(std::remove(watchers.begin(), watchers.end(), &handler_), watchers.end());
        started_ = false;
    }

private:
    std::shared_ptr<SimUsbBus::State> state_;
    Handler handler_;
    bool started_ = false;
};

} // namespace

SimUsbBus::SimUsbBus()
    : state_(std::make_shared<State>())
{
}

SimUsbBus::~SimUsbBus() = default;

bool SimUsbBus::plug(const QUsbDevice::Id& id)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->devices.contains(id)) {
        return false;
    }
    state_->devices.append(id);
    state_->report({true, id});
    return true;
}

bool SimUsbBus::unplug(const QUsbDevice::Id& id)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->devices.removeOne(id)) {
        return false;
    }
    state_->report({false, id});
    return true;
}

bool SimUsbBus::replug(const QUsbDevice::Id& oldId, const QUsbDevice::Id& newId)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const int at = state_->devices.indexOf(oldId);
    // A device may come back under its own Id: replug(A, A) reports A leaving and A arriving, and
    // moves A to the end of the list.
    if (at < 0 || (newId != oldId && state_->devices.contains(newId))) {
        return false;
    }
    state_->devices.removeAt(at);
    state_->report({false, oldId});
    state_->devices.append(newId);
    state_->report({true, newId});
    return true;
}

void SimUsbBus::reportArrival(const QUsbDevice::Id& id)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->report({true, id});
}

void SimUsbBus::reportRemoval(const QUsbDevice::Id& id)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->report({false, id});
}

QUsbDevice::IdList SimUsbBus::devices() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->devices;
}

bool SimUsbBus::contains(const QUsbDevice::Id& id) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->devices.contains(id);
}

int SimUsbBus::watcherCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return int(state_->watchers.size());
}

std::unique_ptr<UsbBackend> SimUsbBus::createBackend() const
{
    return std::make_unique<SimUsbBackend>(state_);
}

void SimUsbBus::selectAsDefault() const
{
    // The factory captures its own shared_ptr rather than this, so it stays usable after the bus
    // object is destroyed.
    std::shared_ptr<State> state = state_;
    UsbBackend::setDefaultFactory([state] { return std::make_unique<SimUsbBackend>(state); });
}

} // namespace kalo::pc
