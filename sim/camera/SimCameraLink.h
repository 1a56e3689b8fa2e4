#pragma once

#include "sim/camera/SimCamera.h"
#include "uvc/CameraLink.h"

#include <atomic>
#include <memory>

namespace kalo::pc {

// The camera link onto a simulated camera. The camera is shared: the test (or the simulated
// bus) keeps it to inject faults and read what it received, the camera object owns the link.
class SimCameraLink : public CameraLink
{
public:
    explicit SimCameraLink(std::shared_ptr<SimCamera> camera);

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

private:
    const std::shared_ptr<SimCamera> camera_;
    std::atomic<bool> open_{false};
};

} // namespace kalo::pc
