#pragma once

#include "usb/QUsbDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kalo::pc {

// The Video4Linux capture nodes of USB cameras, found through sysfs. Every path is built from
// a directory listing and checked names, and every file is read with a size bound, since what
// sysfs holds comes from the devices.
class V4l2Nodes
{
public:
    struct Node
    {
        QString name;    // "video0"
        QString usb_dir; // sysfs directory of the USB device the node belongs to
        QUsbDevice::Id id;
    };

    explicit V4l2Nodes(QString sysfs_root = QStringLiteral("/sys"));

    // False when no video driver has registered the class, i.e. uvcvideo is not loaded.
    bool hasVideoClass() const;
    // One node per camera, the lowest-numbered capture node when a device has several.
    QList<Node> listNodes() const;
    std::optional<Node> findNode(const QUsbDevice::Id& id) const;

    // At most max bytes of a file; empty when it cannot be read.
    static QByteArray readBounded(const QString& path, qint64 max);

private:
    std::optional<Node> readNode(const QString& name) const;
    QString classDir() const;

    QString root_;
};

} // namespace kalo::pc
