#include "uvc/V4l2Nodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace kalo::pc {

namespace {

// Attribute files hold one short line; anything longer is not what the kernel writes.
constexpr qint64 kMaxAttributeBytes = 64;

QString canonicalPath(const QString& path)
{
    // realpath() itself rather than Qt's: emulated sysfs trees rewrite exactly this call.
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

std::optional<uint> readNumber(const QString& path, int base, uint max)
{
    bool ok = false;
    const uint value = V4l2Nodes::readBounded(path, kMaxAttributeBytes).trimmed().toUInt(&ok, base);
    if (!ok || value > max) {
        return std::nullopt;
    }
    return value;
}

int nodeNumber(const QString& name)
{
    return QStringView(name).mid(5).toInt();
}

} // namespace

V4l2Nodes::V4l2Nodes(QString sysfs_root)
    : root_(std::move(sysfs_root))
{
}

QString V4l2Nodes::classDir() const
{
    return root_ + QStringLiteral("/class/video4linux");
}

bool V4l2Nodes::hasVideoClass() const
{
    return QFileInfo(classDir()).isDir();
}

QByteArray V4l2Nodes::readBounded(const QString& path, qint64 max)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // sysfs reports a size of one page whatever the content, so read until the end or the bound.
    QByteArray bytes;
    while (bytes.size() < max) {
        const QByteArray chunk = file.read(max - bytes.size());
        if (chunk.isEmpty()) {
            break;
        }
        bytes += chunk;
    }
    return bytes;
}

std::optional<V4l2Nodes::Node> V4l2Nodes::readNode(const QString& name) const
{
    const QString node_dir = classDir() + QLatin1Char('/') + name;
    // The metadata node beside a capture node answers no controls.
    if (readNumber(node_dir + QStringLiteral("/index"), 10, 255) != 0u) {
        return std::nullopt;
    }
    const QString interface_dir = canonicalPath(node_dir + QStringLiteral("/device"));
    const QString devices_root = canonicalPath(root_) + QStringLiteral("/devices/");
    if (interface_dir.isEmpty() || !interface_dir.startsWith(devices_root)) {
        return std::nullopt;
    }
    // A USB interface directory is "<device>:<configuration>.<interface>" inside its device's
    // directory "<bus>-<port>[.<port>...]"; anything else is not a USB camera.
    const int slash = interface_dir.lastIndexOf(QLatin1Char('/'));
    const QString usb_dir = interface_dir.left(slash);
    const QString usb_name = usb_dir.mid(usb_dir.lastIndexOf(QLatin1Char('/')) + 1);
    static const QRegularExpression device_name(QStringLiteral("^[0-9]+-[0-9]+(\\.[0-9]+)*$"));
    static const QRegularExpression interface_name(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    const QString interface_base = interface_dir.mid(slash + 1);
    if (!device_name.match(usb_name).hasMatch() || !interface_base.startsWith(usb_name)
        || !interface_name.match(interface_base.mid(usb_name.size())).hasMatch()) {
        return std::nullopt;
    }
    bool port_ok = false;
    const int port_at
        = std::max(usb_name.lastIndexOf(QLatin1Char('.')), usb_name.lastIndexOf(QLatin1Char('-')));
    const uint port = usb_name.mid(port_at + 1).toUInt(&port_ok);
    const QString attr = usb_dir + QLatin1Char('/');
    const auto bus = readNumber(attr + QStringLiteral("busnum"), 10, 255);
    const auto address = readNumber(attr + QStringLiteral("devnum"), 10, 255);
    const auto vid = readNumber(attr + QStringLiteral("idVendor"), 16, 0xFFFF);
    const auto pid = readNumber(attr + QStringLiteral("idProduct"), 16, 0xFFFF);
    const auto dev_class = readNumber(attr + QStringLiteral("bDeviceClass"), 16, 255);
    const auto dev_subclass = readNumber(attr + QStringLiteral("bDeviceSubClass"), 16, 255);
    if (!port_ok || port > 255 || !bus || !address || *address == 0 || !vid || !pid || !dev_class
        || !dev_subclass) {
        return std::nullopt;
    }
    Node node;
    node.name = name;
    node.usb_dir = usb_dir;
    node.id = QUsbDevice::Id(static_cast<quint16>(*pid), static_cast<quint16>(*vid),
                             static_cast<quint8>(*bus), static_cast<quint8>(port),
                             static_cast<quint8>(*dev_class), static_cast<quint8>(*dev_subclass),
                             static_cast<quint8>(*address));
    return node;
}

QList<V4l2Nodes::Node> V4l2Nodes::listNodes() const
{
    static const QRegularExpression node_name(QStringLiteral("^video[0-9]{1,6}$"));
    QStringList names;
    const QStringList entries
        = QDir(classDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (node_name.match(entry).hasMatch()) {
            names.append(entry);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return nodeNumber(a) < nodeNumber(b); });
    QList<Node> nodes;
    for (const QString& name : names) {
        auto node = readNode(name);
        const bool known = node && std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node& n) {
                               return n.id == node->id;
                           });
        if (node && !known) {
            nodes.append(*node);
        }
    }
    return nodes;
}

std::optional<V4l2Nodes::Node> V4l2Nodes::findNode(const QUsbDevice::Id& id) const
{
    const QList<Node> nodes = listNodes();
    for (const Node& node : nodes) {
        if (node.id == id) {
            return node;
        }
    }
    return std::nullopt;
}

} // namespace kalo::pc
