/*
 * Fetches a camera's log archive, moving through Switching, Returning and Fetching and back to
 * Idle. A camera already in network mode goes straight to Fetching. Otherwise the flow asks it to
 * switch, then waits under a deadline until offerCamera() brings the camera at the remembered
 * address. Both jobs use the same call_, one after the other, and the camera that served the
 * archive is remembered past the end for reboot().
 */
#include "flows/LogExportFlow.h"

#include "flows/FlowsLog.h"
#include "uvc/CameraWorker.h"
#include "uvc/NetModeClaims.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QDebug>

namespace kalo::pc {

namespace {

QString text(const char* source)
{
    // The page's texts, translated where its translations are filed.
    return QCoreApplication::translate("ForMoreUi", source);
}

} // namespace

LogExportFlow::LogExportFlow(QObject* parent)
    : QObject(parent)
{
    return_deadline_.setSingleShot(true);
    connect(&return_deadline_, &QTimer::timeout, this, [this] {
        if (state_ == State::Returning) {
            qCWarning(lcFlows) << "Device not back in net mode after" << net_mode_wait_ms_ << "ms";
            // No longer waited for: arriving later, it is a camera left in network mode.
            NetModeClaims::get().release(uuid_);
            finish(QString());
        }
    });
}

bool LogExportFlow::start(UvcDevice* dev, CameraWorker* worker)
{
    if (!dev || !worker || isRunning()) {
        return false;
    }
    // Forgets the camera of the export before, so a reboot() after a failed switch cannot reach
    // it.
    net_dev_.clear();
    net_worker_.clear();
    if (dev->dev_mode_ == UvcDevice::NET_MODE) {
        fetchFrom(dev, worker);
        return true;
    }
    // Copied now, because this camera object may be gone by the time they are compared or
    // released.
    ip_ = dev->dev_ip_;
    uuid_ = dev->dev_uuid_;
    state_ = State::Switching;
    // The job runs on the worker's thread, so it gets its own copy and does not touch the flow's
    // member.
    const QString ip = ip_;
    call_.start(
        worker, [ip](UvcDevice& camera) { return camera.reqDevChangeIpAddr(ip); },
        [this](int ret) { onSwitchAnswered(ret); },
        // The camera leaves the bus as soon as it has taken the request, which may stop its
        // worker before the answer is delivered: gone is as good as switching.
        [this] { onSwitchAnswered(0); });
    return true;
}

void LogExportFlow::onSwitchAnswered(int ret)
{
    if (ret != 0) {
        state_ = State::Idle;
        qCCritical(lcFlows) << "Require device switch to net mode failed!";
        emit refused();
        return;
    }
    state_ = State::Returning;
    // The wait counts from the camera's answer or departure, not from start(), so a slow answer
    // does not use it up.
    return_deadline_.start(net_mode_wait_ms_);
    emit waiting(
        text(QT_TRANSLATE_NOOP("ForMoreUi", "Extracting Log")),
        text(QT_TRANSLATE_NOOP("ForMoreUi", "Please waiting and keep the device connected!")));
}

void LogExportFlow::offerCamera(UvcDevice* dev, CameraWorker* worker)
{
    // Cameras may be offered at any time; one still in UVC mode, at another address or outside the
    // wait is ignored and the deadline keeps running.
    if (state_ != State::Returning || !dev || !worker || dev->dev_mode_ != UvcDevice::NET_MODE
        || dev->dev_ip_ != ip_) {
        return;
    }
    return_deadline_.stop();
    fetchFrom(dev, worker);
}

void LogExportFlow::fetchFrom(UvcDevice* dev, CameraWorker* worker)
{
    state_ = State::Fetching;
    net_dev_ = dev;
    net_worker_ = worker;
    // An empty path stands for failure throughout: a non-zero return and a worker that ends early
    // both reach finish() that way.
    call_.start(
        worker,
        [](UvcDevice& camera) {
            QString path;
            return camera.getDevLogFile(&path) == 0 ? path : QString();
        },
        [this](const QString& path) { finish(path); }, [this] { finish(QString()); });
}

void LogExportFlow::finish(const QString& archive_path)
{
    // Idle before the signal, so a slot on ended() can already start the next export. net_dev_ and
    // net_worker_ stay set for reboot().
    state_ = State::Idle;
    const bool saved = !archive_path.isEmpty();
    emit ended(
        saved,
        saved ? text(QT_TRANSLATE_NOOP("ForMoreUi",
                                       "Extract log file successfully and device will reboot now!"))
              : text(QT_TRANSLATE_NOOP("ForMoreUi", "Extract log failed, please try again later!")),
        archive_path);
}

void LogExportFlow::reboot()
{
    // Both pointers turn null when their object is deleted, so a camera unplugged meanwhile is
    // skipped. They are cleared after use, which makes a second call do nothing.
    if (!net_dev_ || !net_worker_) {
        return;
    }
    net_worker_->post([](UvcDevice& camera) { camera.reqDevReboot(); });
    net_dev_.clear();
    net_worker_.clear();
}

void LogExportFlow::cancel()
{
    // Only these two states still await the camera's return in network mode; the state has to be
    // read before it is reset below.
    if (state_ == State::Switching || state_ == State::Returning)
        NetModeClaims::get().release(uuid_);
    state_ = State::Idle;
    return_deadline_.stop();
    call_.cancel();
    net_dev_.clear();
    net_worker_.clear();
}

} // namespace kalo::pc
