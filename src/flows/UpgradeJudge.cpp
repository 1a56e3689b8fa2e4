/*
 * Settles the result of one upgrade attempt at a time. begin() opens the attempt and starts the
 * silence timer; judge() receives the reports and, on a success, starts a read-back whose answer
 * arrives in onDecided(). A failure report, a time-out, the read-back or abandon() leads to
 * finish(), which writes the history record and clears uuid_. An empty uuid_ means that no attempt
 * is open.
 */
#include "flows/UpgradeJudge.h"

#include "flows/FlowsLog.h"
#include "flows/UpgradeReadback.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

namespace kalo::pc {

namespace {

const QString kSuccessful = QStringLiteral("Successful");
const QString kFailed = QStringLiteral("Failed");

} // namespace

UpgradeJudge::UpgradeJudge(QObject* parent)
    : QObject(parent)
{
    silence_timer_.setSingleShot(true);
    connect(&silence_timer_, &QTimer::timeout, this, [this] {
        // Copied because finish() closes the attempt before progress() goes out, and a slot on
        // that signal may call begin(), which replaces record_.
        const QString hex = record_.uuid;
        qCWarning(lcFlows).noquote() << "No outcome from device" << hex.right(16);
        finish(kFailed, notBackText());
        emit progress(GlobalParams::UgFailed, hex, notBackText());
    });
}

void UpgradeJudge::setRegistry(UvcDevices* registry)
{
    delete readback_;
    readback_ = nullptr;
    if (registry == nullptr)
        return;
    readback_ = new UpgradeReadback(registry, this);
    connect(readback_, &UpgradeReadback::decided, this,
            [this](const QByteArray& uuid, UpgradeReadback::Outcome outcome,
                   const QString& reported,
                   const QString&) { onDecided(uuid, outcome, reported); });
}

void UpgradeJudge::begin(const UvcDevice& dev, const QString& to_version)
{
    if (readback_ != nullptr && !uuid_.isEmpty())
        readback_->forget(uuid_);
    uuid_ = dev.dev_uuid_;
    record_ = UpgradeHistory::Record();
    record_.time = QDateTime::currentDateTime();
    record_.serial = dev.dev_sn_;
    record_.uuid = QString::fromLatin1(uuid_.toHex().toUpper());
    // Read before the upgrade, while the camera still runs its old version.
    record_.from_version = dev.dev_version_;
    record_.to_version = to_version;
    success_msg_.clear();
    started_.start();
    silence_timer_.start(timeout_ms_);
}

void UpgradeJudge::judge(GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg)
{
    // Reports that arrive after the attempt has ended also take this path, because finish() has
    // cleared uuid_ by then.
    if (uuid_.isEmpty() || uuid.compare(record_.uuid, Qt::CaseInsensitive) != 0) {
        emit progress(type, uuid, msg);
        return;
    }
    if (type == GlobalParams::UgFailed) {
        emit progress(type, uuid, msg);
        finish(kFailed, msg);
        return;
    }
    // Progress does not restart silence_timer_, which counts from begin(): with the default of
    // 180000 ms, an attempt without an outcome after three minutes fails even if it was still
    // reporting.
    if (type != GlobalParams::UgSuccess) {
        emit progress(type, uuid, msg);
        return;
    }
    if (readback_ == nullptr) {
        qCWarning(lcFlows) << "No registry to read the version back from, success passed on";
        emit progress(type, uuid, msg);
        finish(kSuccessful, QString());
        return;
    }
    // A camera may repeat its success report; the wait it started goes on.
    if (readback_->isWatching(uuid_))
        return;
    // From here the read-back's own time-out bounds the wait, with a full timeout_ms_ of its own;
    // a silence timer left running could fail the attempt while the camera restarts.
    silence_timer_.stop();
    success_msg_ = msg;
    readback_->watch(uuid_, record_.to_version, timeout_ms_);
    emit readingBack(uuid);
}

QString UpgradeJudge::notBackText()
{
    return QCoreApplication::translate(
        "UpgradeProgress",
        "No response from device for a long time, please restart device and try again!");
}

void UpgradeJudge::onDecided(const QByteArray& uuid, int outcome, const QString& reported)
{
    if (uuid != uuid_)
        return;
    // In each case below the attempt is closed before progress() is emitted, so a slot may begin
    // the next one at once. Whatever the signal needs is copied first, as begin() resets record_
    // and success_msg_.
    const QString hex = record_.uuid;
    switch (outcome) {
    case UpgradeReadback::Confirmed: {
        const QString msg = success_msg_;
        finish(kSuccessful, QString());
        emit progress(GlobalParams::UgSuccess, hex, msg);
        break;
    }
    case UpgradeReadback::OtherVersion: {
        const QString text = UpgradeReadback::otherVersionText(reported, record_.to_version);
        finish(kFailed, text);
        emit progress(GlobalParams::UgFailed, hex, text);
        break;
    }
    default:
        finish(kFailed, notBackText());
        emit progress(GlobalParams::UgFailed, hex, notBackText());
        break;
    }
}

void UpgradeJudge::abandon(const QString& reason)
{
    // Without an open attempt nothing is written, so an attempt never gets a second line from
    // here. No progress() is emitted either.
    if (!uuid_.isEmpty())
        finish(QStringLiteral("Error"), reason);
}

void UpgradeJudge::finish(const QString& result, const QString& failure)
{
    record_.result = result;
    record_.failure = failure;
    // Whole seconds, rounded down: 95900 ms is recorded as 95.
    record_.seconds = started_.elapsed() / 1000;
    silence_timer_.stop();
    history_.append(record_);
    if (readback_ != nullptr)
        readback_->forget(uuid_);
    // Cleared last, because forget() above still needs the id.
    uuid_.clear();
}

} // namespace kalo::pc
