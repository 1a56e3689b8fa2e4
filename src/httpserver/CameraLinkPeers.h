#pragma once

#include <QHostAddress>
#include <QString>

namespace kalo::pc {

// Who may talk to the PC-side service: cameras on their USB network link, whose segments
// come from the IP pool (`host_ip_prefix` followed by a segment number from
// `host_ip_seg_start` to `host_ip_seg_end`) or the fixed 192.168.88 segment, and this
// machine itself. Anyone else on the network gets no firmware and cannot post progress
// reports in a camera's name.
class CameraLinkPeers
{
public:
    static bool isAllowed(const QHostAddress& peer, const QString& ip_prefix, int seg_start,
                          int seg_end);
};

} // namespace kalo::pc
