/*
 * Gives tests a place to observe or alter single camera calls without writing a whole link.
 * Arguments and return codes pass through unchanged. An override in a derived class reaches the
 * wrapped link by calling this class's version, since inner_ is private; if it leaves that out,
 * the call ends there.
 */
#pragma once

#include "uvc/CameraLink.h"

#include <memory>
#include <utility>

// A camera link that hands every call to the link it wraps; a test's link derives from it
// and steps in only on the calls it watches.
class ForwardingLink : public kalo::pc::CameraLink
{
public:
    // Takes over the wrapped link, which must not be null: every method dereferences it unchecked.
    explicit ForwardingLink(std::unique_ptr<kalo::pc::CameraLink> inner)
        : inner_(std::move(inner))
    {
    }

    int deviceList(QList<QUsbDevice::Id>& ids) override { return inner_->deviceList(ids); }
    int open(const QUsbDevice::Id& id) override { return inner_->open(id); }
    bool isOpen() const override { return inner_->isOpen(); }
    void close() override { inner_->close(); }
    QString errorText(int code) const override { return inner_->errorText(code); }
    int extensionUnitId() override { return inner_->extensionUnitId(); }
    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) override
    {
        return inner_->xuSetCur(unit, selector, data, len);
    }
    int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req) override
    {
        return inner_->xuGet(unit, selector, data, len, req);
    }
    int zoomAbsoluteGet(uint16_t& value, Request req) override
    {
        return inner_->zoomAbsoluteGet(value, req);
    }
    int zoomAbsoluteSet(uint16_t value) override { return inner_->zoomAbsoluteSet(value); }
    int powerLineFrequencyGet(uint8_t& value) override
    {
        return inner_->powerLineFrequencyGet(value);
    }
    int powerLineFrequencySet(uint8_t value) override
    {
        return inner_->powerLineFrequencySet(value);
    }

private:
    // Sole owner, fixed for the object's lifetime, so the wrapped link is destroyed together with
    // this one.
    const std::unique_ptr<kalo::pc::CameraLink> inner_;
};
