#pragma once

#include "ForwardingLink.h"
#include "uvc/UvcDevice.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <utility>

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
class GatedLink : public ForwardingLink
{
public:
    GatedLink(std::unique_ptr<kalo::pc::CameraLink> inner, std::shared_ptr<FrameGate> gate)
        : ForwardingLink(std::move(inner))
        , gate_(std::move(gate))
    {
    }

    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) override
    {
        if (selector == kalo::pc::UvcDevice::kFrameSelector && !passed_.exchange(true)) {
            gate_->arrive();
        }
        return ForwardingLink::xuSetCur(unit, selector, data, len);
    }

private:
    const std::shared_ptr<FrameGate> gate_;
    std::atomic<bool> passed_{false};
};
