#pragma once

#include "uvc/CameraLink.h"
#include "uvc/UvcDevice.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <memory>

// Holds the first frame each of several cameras writes until all of them have written one,
// or until it is opened, at most kHoldMs. Each camera object writes its first frame from its
// initialisation, so met() says that every initialisation was under way while the others
// were too: initialised one after another, the first would wait here alone until the bound.
class FrameGate
{
public:
    static constexpr int kHoldMs = 10000;

    explicit FrameGate(int parties)
        : parties_(parties)
    {
    }

    void arrive()
    {
        QMutexLocker lock(&mutex_);
        ++arrivals_;
        cond_.wakeAll();
        const QDeadlineTimer deadline(kHoldMs);
        while (!open_ && arrivals_ < parties_) {
            if (!cond_.wait(&mutex_, deadline)) {
                return;
            }
        }
    }
    void open()
    {
        QMutexLocker lock(&mutex_);
        open_ = true;
        cond_.wakeAll();
    }
    int arrivals() const
    {
        QMutexLocker lock(&mutex_);
        return arrivals_;
    }
    bool met() const
    {
        QMutexLocker lock(&mutex_);
        return !open_ && arrivals_ >= parties_;
    }

private:
    const int parties_;
    mutable QMutex mutex_;
    QWaitCondition cond_;
    int arrivals_ = 0;
    bool open_ = false;
};

// A camera link that passes everything through and stops at the gate with its first frame.
class GatedLink : public kalo::pc::CameraLink
{
public:
    GatedLink(std::unique_ptr<kalo::pc::CameraLink> inner, std::shared_ptr<FrameGate> gate)
        : inner_(std::move(inner))
        , gate_(std::move(gate))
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
        if (selector == kalo::pc::UvcDevice::kFrameSelector && !passed_.exchange(true)) {
            gate_->arrive();
        }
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
    const std::unique_ptr<kalo::pc::CameraLink> inner_;
    const std::shared_ptr<FrameGate> gate_;
    std::atomic<bool> passed_{false};
};
