/*
 * Wraps one PkgDownloader thread: start() gives it a query and a directory, its notifyInfo reports
 * are relayed as report(), and stop(), which the destructor also calls, requests an interruption
 * and waits a bounded time.
 */
#include "flows/PackageDownload.h"

#include "flows/FlowsLog.h"

#include <QDebug>

namespace kalo::pc {

PackageDownload::PackageDownload(QObject* parent)
    : QObject(parent)
{
    connect(&downloader_, &PkgDownloader::notifyInfo, this, &PackageDownload::report);
}

PackageDownload::~PackageDownload()
{
    stop();
}

bool PackageDownload::start(const QJsonObject& query, const QString& dir)
{
    if (downloader_.isRunning()) {
        qCWarning(lcFlows) << "Downloader busy, download not started";
        return false;
    }
    dir_ = dir;
    // The thread is idle at this point, so its fields are written without a lock; they have to be
    // set before it starts.
    downloader_.query_info_ = query;
    downloader_.pkg_dir_ = dir;
    downloader_.start();
    return true;
}

void PackageDownload::stop()
{
    if (!downloader_.isRunning()) {
        return;
    }
    downloader_.requestInterruption();
    if (!downloader_.wait(kStopMs)) {
        qCWarning(lcFlows) << "Downloader still running";
    }
}

QString PackageDownload::packagePath()
{
    return dir_ + downloader_.getPkgName();
}

} // namespace kalo::pc
