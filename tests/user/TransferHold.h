#pragma once

#include "uvc/ForwardingLink.h"
#include "uvc/ProtocolMsg.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

// One call on a camera link, as a hold sees it: for frame-channel writes also the command
// the frame carries.
struct LinkCall
{
    enum Kind { XuSet, XuGet, ZoomGet, ZoomSet, PowerLineGet, PowerLineSet };

    Kind kind = XuSet;
    uint8_t selector = 0;
    kalo::pc::CameraLink::Request request = kalo::pc::CameraLink::SET_CUR;
    int cmd_set = -1;
    int cmd_id = -1;

    bool isFrame(int set, int id) const { return cmd_set == set && cmd_id == id; }
};

// Once armed, stops the link calls the test picks, on whichever thread makes them, until the
// test lets them go. A held call waits at most kHoldMs: code that waits for the call on the
// very thread that should let it go then carries on late instead of hanging, and ranOut()
// tells so.
class TransferHold
{
public:
    static constexpr int kHoldMs = 10000;

    explicit TransferHold(std::function<bool(const LinkCall&)> pick)
        : pick_(std::move(pick))
    {
    }

    void arm()
    {
        QMutexLocker lock(&mutex_);
        armed_ = true;
    }

    void pass(const LinkCall& call)
    {
        QMutexLocker lock(&mutex_);
        if (!armed_ || released_ || !pick_(call)) {
            return;
        }
        ++held_;
        const QDeadlineTimer deadline(kHoldMs);
        while (!released_) {
            if (!cond_.wait(&mutex_, deadline)) {
                ran_out_ = true;
                return;
            }
        }
    }

    // Lets every held call go; later calls pass untouched.
    void release()
    {
        QMutexLocker lock(&mutex_);
        released_ = true;
        cond_.wakeAll();
    }
    int held() const
    {
        QMutexLocker lock(&mutex_);
        return held_;
    }
    bool released() const
    {
        QMutexLocker lock(&mutex_);
        return released_;
    }
    bool ranOut() const
    {
        QMutexLocker lock(&mutex_);
        return ran_out_;
    }

private:
    const std::function<bool(const LinkCall&)> pick_;
    mutable QMutex mutex_;
    QWaitCondition cond_;
    int held_ = 0;
    bool armed_ = false;
    bool released_ = false;
    bool ran_out_ = false;
};

// A camera link that passes every call through, each after the hold has let it pass.
class HoldingLink : public ForwardingLink
{
public:
    HoldingLink(std::unique_ptr<kalo::pc::CameraLink> inner, std::shared_ptr<TransferHold> hold)
        : ForwardingLink(std::move(inner))
        , hold_(std::move(hold))
    {
    }

    int xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len) override
    {
        LinkCall call;
        call.kind = LinkCall::XuSet;
        call.selector = selector;
        decodeFrame(call, data, len);
        hold_->pass(call);
        return ForwardingLink::xuSetCur(unit, selector, data, len);
    }
    int xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, Request req) override
    {
        hold_->pass(call(LinkCall::XuGet, req, selector));
        return ForwardingLink::xuGet(unit, selector, data, len, req);
    }
    int zoomAbsoluteGet(uint16_t& value, Request req) override
    {
        hold_->pass(call(LinkCall::ZoomGet, req));
        return ForwardingLink::zoomAbsoluteGet(value, req);
    }
    int zoomAbsoluteSet(uint16_t value) override
    {
        hold_->pass(call(LinkCall::ZoomSet, SET_CUR));
        return ForwardingLink::zoomAbsoluteSet(value);
    }
    int powerLineFrequencyGet(uint8_t& value) override
    {
        hold_->pass(call(LinkCall::PowerLineGet, GET_CUR));
        return ForwardingLink::powerLineFrequencyGet(value);
    }
    int powerLineFrequencySet(uint8_t value) override
    {
        hold_->pass(call(LinkCall::PowerLineSet, SET_CUR));
        return ForwardingLink::powerLineFrequencySet(value);
    }

private:
    static LinkCall call(LinkCall::Kind kind, Request req, uint8_t selector = 0)
    {
        LinkCall made;
        made.kind = kind;
        made.request = req;
        made.selector = selector;
        return made;
    }
    // A frame that fails the check, or a write on another selector, names no command.
    static void decodeFrame(LinkCall& call, const uint8_t* data, int len)
    {
        using kalo::pc::ProtocolMsg;
        ProtocolMsg::FrmPacket frame{};
        if (call.selector != 2 || data == nullptr || len < ProtocolMsg::kHeaderLen
            || len > int(sizeof(frame))) {
            return;
        }
        std::memcpy(&frame, data, static_cast<size_t>(len));
        ProtocolMsg codec;
        if (codec.frmCheckAndParseForRecv(reinterpret_cast<unsigned char*>(&frame), len) == 0) {
            call.cmd_set = frame.cmd_set;
            call.cmd_id = frame.cmd_id;
        }
    }

    const std::shared_ptr<TransferHold> hold_;
};
