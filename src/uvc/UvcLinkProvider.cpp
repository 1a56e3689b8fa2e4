/*
 * Offers camera links that run over libuvc. One context is created on the first request and then
 * shared with each link made here. A link is handed out, still unopened by this code, only when
 * its own device list contains the camera, and the reason string is filled on refusal and success
 * alike.
 */
#include "uvc/UvcLinkProvider.h"

#include "uvc/UvcCameraLink.h"
#include "uvc/UvcLog.h"

#include <QDebug>

#include <libuvc/libuvc.h>

namespace kalo::pc {

QString UvcLinkProvider::name() const
{
    return QStringLiteral("libuvc");
}

std::shared_ptr<uvc_context> UvcLinkProvider::context()
{
    if (ctx_) {
        return ctx_;
    }
    UvcCameraLink::stopIfUsbForbidden();
    uvc_context* ctx = nullptr;
    // A failure is not remembered: ctx_ stays empty, so the next request tries again.
    if (const uvc_error_t res = uvc_init(&ctx, nullptr); res != UVC_SUCCESS) {
        qCCritical(lcUvc) << "uvc_init fail:" << uvc_strerror(res) << res;
        return nullptr;
    }
    // uvc_exit runs once, when the last owner lets go.
    ctx_ = std::shared_ptr<uvc_context>(ctx, [](uvc_context* done) { uvc_exit(done); });
    return ctx_;
}

std::unique_ptr<CameraLink> UvcLinkProvider::linkFor(const QUsbDevice::Id& id, QString& reason)
{
    auto ctx = context();
    if (!ctx) {
        reason = QStringLiteral("libuvc could not be initialised");
        return nullptr;
    }
    auto link = std::make_unique<UvcCameraLink>(std::move(ctx));
    QList<QUsbDevice::Id> ids;
    if (const int res = link->deviceList(ids); res != 0) {
        reason = QStringLiteral("libuvc cannot list cameras: %1").arg(link->errorText(res));
        return nullptr;
    }
    if (!ids.contains(id)) {
        reason = QStringLiteral("libuvc does not list this camera");
        return nullptr;
    }
    reason = QStringLiteral("the kernel driver is detached while the application holds the camera");
    return link;
}

} // namespace kalo::pc
