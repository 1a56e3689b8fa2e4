#include "uvc/NetModeClaims.h"

#include <QMutexLocker>

#include <iterator>

namespace kalo::pc {

NetModeClaims& NetModeClaims::get()
{
    static NetModeClaims claims;
    return claims;
}

void NetModeClaims::claim(const QByteArray& uuid, int hold_ms)
{
    if (uuid.isEmpty()) {
        return;
    }
    QMutexLocker locker(&mutex_);
    // Lapsed claims go here, so the table holds at most the cameras switched in the last
    // kHoldMs, whoever arrives.
    for (auto it = claims_.begin(); it != claims_.end();) {
        it = it.value().hasExpired() ? claims_.erase(it) : std::next(it);
    }
    claims_.insert(uuid, QDeadlineTimer(hold_ms));
}

void NetModeClaims::release(const QByteArray& uuid)
{
    QMutexLocker locker(&mutex_);
    claims_.remove(uuid);
}

bool NetModeClaims::take(const QByteArray& uuid)
{
    QMutexLocker locker(&mutex_);
    const auto it = claims_.find(uuid);
    if (it == claims_.end()) {
        return false;
    }
    const bool live = !it.value().hasExpired();
    claims_.erase(it);
    return live;
}

} // namespace kalo::pc
