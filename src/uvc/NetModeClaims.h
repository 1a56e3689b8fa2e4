#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>

namespace kalo::pc {

// The cameras this process has sent from UVC into their network personality, by unique id.
// A flow that switches a camera (an upgrade, a log export) waits for it to come back as
// the network device; the registry asks here whether a camera arriving in network mode is
// one of those, and treats any other as left behind by a run that ended midway. A claim
// covers one arrival and lapses after kHoldMs, longer than a camera takes to switch and be
// initialised, so a camera that never came back does not stay claimed. The switch requests
// are made on the cameras' workers and the arrivals handled on the GUI thread, hence the
// lock.
class NetModeClaims
{
public:
    static constexpr int kHoldMs = 60000;

    static NetModeClaims& get();

    // Made before the switch request goes out: the camera may be back before the request's
    // sender hears that it was taken.
    void claim(const QByteArray& uuid, int hold_ms = kHoldMs);
    void release(const QByteArray& uuid);
    // True, and the claim used up, when the camera was sent into network mode and its claim
    // has not lapsed.
    bool take(const QByteArray& uuid);

private:
    NetModeClaims() = default;

    QMutex mutex_;
    QHash<QByteArray, QDeadlineTimer> claims_;
};

} // namespace kalo::pc
