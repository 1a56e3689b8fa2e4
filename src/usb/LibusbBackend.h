#pragma once

#include "usb/UsbBackend.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kalo::pc {

// The real bus. libusb's events are handled on a thread of this backend, with waits of at
// most 250 ms so that stopping never waits long. Where libusb offers hot-plug callbacks they
// report the changes; elsewhere the device list is compared every 250 ms.
class LibusbBackend : public UsbBackend
{
public:
    enum class Watch {
        Automatic, // hot-plug callbacks when libusb supports them, else list comparison
        Polling,   // list comparison even where callbacks exist
    };

    explicit LibusbBackend(Watch watch = Watch::Automatic);
    ~LibusbBackend() override;

    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    QString name() const override;
    bool start(Handler handler, QUsbDevice::IdList* present) override;
    void stop() override;

    // Whether the running watch uses hot-plug callbacks (false before start).
    bool usesHotplug() const { return hotplug_; }

private:
    static constexpr int kWaitMs = 250;

    static int LIBUSB_CALL onHotplug(libusb_context* ctx, libusb_device* device,
                                     libusb_hotplug_event event, void* user);
    static bool readId(libusb_device* device, QUsbDevice::Id* id);
    QUsbDevice::IdList listDevices();
    void runHotplug();
    void runPolling(QUsbDevice::IdList last);

    Watch watch_;
    libusb_context* ctx_ = nullptr;
    libusb_hotplug_callback_handle callback_handle_ = 0;
    bool hotplug_ = false;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

} // namespace kalo::pc
