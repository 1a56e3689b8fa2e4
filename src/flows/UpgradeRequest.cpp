/*
 * Runs the caller's Ask through CameraCall and reports its end as answered(), while the service's
 * progress reports travel over a separate connection that does not depend on a request being under
 * way.
 */
#include "flows/UpgradeRequest.h"

#include "flows/FlowsLog.h"
#include "uvc/UvcDevice.h"

#include <QDebug>

namespace kalo::pc {

UpgradeRequest::UpgradeRequest(QObject* parent)
    : QObject(parent)
{
    // The service runs in its own thread; its reports arrive here queued.
    connect(&GlobalParams::get(), &GlobalParams::devUpgradeProgress, this,
            &UpgradeRequest::progress);
}

bool UpgradeRequest::start(UvcDevice* dev, CameraWorker* worker, Ask ask)
{
    if (!dev || !worker) {
        qCCritical(lcFlows) << "No device is selected";
        return false;
    }
    // An Ask result of 0 means accepted; other values, like a camera that leaves, give
    // answered(false).
    return call_.start(
        worker, std::move(ask), [this](int ret) { emit answered(ret == 0); },
        [this] {
            qCWarning(lcFlows) << "Camera left before it answered the upgrade request";
            emit answered(false);
        });
}

} // namespace kalo::pc
