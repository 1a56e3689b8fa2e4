/*
 * Keeps one Pending entry for each watched camera, keyed by its unique id. An entry ends in
 * decide(), reached either from its single-shot timer or from a registry announcement in
 * onDevChanged(), or it is dropped silently by forget(). decide() removes the entry before it
 * emits decided(), so whichever event comes first settles the wait and a later one finds nothing.
 */
#include "flows/UpgradeReadback.h"

#include "comm/Util.h"
#include "flows/FlowsLog.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace kalo::pc {

UpgradeReadback::UpgradeReadback(UvcDevices* registry, QObject* parent)
    : QObject(parent)
    , registry_(registry)
{
    if (registry_ != nullptr)
        connect(registry_, &UvcDevices::devChanged, this, &UpgradeReadback::onDevChanged);
}

UpgradeReadback::~UpgradeReadback()
{
    for (const Pending& pending : qAsConst(pending_))
        delete pending.timer;
}

void UpgradeReadback::watch(const QByteArray& uuid, const QString& expected, int timeout_ms)
{
    // Without this, insert() would replace the old entry but leave its timer running, and that
    // timer would end the new wait too early.
    forget(uuid);
    Pending pending;
    pending.expected = expected;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    connect(pending.timer, &QTimer::timeout, this,
            [this, uuid] { decide(uuid, NotBack, QString()); });
    pending.timer->start(timeout_ms);
    pending_.insert(uuid, pending);
    qCInfo(lcFlows).noquote() << "Waiting for device" << uuid.toHex().toUpper().right(16)
                              << "to come back with version" << expected;
}

void UpgradeReadback::forget(const QByteArray& uuid)
{
    const auto it = pending_.find(uuid);
    if (it == pending_.end())
        return;
    // Deleting at once is possible because a timer that fires goes through decide(), which takes
    // its entry out first; the timer found here is never the one now calling.
    delete it->timer;
    pending_.erase(it);
}

bool UpgradeReadback::sameVersion(const QString& reported, const QString& expected)
{
    // An unknown version confirms nothing; without this test two empty strings would count as
    // equal.
    if (reported.isEmpty() || expected.isEmpty())
        return false;
    return reported == expected || Util::verStrToUint(reported) == Util::verStrToUint(expected);
}

QString UpgradeReadback::otherVersionText(const QString& reported, const QString& expected)
{
    // Both values go into one arg() call, so a "%2" inside the first is not itself replaced.
    return QCoreApplication::translate("UpgradeProgress",
                                       "The device restarted with version %1 instead of %2.")
        .arg(reported, expected);
}

// The registry announces a camera by its serial number, and a camera in either personality
// under the same one: only its UVC return, with the unique id it upgraded under, counts.
void UpgradeReadback::onDevChanged(const QByteArray& sn, bool flag)
{
    if (!flag || pending_.isEmpty() || registry_ == nullptr)
        return;
    for (const UvcDevice* dev : registry_->cameras()) {
        if (dev->dev_sn_.toLatin1() != sn || dev->dev_mode_ != UvcDevice::UVC_MODE)
            continue;
        if (!pending_.contains(dev->dev_uuid_))
            continue;
        const QString expected = pending_.value(dev->dev_uuid_).expected;
        decide(dev->dev_uuid_, sameVersion(dev->dev_version_, expected) ? Confirmed : OtherVersion,
               dev->dev_version_);
        // One announcement settles at most one wait. Returning also keeps the loop from going on
        // after slots of decided() have run, which may have changed pending_.
        return;
    }
}

void UpgradeReadback::decide(const QByteArray& uuid, Outcome outcome, const QString& reported)
{
    const auto it = pending_.find(uuid);
    if (it == pending_.end())
        return;
    // Copied because erase() destroys the entry, while the log and the signal still need the text.
    const QString expected = it->expected;
    // The timer may be the one calling; it goes once it has returned.
    it->timer->deleteLater();
    pending_.erase(it);
    // The log names a camera by the last 16 hexadecimal digits, which are the last 8 bytes of its
    // id.
    const QString key = QString::fromLatin1(uuid.toHex().toUpper().right(16));
    switch (outcome) {
    case Confirmed:
        qCInfo(lcFlows).noquote() << "Device" << key << "runs version" << reported;
        break;
    case OtherVersion:
        qCWarning(lcFlows).noquote()
            << "Device" << key << "came back with version" << reported << "instead of" << expected;
        break;
    case NotBack:
        qCWarning(lcFlows).noquote() << "Device" << key << "did not come back after its upgrade";
        break;
    }
    // Emitted last, with the entry gone, so a slot may watch or forget the same camera again.
    emit decided(uuid, outcome, reported, expected);
}

} // namespace kalo::pc
