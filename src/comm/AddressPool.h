#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace kalo::pc {

// An address handed to a camera in network mode; the camera answers at ".10" of a segment
// whose ".20" is this machine's side of the USB network link.
struct IpAddrItem
{
    QString ip;
    bool used = false;
    QByteArray uuid;
    int idle_ms = 0;
    bool existed = false;
};

// The addresses cameras in network mode are given, one segment each, and the claims of
// cameras coming up on them. Initialisations on several camera workers, the station and the
// serial thread all ask it at once; it has a lock of its own, so that none of them waits for
// whoever holds the global parameters.
class AddressPool
{
public:
    // This machine's IPv4 addresses as text, asked instead of the network stack so that the
    // pool can run on a controlled address list.
    using LocalIpProvider = std::function<QList<QString>()>;

    explicit AddressPool(LocalIpProvider local_ips);

    // size free segments from prefix + seg_start on, skipping (but listing) segments this
    // machine already has; at most up to seg_end.
    void build(const QString& prefix, int seg_start, int seg_end, int size);

    QString apply(const QByteArray& uuid, bool used);
    void release(const QString& ip);
    // Drops an address that existed on this machine before the pool was built.
    void drop(const QString& ip);
    // Called every 500 ms: an address left free for three minutes forgets its camera.
    void age();
    // The address of a camera whose network link came up and that no initialisation has
    // claimed; empty when there is none.
    IpAddrItem justAdded() const;
    // The same, claimed at once for the caller: no other caller gets it from either
    // function, nor from apply() for another camera, until the claim ends through
    // applyForClaimed() or releaseClaim().
    IpAddrItem claimJustAdded();
    // Ends the claim and applies for the camera's address as apply(uuid, true) does, in one
    // step, so that the claimed address may be the one it gets. An empty claimed_ip applies
    // without a claim.
    QString applyForClaimed(const QString& claimed_ip, const QByteArray& uuid);
    void releaseClaim(const QString& ip);
    // Used addresses whose link has gone from this machine.
    QList<IpAddrItem> justRemoved() const;

    QList<IpAddrItem> entries() const;
    void setEntries(const QList<IpAddrItem>& entries);

private:
    QString applyLocked(const QByteArray& uuid, bool used);
    IpAddrItem justAddedLocked() const;

    mutable QMutex mutex_;
    // All under mutex_.
    QList<IpAddrItem> entries_;
    QStringList claimed_;
    QString prefix_;
    const LocalIpProvider local_ips_;
};

} // namespace kalo::pc
