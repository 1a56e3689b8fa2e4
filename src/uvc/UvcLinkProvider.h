#pragma once

#include "uvc/CameraLinkProvider.h"

struct uvc_context;

namespace kalo::pc {

// Offers libuvc links, for systems without Video4Linux or when that link is refused. The
// libuvc context is shared by every link handed out and lives until the last of them is gone.
class UvcLinkProvider : public CameraLinkProvider
{
public:
    UvcLinkProvider() = default;

    QString name() const override;
    std::unique_ptr<CameraLink> linkFor(const QUsbDevice::Id& id, QString& reason) override;

private:
    // Made on first use, so a provider that is never asked never touches the USB stack.
    std::shared_ptr<uvc_context> context();

    std::shared_ptr<uvc_context> ctx_;
};

} // namespace kalo::pc
