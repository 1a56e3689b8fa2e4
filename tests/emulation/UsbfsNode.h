#pragma once

#include "ControlPipe.h"
#include "IoctlBridge.h"

#include <QByteArray>
#include <QList>

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace kalo::pc {

// One control transfer as it crossed usbfs: the SETUP packet, the data stage (sent by the
// host, or handed back to it) and how it ended. ioctl_errno is set when usbfs refused the
// request itself (EBUSY while the kernel driver holds the interface, ENODEV once unplugged);
// urb_status is the completed URB's status otherwise (0, -EPIPE for a stall).
struct UsbfsControlRecord
{
    UsbSetup setup;
    QByteArray data;
    int ioctl_errno = 0;
    int urb_status = 0;
};

// The kernel driver's side of the interfaces, as usbfs sees it.
struct KernelDriverHooks
{
    // Whether the class driver holds this interface.
    std::function<bool(int interface)> bound;
    // Unbinds (connect false) or binds the driver; 0 or an errno.
    std::function<int(int interface, bool connect)> change;
};

// The usbfs node /dev/bus/usb/BBB/DDD of one emulated camera, answering the ioctls libusb
// uses. Control URBs reach the camera when they are submitted, so requests arrive in order,
// and complete at once; each open file reaps only its own. Readiness for poll() comes from a
// FIFO that replaces umockdev's regular file: one byte in its single slot means "nothing to
// reap", so libusb's event loop sleeps instead of reaping in a circle.
class UsbfsNode : public IoctlResponder, public std::enable_shared_from_this<UsbfsNode>
{
public:
    UsbfsNode(std::shared_ptr<SimCamera> camera, uint8_t devnum, KernelDriverHooks hooks);
    ~UsbfsNode() override;

    UsbfsNode(const UsbfsNode&) = delete;
    UsbfsNode& operator=(const UsbfsNode&) = delete;

    // Takes over the node file at path (in the testbed's root) as the readiness FIFO.
    bool makeFifo(const QByteArray& path);
    // The device left the bus: pending URBs complete with -ESHUTDOWN and every later ioctl but
    // a reap fails with ENODEV.
    void unplug();

    QList<UsbfsControlRecord> controlRecord() const;
    void clearRecord();
    // Number of interfaces files hold claimed right now.
    int claimedInterfaces() const;

    void handleIoctl(UMockdevIoctlClient* client) override;

private:
    struct Urb;
    struct ClientState;

    ClientState* stateOf(UMockdevIoctlClient* client);
    static void dropState(gpointer state);
    void forget(ClientState* state);

    int claim(ClientState* state, int interface);
    bool claimedByOther(const ClientState* state, int interface) const;
    int submitUrb(ClientState* state, UMockdevIoctlClient* client);
    int discardUrb(ClientState* state, UMockdevIoctlClient* client);
    void reap(ClientState* state, UMockdevIoctlClient* client, bool wait);
    void completeReap(ClientState* state, UMockdevIoctlClient* client);
    int syncControl(ClientState* state, UMockdevIoctlClient* client);
    int driverIoctl(ClientState* state, UMockdevIoctlClient* client,
                    std::unique_lock<std::mutex>& lock);
    int getDriver(UMockdevIoctlClient* client);
    int controlTransfer(ClientState* state, const UsbSetup& setup, uint8_t* data, int* status);
    void updateReadiness();
    static gboolean serveWaitingReaps(gpointer self);

    mutable std::mutex mutex_;
    ControlPipe pipe_;
    const uint8_t devnum_;
    const KernelDriverHooks hooks_;
    bool unplugged_ = false;
    int fifo_fd_ = -1;
    bool fifo_ready_ = false;
    GMainContext* worker_ = nullptr;
    std::set<ClientState*> clients_;
    QList<UsbfsControlRecord> record_;
};

} // namespace kalo::pc
