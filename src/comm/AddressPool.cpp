#include "comm/AddressPool.h"

#include "comm/CommLog.h"
#include "comm/Util.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace kalo::pc {

namespace {

const QString kFallbackPcIp = QStringLiteral("192.168.88.20");
const QString kFallbackDevIp = QStringLiteral("192.168.88.10");
constexpr int kAgeStepMs = 500;
constexpr int kForgetAfterMs = 180000;

} // namespace

AddressPool::AddressPool(LocalIpProvider local_ips)
    : local_ips_(std::move(local_ips))
{
}

void AddressPool::build(const QString& prefix, int seg_start, int seg_end, int size)
{
    const QList<QString> segs = Util::getLocalIpSegs(local_ips_());
    QMutexLocker locker(&mutex_);
    prefix_ = prefix;
    entries_.clear();
    // Both ends are clamped to one octet at load time, so the walk ends after at most
    // 256 segments even when every one of them already exists on this machine; an end
    // below the start yields the start segment alone.
    int count = 0;
    int seg = seg_start;
    while (count < size) {
        const QString candidate = prefix + QString::number(seg);
        IpAddrItem item;
        item.ip = candidate + QStringLiteral(".10");
        if (segs.contains(candidate)) {
            item.existed = true;
            entries_.append(item);
            qCDebug(lcComm) << "Add existed ip:" << candidate;
        } else {
            entries_.append(item);
            ++count;
        }
        if (seg >= seg_end)
            break;
        ++seg;
    }
}

QString AddressPool::apply(const QByteArray& uuid, bool used)
{
    QMutexLocker locker(&mutex_);
    return applyLocked(uuid, used);
}

QString AddressPool::applyLocked(const QByteArray& uuid, bool used)
{
    for (IpAddrItem& item : entries_) {
        if (item.uuid == uuid) {
            item.used = used;
            item.idle_ms = 0;
            return item.ip;
        }
    }
    const auto bind = [&](IpAddrItem& item) {
        item.used = used;
        item.uuid = uuid;
        item.idle_ms = 0;
        return item.ip;
    };
    // A claimed address is still free in the pool, but another camera sits on it.
    for (IpAddrItem& item : entries_) {
        if (!item.used && item.uuid.isEmpty() && !claimed_.contains(item.ip))
            return bind(item);
    }
    for (IpAddrItem& item : entries_) {
        if (!item.used && !claimed_.contains(item.ip))
            return bind(item);
    }
    return QString();
}

void AddressPool::release(const QString& ip)
{
    QMutexLocker locker(&mutex_);
    for (IpAddrItem& item : entries_) {
        if (item.ip == ip) {
            item.used = false;
            item.idle_ms = 0;
            return;
        }
    }
}

void AddressPool::drop(const QString& ip)
{
    QMutexLocker locker(&mutex_);
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_.at(i).ip == ip && entries_.at(i).existed) {
            entries_.removeAt(i);
            qCDebug(lcComm) << "Delete ip:" << ip;
            return;
        }
    }
}

void AddressPool::age()
{
    QMutexLocker locker(&mutex_);
    for (IpAddrItem& item : entries_) {
        if (item.used || item.uuid.isEmpty())
            continue;
        const int before = item.idle_ms;
        item.idle_ms += kAgeStepMs;
        if (before >= kForgetAfterMs - kAgeStepMs) {
            item.idle_ms = 0;
            item.uuid.clear();
        }
    }
}

IpAddrItem AddressPool::justAdded() const
{
    QMutexLocker locker(&mutex_);
    return justAddedLocked();
}

IpAddrItem AddressPool::justAddedLocked() const
{
    const QList<QString> ips = local_ips_();
    for (const QString& ip : ips) {
        if (!ip.startsWith(prefix_) || !ip.endsWith(QStringLiteral(".20")))
            continue;
        const QString candidate = ip.left(ip.lastIndexOf('.')) + QStringLiteral(".10");
        if (claimed_.contains(candidate))
            continue;
        for (const IpAddrItem& item : qAsConst(entries_)) {
            if (!item.used && item.ip == candidate)
                return item;
        }
    }
    IpAddrItem none;
    if (ips.contains(kFallbackPcIp) && !claimed_.contains(kFallbackDevIp))
        none.ip = kFallbackDevIp;
    return none;
}

// Cameras that come up together each see every new link; looking and claiming under one
// lock hold is what gives each of them its own.
IpAddrItem AddressPool::claimJustAdded()
{
    QMutexLocker locker(&mutex_);
    const IpAddrItem item = justAddedLocked();
    if (!item.ip.isEmpty())
        claimed_.append(item.ip);
    return item;
}

// A camera the pool already knows goes back to its own address. A new one keeps the free
// address it sits on: the first free one in the pool may be where another camera, whose
// claim has not come yet, has just come up.
QString AddressPool::applyForClaimed(const QString& claimed_ip, const QByteArray& uuid)
{
    QMutexLocker locker(&mutex_);
    claimed_.removeOne(claimed_ip);
    const bool known = std::any_of(entries_.begin(), entries_.end(),
                                   [&uuid](const IpAddrItem& item) { return item.uuid == uuid; });
    if (!known) {
        for (IpAddrItem& item : entries_) {
            if (item.ip == claimed_ip && !item.used && item.uuid.isEmpty()) {
                item.used = true;
                item.uuid = uuid;
                item.idle_ms = 0;
                return item.ip;
            }
        }
    }
    return applyLocked(uuid, true);
}

void AddressPool::releaseClaim(const QString& ip)
{
    QMutexLocker locker(&mutex_);
    claimed_.removeOne(ip);
}

QList<IpAddrItem> AddressPool::justRemoved() const
{
    const QList<QString> ips = local_ips_();
    QMutexLocker locker(&mutex_);
    QList<IpAddrItem> removed;
    for (const IpAddrItem& item : qAsConst(entries_)) {
        if (!item.used)
            continue;
        const QString pc_side = item.ip.left(item.ip.lastIndexOf('.')) + QStringLiteral(".20");
        if (!ips.contains(pc_side))
            removed.append(item);
    }
    return removed;
}

QList<IpAddrItem> AddressPool::entries() const
{
    QMutexLocker locker(&mutex_);
    return entries_;
}

void AddressPool::setEntries(const QList<IpAddrItem>& entries)
{
    QMutexLocker locker(&mutex_);
    entries_ = entries;
}

} // namespace kalo::pc
