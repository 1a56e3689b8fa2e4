#pragma once

#include "UmockdevApi.h"

#include <memory>

namespace kalo::pc {

// What answers the ioctls on one emulated device node. handleIoctl runs on the testbed's
// worker thread and must end every request with umockdev_ioctl_client_complete(), now or
// later (then holding its own reference on the client).
class IoctlResponder
{
public:
    virtual ~IoctlResponder() = default;
    virtual void handleIoctl(UMockdevIoctlClient* client) = 0;
};

// A UMockdevIoctlBase that hands every ioctl to a responder. The handler object shares the
// responder, and umockdev's clients keep the handler alive, so a file still open on a node
// that was removed keeps reaching its responder (which then answers as for a gone device).
class IoctlBridge
{
public:
    // A new reference, for umockdev_testbed_attach_ioctl().
    static UMockdevIoctlBase* create(std::shared_ptr<IoctlResponder> responder);
};

} // namespace kalo::pc
