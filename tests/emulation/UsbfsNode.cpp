/*
 * Answers the usbfs ioctls made on one emulated USB device node, backed by a simulated camera.
 * handleIoctl finds or creates the client's state, which holds its claimed interfaces and two URB
 * queues, and dispatches on the request. Control transfers run inside the submitting ioctl; the
 * result then waits in done until a reap hands it back, while URBs without an answer sit in
 * pending until discarded or unplugged. A FIFO mirrors whether done holds something, so that
 * poll() tells when to reap. mutex_ guards this state, because unplug() may run on another thread
 * than the ioctls.
 */
#include "UsbfsNode.h"

#include "IoctlMemory.h"

#include <QDebug>
#include <QtEndian>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

namespace kalo::pc {

namespace {

constexpr const char* kStateKey = "pravix-usbfs-client";
constexpr int kMaxRecords = 100000;
constexpr int kSetupLen = 8;
// The largest buffer a control transfer can have; anything larger is not a URB of ours.
constexpr int kMaxBufferLen = kSetupLen + 0xFFFF;
constexpr int kUsbSpeedHigh = 3;
constexpr uint8_t kRecipientMask = 0x1F;
constexpr uint8_t kRecipientInterface = 0x01;
constexpr uint8_t kRecipientEndpoint = 0x02;
constexpr uint8_t kDirIn = 0x80;

bool knownInterface(int interface)
{
    return interface == SimUsbDescriptors::kControlInterface
           || interface == SimUsbDescriptors::kStreamingInterface;
}

// The interface an endpoint belongs to, or -1.
int interfaceOfEndpoint(unsigned endpoint)
{
    if (endpoint == SimUsbDescriptors::kStatusEndpoint) {
        return SimUsbDescriptors::kControlInterface;
    }
    if (endpoint == SimUsbDescriptors::kVideoEndpoint) {
        return SimUsbDescriptors::kStreamingInterface;
    }
    return -1;
}

// Turns the handlers' single result into umockdev's pair of return value and errno. A negative
// result is a negated errno, so -EBUSY becomes -1 with EBUSY; zero or more is passed on as the
// ioctl's own return value, as GET_SPEED and synchronous control transfers need.
void completeWith(UMockdevIoctlClient* client, int result)
{
    if (result < 0) {
        umockdev_ioctl_client_complete(client, -1, -result);
    } else {
        umockdev_ioctl_client_complete(client, result, 0);
    }
}

// Resolves the ioctl's pointer argument and copies a T out of it. The caller keeps mem because
// value is a private copy: an answer reaches the client only if it is written back through
// mem.bytes(). False means a null pointer or too short a block, which callers report as EFAULT.
template<typename T>
bool readArg(UMockdevIoctlClient* client, IoctlMemory& mem, T& value)
{
    mem = IoctlMemory::resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(T));
    if (!mem || mem.size() < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, mem.bytes(), sizeof(T));
    return true;
}

} // namespace

// A submitted transfer, owned by exactly one of its client's queues at a time. Its references on
// the client's URB and buffer keep both blocks reachable until the reap, when status, length and
// data are written into them.
struct UsbfsNode::Urb
{
    IoctlMemory urb;
    IoctlMemory buffer;
    // Address of the URB in the client's own memory, the key by which a discard finds it again.
    guint64 user_addr = 0;
    int status = 0;
    int actual = 0;
    // Bytes for the buffer at in_offset once reaped (an IN data stage).
    QByteArray in_data;
    int in_offset = 0;
};

// Owned by the client's GObject data and deleted through dropState; clients_ merely borrows the
// pointer. The shared_ptr to the node runs the other way, so a node lives at least as long as the
// states that refer to it.
struct UsbfsNode::ClientState
{
    std::shared_ptr<UsbfsNode> node;
    UMockdevIoctlClient* client = nullptr;
    std::set<int> claimed;
    std::deque<std::unique_ptr<Urb>> done;
    std::vector<std::unique_ptr<Urb>> pending;
    // A blocking reap that found nothing, with a reference on its client until answered.
    UMockdevIoctlClient* waiting = nullptr;
};

UsbfsNode::UsbfsNode(std::shared_ptr<SimCamera> camera, uint8_t devnum, KernelDriverHooks hooks)
    : pipe_(std::move(camera))
    , devnum_(devnum)
    , hooks_(std::move(hooks))
{
}

// No lock is needed: each ClientState holds a reference on the node, so none is left by the time
// this runs.
UsbfsNode::~UsbfsNode()
{
    if (fifo_fd_ >= 0) {
        ::close(fifo_fd_);
    }
    if (worker_ != nullptr) {
        g_main_context_unref(worker_);
    }
}

bool UsbfsNode::makeFifo(const QByteArray& path)
{
    ::unlink(path.constData());
    if (::mkfifo(path.constData(), 0666) != 0) {
        qWarning() << "mkfifo" << path << "failed:" << strerror(errno);
        return false;
    }
    // Opening for reading and writing keeps both ends in this process. The open does not wait for
    // a peer, and the same descriptor can later fill or drain the pipe.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "opening" << path << "failed:" << strerror(errno);
        return false;
    }
    // One slot: a single byte fills the pipe, so it is not writable and poll() reports no
    // POLLOUT, which is how usbfs says that nothing is waiting to be reaped.
    if (::fcntl(fd, F_SETPIPE_SZ, 1) < 0 || ::write(fd, "x", 1) != 1) {
        qWarning() << "preparing FIFO" << path << "failed:" << strerror(errno);
        ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    fifo_fd_ = fd;
    fifo_ready_ = false;
    // The pipe was just filled, which matches fifo_ready_ being false; this call drains it at once
    // if finished URBs are already queued.
    updateReadiness();
    return true;
}

// Brings the FIFO in line with the done queues; the caller holds mutex_. With the first finished
// URB the byte is read out and the pipe becomes writable, so poll() reports POLLOUT; when the last
// one is reaped a byte goes back in. fifo_ready_ remembers the present level, so a second finished
// URB moves nothing, and it changes only if the byte really moved.
void UsbfsNode::updateReadiness()
{
    bool ready = false;
    for (const ClientState* state : clients_) {
        ready = ready || !state->done.empty();
    }
    if (fifo_fd_ < 0 || ready == fifo_ready_) {
        return;
    }
    char byte = 0;
    const ssize_t moved = ready ? ::read(fifo_fd_, &byte, 1) : ::write(fifo_fd_, "x", 1);
    if (moved == 1) {
        fifo_ready_ = ready;
    } else {
        qWarning() << "usbfs readiness FIFO stuck:" << strerror(errno);
    }
}

void UsbfsNode::unplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
    bool waiting = false;
    for (ClientState* state : clients_) {
        for (auto& urb : state->pending) {
            // Killed transfers are queued as finished rather than dropped, so that the client can
            // reap them and release its buffers. Their length and IN data are cleared to show that
            // nothing was transferred.
            urb->status = -ESHUTDOWN;
            urb->actual = 0;
            urb->in_data.clear();
            state->done.push_back(std::move(urb));
        }
        state->pending.clear();
        waiting = waiting || state->waiting != nullptr;
    }
    updateReadiness();
    // A blocking reap is answered on the worker thread, which owns the client's stream.
    if (waiting && worker_ != nullptr) {
        // The heap-allocated shared_ptr keeps the node alive until the callback has run, and
        // GLib's destroy notify deletes it. unplug() must not be called on the worker thread
        // itself: GLib would run the callback right here, and it locks mutex_, which is still
        // held.
        g_main_context_invoke_full(
            worker_, G_PRIORITY_DEFAULT, &UsbfsNode::serveWaitingReaps,
            new std::shared_ptr<UsbfsNode>(shared_from_this()),
            [](gpointer data) { delete static_cast<std::shared_ptr<UsbfsNode>*>(data); });
    }
}

// Answers the blocked reaps that can now be answered: a client with a finished URB gets its oldest
// one, and a client with none gets ENODEV once the device is unplugged. Others go on waiting.
gboolean UsbfsNode::serveWaitingReaps(gpointer self)
{
    UsbfsNode* node = static_cast<std::shared_ptr<UsbfsNode>*>(self)->get();
    std::vector<UMockdevIoctlClient*> served;
    {
        std::lock_guard<std::mutex> lock(node->mutex_);
        for (ClientState* state : node->clients_) {
            if (state->waiting == nullptr || (state->done.empty() && !node->unplugged_)) {
                continue;
            }
            // Taking the pointer out first makes sure that a later run cannot answer the same
            // request twice.
            UMockdevIoctlClient* client = std::exchange(state->waiting, nullptr);
            if (!state->done.empty()) {
                node->completeReap(state, client);
            } else {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
            }
            served.push_back(client);
        }
        node->updateReadiness();
    }
    // These references are dropped after the lock is released. If one was the last, the client's
    // destruction runs dropState and forget(), which locks the same non-recursive mutex.
    for (UMockdevIoctlClient* client : served) {
        g_object_unref(client);
    }
    return G_SOURCE_REMOVE;
}

QList<UsbfsControlRecord> UsbfsNode::controlRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

void UsbfsNode::clearRecord()
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_.clear();
}

int UsbfsNode::claimedInterfaces() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const ClientState* state : clients_) {
        // A client object can outlive its connection, so claims of disconnected clients are left
        // out of the count.
        if (umockdev_ioctl_client_get_connected(state->client)) {
            count += static_cast<int>(state->claimed.size());
        }
    }
    return count;
}

// Returns the state attached to this client, creating it at its first ioctl. Called with mutex_
// held, since it inserts into clients_.
UsbfsNode::ClientState* UsbfsNode::stateOf(UMockdevIoctlClient* client)
{
    auto* state = static_cast<ClientState*>(g_object_get_data(G_OBJECT(client), kStateKey));
    if (state == nullptr) {
        state = new ClientState;
        state->node = shared_from_this();
        state->client = client;
        // umockdev never says that a file was closed; the client object going away is the
        // only sign, and then its claims end as the kernel ends them on close.
        g_object_set_data_full(G_OBJECT(client), kStateKey, state, &UsbfsNode::dropState);
        clients_.insert(state);
    }
    return state;
}

// Runs when the client object is destroyed, and must run without mutex_ held because forget()
// takes it. The state is deleted last and outside the lock: it may hold the last reference on the
// node, and so on the mutex.
void UsbfsNode::dropState(gpointer data)
{
    auto* state = static_cast<ClientState*>(data);
    state->node->forget(state);
    delete state;
}

void UsbfsNode::forget(ClientState* state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(state);
    state->done.clear();
    state->pending.clear();
    // The departing client may have held the last finished URBs, in which case the FIFO has to go
    // back to not ready.
    updateReadiness();
}

bool UsbfsNode::claimedByOther(const ClientState* state, int interface) const
{
    // Claims of a client that has disconnected do not count, so an interface is free again even
    // before that client's object is destroyed.
    for (const ClientState* other : clients_) {
        if (other != state && other->claimed.count(interface) != 0
            && umockdev_ioctl_client_get_connected(other->client)) {
            return true;
        }
    }
    return false;
}

// Also how usbfs takes an interface by itself for a file that uses it without claiming it
// first: that fails in the same way an explicit claim would.
int UsbfsNode::claim(ClientState* state, int interface)
{
    // The order of checks decides the answer: an unknown interface is ENOENT, one this client
    // already holds succeeds again, and one held by the class driver or by another connected
    // client is EBUSY. hooks_.bound runs with mutex_ held, so it must not call back into node
    // methods that lock.
    if (!knownInterface(interface)) {
        return -ENOENT;
    }
    if (state->claimed.count(interface) != 0) {
        return 0;
    }
    if (hooks_.bound && hooks_.bound(interface)) {
        return -EBUSY;
    }
    if (claimedByOther(state, interface)) {
        return -EBUSY;
    }
    state->claimed.insert(interface);
    return 0;
}

void UsbfsNode::handleIoctl(UMockdevIoctlClient* client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    std::unique_lock<std::mutex> lock(mutex_);
    // The first ioctl shows which main context serves this node. unplug() needs it later to answer
    // blocked reaps on that thread; before the first ioctl there can be no such reap.
    if (worker_ == nullptr) {
        GMainContext* ctx = g_main_context_get_thread_default();
        worker_ = g_main_context_ref(ctx != nullptr ? ctx : g_main_context_default());
    }
    ClientState* state = stateOf(client);

    // Reaping still works after a disconnect, as in the kernel: the killed URBs come back.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
        // reap() completes the client itself, or keeps it for later, so the common completion at
        // the end must be skipped.
        reap(state, client, request == USBDEVFS_REAPURB);
        return;
    }
    if (unplugged_) {
        lock.unlock();
        completeWith(client, -ENODEV);
        return;
    }

    // Handlers below return a negated errno or the ioctl's return value. A request without a case
    // keeps ENOTTY.
    int result = -ENOTTY;
    IoctlMemory mem;
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        uint32_t caps = 0;
        if (!readArg(client, mem, caps)) {
            result = -EFAULT;
            break;
        }
        caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION
               | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(mem.bytes(), &caps, sizeof(caps));
        result = 0;
        break;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        unsigned int interface = 0;
        result
            = readArg(client, mem, interface) ? claim(state, static_cast<int>(interface)) : -EFAULT;
        break;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        unsigned int interface = 0;
        if (!readArg(client, mem, interface)) {
            result = -EFAULT;
        } else {
            // erase() returns how many elements went, so releasing an interface this client does
            // not hold gives EINVAL.
            result = state->claimed.erase(static_cast<int>(interface)) != 0 ? 0 : -EINVAL;
        }
        break;
    }
    case USBDEVFS_GETDRIVER:
        result = getDriver(client);
        break;
    case USBDEVFS_IOCTL:
        result = driverIoctl(state, client, lock);
        break;
    case USBDEVFS_SETINTERFACE: {
        usbdevfs_setinterface set{};
        if (!readArg(client, mem, set)) {
            result = -EFAULT;
            break;
        }
        // The claim comes first, so an unknown interface gives ENOENT and a busy one EBUSY before
        // the alternate setting is looked at. Setting 0 exists on both interfaces and setting 1 on
        // the streaming one alone; setting 1 on the control interface gives EINVAL, though the
        // claim just made stays.
        result = claim(state, static_cast<int>(set.interface));
        const bool exists
            = set.altsetting == 0
              || (set.interface == SimUsbDescriptors::kStreamingInterface && set.altsetting == 1);
        if (result == 0 && !exists) {
            result = -EINVAL;
        }
        break;
    }
    case USBDEVFS_CONNECTINFO: {
        usbdevfs_connectinfo info{};
        if (!readArg(client, mem, info)) {
            result = -EFAULT;
            break;
        }
        info.devnum = devnum_;
        info.slow = 0;
        std::memcpy(mem.bytes(), &info, sizeof(info));
        result = 0;
        break;
    }
    case USBDEVFS_GET_SPEED:
        result = kUsbSpeedHigh;
        break;
    case USBDEVFS_SUBMITURB:
        result = submitUrb(state, client);
        break;
    case USBDEVFS_DISCARDURB:
        result = discardUrb(state, client);
        break;
    case USBDEVFS_CONTROL:
        result = syncControl(state, client);
        break;
    case USBDEVFS_RESET:
        // Reports success and leaves claims and queued URBs as they are.
        result = 0;
        break;
    case USBDEVFS_CLEAR_HALT: {
        unsigned int endpoint = 0;
        if (!readArg(client, mem, endpoint)) {
            result = -EFAULT;
        } else {
            const int interface = interfaceOfEndpoint(endpoint);
            // Clearing a halt needs the endpoint's interface, so it claims it implicitly; there is
            // no halt state to reset here.
            result = interface < 0 ? -ENOENT : claim(state, interface);
        }
        break;
    }
    default:
        break;
    }
    // driverIoctl may already have released the lock; unlocking a unique_lock that does not own
    // its mutex throws.
    if (lock.owns_lock()) {
        lock.unlock();
    }
    completeWith(client, result);
}

int UsbfsNode::getDriver(UMockdevIoctlClient* client)
{
    IoctlMemory mem;
    usbdevfs_getdriver query{};
    if (!readArg(client, mem, query)) {
        return -EFAULT;
    }
    const int interface = static_cast<int>(query.interface);
    if (!knownInterface(interface)) {
        return -EINVAL;
    }
    const char* name = nullptr;
    // The class driver is asked first; otherwise a claim by any connected client, the caller
    // included, reports usbfs. With neither, ENODATA says that no driver is bound.
    if (hooks_.bound && hooks_.bound(interface)) {
        name = "uvcvideo";
    } else {
        for (const ClientState* state : clients_) {
            if (state->claimed.count(interface) != 0
                && umockdev_ioctl_client_get_connected(state->client)) {
                name = "usbfs";
            }
        }
    }
    if (name == nullptr) {
        return -ENODATA;
    }
    // Clearing the field and copying one byte less than its size keeps the name zero-terminated.
    std::memset(query.driver, 0, sizeof(query.driver));
    std::strncpy(query.driver, name, sizeof(query.driver) - 1);
    std::memcpy(mem.bytes(), &query, sizeof(query));
    return 0;
}

// Unbinding or binding the class driver changes the testbed (its video nodes come and go),
// which is done without this node's lock so that an unplug on the test's thread never waits
// for it.
int UsbfsNode::driverIoctl(ClientState* state, UMockdevIoctlClient* client,
                           std::unique_lock<std::mutex>& lock)
{
    IoctlMemory mem;
    usbdevfs_ioctl command{};
    if (!readArg(client, mem, command)) {
        return -EFAULT;
    }
    if (!knownInterface(command.ifno)) {
        return -EINVAL;
    }
    const bool bound = hooks_.bound && hooks_.bound(command.ifno);
    if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (!bound) {
            return -ENODATA;
        }
        // The checks are finished and the shared state is not touched after this point. The hook
        // returns 0 or a positive errno, negated here to fit completeWith().
        lock.unlock();
        return hooks_.change ? -hooks_.change(command.ifno, false) : -ENODATA;
    }
    if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        // Binding the class driver is refused while it is already bound or while this or another
        // connected client holds the interface.
        if (bound || state->claimed.count(command.ifno) != 0
            || claimedByOther(state, command.ifno)) {
            return -EBUSY;
        }
        lock.unlock();
        return hooks_.change ? -hooks_.change(command.ifno, true) : -ENODEV;
    }
    return -ENOTTY;
}

// Runs one control transfer and records it, with two separate outcomes. The return value is a
// negated errno when the ioctl itself is refused and the camera is not asked; otherwise it is 0
// and *status holds the byte count or the failure of the transfer. The caller holds mutex_, which
// is released while the camera works.
int UsbfsNode::controlTransfer(ClientState* state, const UsbSetup& setup, uint8_t* data,
                               int* status)
{
    UsbfsControlRecord entry;
    entry.setup = setup;
    const bool in = (setup.request_type & kDirIn) != 0;
    int refused = 0;
    // The low five bits of the request type name the recipient, and the low byte of the index its
    // number. Request type 0xA1 with index 0x0300 gives recipient 1, an interface, and interface
    // number 0. Requests to other recipients, such as the device, need no claim.
    const uint8_t recipient = setup.request_type & kRecipientMask;
    if (recipient == kRecipientInterface) {
        refused = claim(state, setup.index & 0xFF);
    } else if (recipient == kRecipientEndpoint) {
        const int interface = interfaceOfEndpoint(setup.index & 0xFF);
        refused = interface < 0 ? -ENOENT : claim(state, interface);
    }
    if (refused != 0) {
        entry.ioctl_errno = -refused;
        if (!in) {
            entry.data = QByteArray(reinterpret_cast<const char*>(data), setup.length);
        }
        // The record is bounded: at the limit the oldest entry makes room for the new one.
        if (record_.size() >= kMaxRecords) {
            record_.removeFirst();
        }
        record_.append(entry);
        return refused;
    }
    if (!in) {
        entry.data = QByteArray(reinterpret_cast<const char*>(data), setup.length);
    }
    // The camera may take its time (a stuck camera sleeps before it fails); the worker thread
    // is the only one that touches this client's state, so the lock can go meanwhile.
    mutex_.unlock();
    // The mutex is unlocked and locked directly, so the unique_lock in handleIoctl still counts
    // itself as owner and stays right after the return. Other threads can change the node during
    // the transfer, for instance by unplugging it.
    const int res = pipe_.transfer(setup, data);
    mutex_.lock();
    *status = res;
    // For an IN transfer the data exists only now, and just the bytes that really arrived are
    // recorded; OUT data was saved before the transfer.
    if (in && res > 0) {
        entry.data = QByteArray(reinterpret_cast<const char*>(data), res);
    }
    entry.urb_status = res >= 0 ? 0 : res;
    if (record_.size() >= kMaxRecords) {
        record_.removeFirst();
    }
    record_.append(entry);
    return 0;
}

int UsbfsNode::submitUrb(ClientState* state, UMockdevIoctlClient* client)
{
    IoctlMemory urb_mem;
    usbdevfs_urb urb{};
    if (!readArg(client, urb_mem, urb)) {
        return -EFAULT;
    }
    // Checked before the length is cast to size_t, where a negative value would become huge.
    if (urb.buffer_length < 0 || urb.buffer_length > kMaxBufferLen) {
        return -EINVAL;
    }
    auto entry = std::make_unique<Urb>();
    entry->user_addr = urb_mem.get()->client_addr;
    if (urb.type == USBDEVFS_URB_TYPE_INTERRUPT) {
        if (urb.endpoint != SimUsbDescriptors::kStatusEndpoint) {
            return -ENOENT;
        }
        // Submitting to the status endpoint claims the control interface implicitly, so it fails
        // with EBUSY while the class driver is bound.
        if (const int res = claim(state, SimUsbDescriptors::kControlInterface); res != 0) {
            return res;
        }
        // The camera sends no status events: the transfer waits until it is cancelled or
        // the camera goes.
        entry->buffer = IoctlMemory::resolve(urb_mem.get(), offsetof(usbdevfs_urb, buffer),
                                             static_cast<size_t>(urb.buffer_length));
        entry->urb = std::move(urb_mem);
        state->pending.push_back(std::move(entry));
        return 0;
    }
    if (urb.type != USBDEVFS_URB_TYPE_CONTROL) {
        return -ENOENT;
    }
    // The buffer of a control URB starts with the 8-byte setup packet, followed by the data stage,
    // so a shorter one cannot be parsed.
    if (urb.endpoint != 0 || urb.buffer_length < kSetupLen) {
        return -EINVAL;
    }
    IoctlMemory buffer = IoctlMemory::resolve(urb_mem.get(), offsetof(usbdevfs_urb, buffer),
                                              static_cast<size_t>(urb.buffer_length));
    if (!buffer) {
        return -EFAULT;
    }
    const uint8_t* raw = buffer.bytes();
    UsbSetup setup;
    // USB sends the 16-bit fields in little-endian order, whatever the host uses. The bytes A1 81
    // 00 02 00 03 02 00 give value 0x0200, index 0x0300 and length 2, so the buffer must hold at
    // least 8 + 2 = 10 bytes.
    setup.request_type = raw[0];
    setup.request = raw[1];
    setup.value = qFromLittleEndian<uint16_t>(raw + 2);
    setup.index = qFromLittleEndian<uint16_t>(raw + 4);
    setup.length = qFromLittleEndian<uint16_t>(raw + 6);
    if (kSetupLen + setup.length > urb.buffer_length) {
        return -EINVAL;
    }
    // The transfer works on a copy, so IN data does not show up in the client's buffer before the
    // URB is reaped.
    QByteArray stage(setup.length, '\0');
    std::memcpy(stage.data(), raw + kSetupLen, setup.length);
    int status = 0;
    if (const int refused
        = controlTransfer(state, setup, reinterpret_cast<uint8_t*>(stage.data()), &status);
        refused != 0) {
        return refused;
    }
    entry->urb = std::move(urb_mem);
    entry->buffer = std::move(buffer);
    // Without an answer the submission still succeeds and the URB stays pending. This is tested
    // ahead of the general mapping of status, which would queue it as finished.
    if (status == ControlPipe::kNoAnswer) {
        state->pending.push_back(std::move(entry));
        return 0;
    }
    // A failed transfer is still a successful submission: the error travels in the URB's status
    // and the client sees it when reaping.
    entry->status = status < 0 ? status : 0;
    entry->actual = status < 0 ? 0 : status;
    if ((setup.request_type & kDirIn) != 0 && status > 0) {
        // The IN bytes go behind the setup packet: a 2-byte answer lands at offsets 8 and 9, while
        // the reported actual length is 2, without the setup bytes.
        entry->in_data = stage.left(status);
        entry->in_offset = kSetupLen;
    }
    state->done.push_back(std::move(entry));
    updateReadiness();
    return 0;
}

int UsbfsNode::discardUrb(ClientState* state, UMockdevIoctlClient* client)
{
    // The argument is the URB's address itself, so it is compared as a number and not resolved.
    // Only pending URBs can be discarded; one already finished gives EINVAL and stays reapable. A
    // discarded URB moves to done with ENOENT and still has to be reaped.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (arg->data_len < static_cast<int>(sizeof(guint64))) {
        return -EINVAL;
    }
    guint64 user_addr = 0;
    std::memcpy(&user_addr, arg->data, sizeof(user_addr));
    for (auto it = state->pending.begin(); it != state->pending.end(); ++it) {
        if ((*it)->user_addr == user_addr) {
            (*it)->status = -ENOENT;
            (*it)->actual = 0;
            state->done.push_back(std::move(*it));
            state->pending.erase(it);
            updateReadiness();
            return 0;
        }
    }
    return -EINVAL;
}

void UsbfsNode::reap(ClientState* state, UMockdevIoctlClient* client, bool wait)
{
    // Finished URBs come before the unplug check. With two URBs pending at the unplug, two reaps
    // return them with ESHUTDOWN and the third gets ENODEV. On a present device with nothing
    // finished, a non-blocking reap gets EAGAIN and a blocking one is kept.
    if (!state->done.empty()) {
        completeReap(state, client);
        updateReadiness();
        return;
    }
    if (unplugged_ || !wait) {
        umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
        return;
    }
    // umockdev holds no reference between this return and the answer.
    state->waiting = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
}

// Hands the oldest finished URB back: its status, length and IN data go into the client's
// own URB, and the reap's argument is pointed at it, as the kernel does.
void UsbfsNode::completeReap(ClientState* state, UMockdevIoctlClient* client)
{
    // The queue must not be empty here, and callers refresh the FIFO afterwards because this may
    // take the last entry.
    std::unique_ptr<Urb> urb = std::move(state->done.front());
    state->done.pop_front();
    uint8_t* fields = urb->urb.bytes();
    std::memcpy(fields + offsetof(usbdevfs_urb, status), &urb->status, sizeof(int));
    std::memcpy(fields + offsetof(usbdevfs_urb, actual_length), &urb->actual, sizeof(int));
    // The size check covers the offset as well, so the copy cannot run past the client's buffer.
    // Killed and discarded URBs carry no IN data and skip it.
    if (!urb->in_data.isEmpty() && urb->buffer
        && urb->buffer.size() >= static_cast<size_t>(urb->in_offset + urb->in_data.size())) {
        std::memcpy(urb->buffer.bytes() + urb->in_offset, urb->in_data.constData(),
                    static_cast<size_t>(urb->in_data.size()));
    }
    IoctlMemory slot
        = IoctlMemory::resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (!slot) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(slot.get(), 0, urb->urb.get());
    umockdev_ioctl_client_complete(client, 0, 0);
}

// The blocking form of a control transfer: the setup comes in a struct instead of the buffer's
// first 8 bytes, and the outcome is the ioctl's own result, either the byte count or a negated
// errno, without any queue.
int UsbfsNode::syncControl(ClientState* state, UMockdevIoctlClient* client)
{
    IoctlMemory mem;
    usbdevfs_ctrltransfer transfer{};
    if (!readArg(client, mem, transfer)) {
        return -EFAULT;
    }
    UsbSetup setup;
    setup.request_type = transfer.bRequestType;
    setup.request = transfer.bRequest;
    setup.value = transfer.wValue;
    setup.index = transfer.wIndex;
    setup.length = transfer.wLength;
    IoctlMemory data;
    // With length 0 there is no data stage, so the data pointer is not resolved and may be null.
    if (setup.length > 0) {
        data = IoctlMemory::resolve(mem.get(), offsetof(usbdevfs_ctrltransfer, data), setup.length);
        if (!data) {
            return -EFAULT;
        }
    }
    QByteArray stage(setup.length, '\0');
    if (setup.length > 0) {
        std::memcpy(stage.data(), data.bytes(), setup.length);
    }
    int status = 0;
    if (const int refused
        = controlTransfer(state, setup, reinterpret_cast<uint8_t*>(stage.data()), &status);
        refused != 0) {
        return refused;
    }
    // There is no URB to leave pending here, so a missing answer is reported as a timeout.
    if (status == ControlPipe::kNoAnswer) {
        return -ETIMEDOUT;
    }
    if (status < 0) {
        return status;
    }
    // Only the bytes received are copied back; the rest of the client's buffer keeps its contents.
    if ((setup.request_type & kDirIn) != 0 && status > 0) {
        std::memcpy(data.bytes(), stage.constData(), static_cast<size_t>(status));
    }
    return status;
}

} // namespace kalo::pc
