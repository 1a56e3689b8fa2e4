#pragma once

#include "uvc/CameraLink.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <cstdint>
#include <map>

namespace kalo::pc {

// The camera's USB side through the kernel's uvcvideo driver and the camera's Video4Linux
// capture node. The driver keeps the camera, so video applications go on streaming while the
// extension unit and the standard controls are used; nothing is detached and nothing streams
// here. The driver checks every extension-unit query against the control's GET_LEN length,
// so frames go down padded to that length and answers are read at it.
class V4l2CameraLink : public CameraLink
{
public:
    // Codes beyond the shared contract; the contract's are those of libusb.
    static constexpr int kNotSupported = -12;
    // No extension-unit control of a real camera comes near this; a larger GET_LEN answer is
    // refused instead of sizing a buffer by it.
    static constexpr int kMaxControlLength = 4096;

    // The roots are those of the running system; tests point them at a tree of their own.
    explicit V4l2CameraLink(QString sysfs_root = QStringLiteral("/sys"),
                            QString dev_root = QStringLiteral("/dev"));
    ~V4l2CameraLink() override;

    V4l2CameraLink(const V4l2CameraLink&) = delete;
    V4l2CameraLink& operator=(const V4l2CameraLink&) = delete;

    int deviceList(QList<QUsbDevice::Id>& ids) override;
    int open(const QUsbDevice::Id& id) override;
    bool isOpen() const override;
    void close() override;
    QString errorText(int code) const override;

    int extensionUnitId() override;
    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) override;
    int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req) override;

    int zoomAbsoluteGet(uint16_t& value, Request req) override;
    int zoomAbsoluteSet(uint16_t value) override;
    int powerLineFrequencyGet(uint8_t& value) override;
    int powerLineFrequencySet(uint8_t value) override;

    // "/dev/video0" while open, empty otherwise.
    QString nodePath() const;
    // Asks GET_INFO and GET_LEN of a selector of the extension unit, which is what the driver
    // itself does before it lets any query through. Returns the GET_INFO bits (bit 0 GET,
    // bit 1 SET supported) or a negative code.
    int probeExtensionUnit(uint8_t selector);

    // The contract's code for an errno of the device node.
    static int codeFromErrno(int err);
    static QString describeCode(int code);

private:
    // All with lock_ held for reading.
    int ioctlRetrying(unsigned long request, void* arg) const;
    int query(uint8_t unit, uint8_t selector, uint8_t request, uint16_t size, uint8_t* data) const;
    int controlLength(uint8_t unit, uint8_t selector);
    int getControl(uint32_t id, int32_t& value) const;
    int setControl(uint32_t id, int32_t value) const;
    int controlRange(uint32_t id, int32_t& minimum, int32_t& maximum) const;

    const QString sysfs_root_;
    const QString dev_root_;
    // Transfers hold it for reading, close() for writing, so the descriptor is never closed
    // (and its number handed out again) under a transfer. Qt's lock lets a waiting writer go
    // before new readers, so two busy transfer threads cannot hold close() off; each ioctl
    // is bounded by the driver's own control time-out.
    mutable QReadWriteLock lock_;
    int fd_ = -1;
    QString node_path_;
    int extension_unit_ = -1;
    QMutex lengths_mutex_;
    std::map<uint16_t, int> lengths_;
};

} // namespace kalo::pc
