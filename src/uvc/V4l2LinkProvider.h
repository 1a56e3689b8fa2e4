#pragma once

#include "uvc/CameraLinkProvider.h"

namespace kalo::pc {

// Offers a Video4Linux link for a camera whose capture node answers the extension unit
// through the kernel driver. The camera is probed before the link is offered, because whether
// a camera takes the driver's padded frames can only be learnt by asking it.
class V4l2LinkProvider : public CameraLinkProvider
{
public:
    explicit V4l2LinkProvider(QString sysfs_root = QStringLiteral("/sys"),
                              QString dev_root = QStringLiteral("/dev"));

    QString name() const override;
    std::unique_ptr<CameraLink> linkFor(const QUsbDevice::Id& id, QString& reason) override;

private:
    const QString sysfs_root_;
    const QString dev_root_;
};

} // namespace kalo::pc
