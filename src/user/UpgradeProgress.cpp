#include "user/UpgradeProgress.h"

#include "user/UserLog.h"

#include <QByteArray>
#include <QDebug>

using kalo::pc::GlobalParams;

UpgradeProgress::UpgradeProgress(int timeout_ms, QWidget* parent)
    : MsgProgressUi(parent)
    , timeout_ms_(timeout_ms)
{
    timeout_timer_.setSingleShot(true);
    timeout_timer_.setTimerType(timeout_ms_ >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
    connect(&timeout_timer_, &QTimer::timeout, this, &UpgradeProgress::onTimeout);
    onUpgradeProgressUpdate(GlobalParams::UgStart, QString(),
                            tr("Start to upgrade. Please do not disconnect!"));
}

UpgradeProgress::~UpgradeProgress()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void UpgradeProgress::setDevUuid(const QByteArray& uuid)
{
    dev_uuid_ = QString::fromLatin1(uuid.toHex().toUpper());
}

bool UpgradeProgress::isOwnDevice(const QString& uuid) const
{
    return dev_uuid_.isEmpty() || uuid.compare(dev_uuid_, Qt::CaseInsensitive) == 0;
}

// The timer belongs to this run only: left armed, it would report a time-out into whatever
// the dialog is doing by the time it fires.
int UpgradeProgress::exec()
{
    timeout_timer_.start(timeout_ms_);
    const int result = MsgProgressUi::exec();
    timeout_timer_.stop();
    return result;
}

void UpgradeProgress::onUpgradeProgressUpdate(GlobalParams::UgProgressEnum type, QString uuid,
                                              QString msg)
{
    qCDebug(lcUser) << "type =" << int(type) << "uuid =" << uuid << "msg =" << msg;
    if (!isOwnDevice(uuid)) {
        qCDebug(lcUser) << "Report of another device ignored, expected uuid =" << dev_uuid_;
        return;
    }
    if (isFailureShown()) {
        qCDebug(lcUser) << "Report after the failure ignored";
        return;
    }
    const QString text
        = GlobalParams::get().ug_info_type != 0
              ? msg
              : tr("Warning: Do not disconnect the device during upgrade, otherwise the device "
                   "will crash!");
    switch (type) {
    case GlobalParams::UgStart:
        fake_progress_ = 0;
        onProgressUpdate(0, text);
        break;
    case GlobalParams::UgProgress:
        fake_progress_ = fake_progress_ <= 88 ? fake_progress_ + 8 : 96;
        onProgressUpdate(fake_progress_, text);
        break;
    case GlobalParams::UgError:
        onProgressUpdate(-1, text);
        break;
    case GlobalParams::UgSuccess:
        timeout_timer_.stop();
        onProgressUpdate(100, text);
        break;
    case GlobalParams::UgFailed:
        // The camera's own words, whatever the setting: they are all the user has to go on.
        fail(msg.isEmpty() ? tr("The device did not report a reason.") : msg);
        break;
    default:
        qCWarning(lcUser) << "Unknown upgrade report type =" << int(type);
        break;
    }
}

void UpgradeProgress::onReadingBack(const QString& uuid)
{
    if (isOwnDevice(uuid) && !isFailureShown())
        timeout_timer_.stop();
}

void UpgradeProgress::fail(const QString& info)
{
    timeout_timer_.stop();
    MsgProgressUi::showFailure(tr("Upgrade Failed"), info);
}

void UpgradeProgress::onTimeout()
{
    fail(tr("No response from device for a long time, please restart device and try "
            "again!"));
}
