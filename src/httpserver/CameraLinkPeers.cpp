/*
 * Decides from a peer's address alone whether it may be served, refusing whatever no rule accepts.
 */
#include "CameraLinkPeers.h"

#include <QStringList>

namespace kalo::pc {

namespace {

const QString kFixedSegment = QStringLiteral("192.168.88.");

} // namespace

bool CameraLinkPeers::isAllowed(const QHostAddress& peer, const QString& ip_prefix, int seg_start,
                                int seg_end)
{
    if (peer.isLoopback())
        return true;
    // A listener on "any address" may see IPv4 peers in their IPv6-mapped form.
    bool is_v4 = false;
    const quint32 v4 = peer.toIPv4Address(&is_v4);
    if (!is_v4)
        return false;
    const QHostAddress plain(v4);
    if (plain.isLoopback())
        return true;
    const QString text = plain.toString();
    if (text.startsWith(kFixedSegment))
        return true;
    if (ip_prefix.isEmpty() || !text.startsWith(ip_prefix))
        return false;
    const QStringList rest = text.mid(ip_prefix.size()).split('.');
    if (rest.size() != 2)
        return false;
    bool ok = false;
    const int segment = rest.front().toInt(&ok);
    return ok && segment >= seg_start && segment <= seg_end;
}

} // namespace kalo::pc
