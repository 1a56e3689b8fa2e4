#pragma once

#include "EmulatedUvcDriver.h"
#include "IoctlBridge.h"

#include <atomic>
#include <memory>

namespace kalo::pc {

// One video node of a bound camera: the capture node (index 0) answers capabilities, the
// extension unit and the standard controls; the metadata node (index 1) only its
// capabilities. Once the node is gone every ioctl on a file still open fails with ENODEV.
class V4l2Node : public IoctlResponder
{
public:
    V4l2Node(std::shared_ptr<EmulatedUvcDriver> driver, int index);

    void markGone() { gone_ = true; }
    void handleIoctl(UMockdevIoctlClient* client) override;

private:
    int queryCapabilities(UMockdevIoctlClient* client);
    int extensionUnitQuery(UMockdevIoctlClient* client);
    int control(UMockdevIoctlClient* client, unsigned long request);
    int extendedQuery(UMockdevIoctlClient* client);
    int extendedControls(UMockdevIoctlClient* client, unsigned long request);

    const std::shared_ptr<EmulatedUvcDriver> driver_;
    const int index_;
    std::atomic<bool> gone_{false};
};

} // namespace kalo::pc
