#include "uvc/V4l2LinkProvider.h"

#include "uvc/V4l2CameraLink.h"
#include "uvc/V4l2Nodes.h"

namespace kalo::pc {

namespace {

// The frame channel: the one selector every command goes through, so the one to probe.
constexpr uint8_t kFrameSelector = 2;
constexpr int kInfoSetSupported = 0x02;

} // namespace

V4l2LinkProvider::V4l2LinkProvider(QString sysfs_root, QString dev_root)
    : sysfs_root_(std::move(sysfs_root))
    , dev_root_(std::move(dev_root))
{
}

QString V4l2LinkProvider::name() const
{
    return QStringLiteral("Video4Linux");
}

std::unique_ptr<CameraLink> V4l2LinkProvider::linkFor(const QUsbDevice::Id& id, QString& reason)
{
    const V4l2Nodes nodes(sysfs_root_);
    if (!nodes.hasVideoClass()) {
        reason = QStringLiteral("uvcvideo not loaded");
        return nullptr;
    }
    const auto node = nodes.findNode(id);
    if (!node) {
        reason = QStringLiteral("no video node");
        return nullptr;
    }
    auto link = std::make_unique<V4l2CameraLink>(sysfs_root_, dev_root_);
    if (const int res = link->open(id); res != 0) {
        reason = QStringLiteral("%1/%2 cannot be opened: %3")
                     .arg(dev_root_, node->name, link->errorText(res));
        return nullptr;
    }
    const QString path = link->nodePath();
    if (link->extensionUnitId() < 0) {
        reason = QStringLiteral("%1 has no extension unit in its descriptors").arg(path);
        link->close();
        return nullptr;
    }
    const int info = link->probeExtensionUnit(kFrameSelector);
    link->close();
    if (info < 0) {
        reason = QStringLiteral("the driver refused the extension unit: %1")
                     .arg(link->errorText(info));
        return nullptr;
    }
    // The driver lets SET_CUR through only when the camera announced it in GET_INFO; without
    // it no frame could ever be sent.
    if ((info & kInfoSetSupported) == 0) {
        reason = QStringLiteral("the driver refused the extension unit: the frame channel "
                                "cannot be written");
        return nullptr;
    }
    reason = QStringLiteral("%1, the kernel driver keeps the video").arg(path);
    return link;
}

} // namespace kalo::pc
