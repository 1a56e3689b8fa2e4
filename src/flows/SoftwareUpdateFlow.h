#pragma once

#include "download/PkgDownloader.h"
#include "flows/PackageDownload.h"
#include "platform/DetachedLaunch.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace kalo::pc {

class DiskImageOpener;

// This application's own update: the cloud asked for the latest image of this build, in a
// thread of its own since no camera is involved; a newer one downloaded into a directory of
// this user's own and handed to the platform's tool, after which the application ends,
// unless the tool turned the image down.
class SoftwareUpdateFlow : public QObject
{
    Q_OBJECT
public:
    // Longer than the query's own bounds; a stop ends its wait at once.
    static constexpr int kCheckStopMs = PkgDownloader::kDefaultResponseTimeOutMs + 2000;

    explicit SoftwareUpdateFlow(QObject* parent = nullptr);
    // Stops a check still running, waiting at most kCheckStopMs, and the download.
    ~SoftwareUpdateFlow() override;

    // False, with nothing asked, while a check is still running.
    bool check();
    bool isChecking() const;

    // False, with nothing started, when the image directory cannot be made private.
    bool startDownload();
    // Where the image goes: "software" in the application's data directory, owner-only,
    // with a trailing slash; empty when it cannot be made so. Not the shared temporary
    // directory, where anyone may have put a link under the image's name first.
    static QString imageDir();
    void stopDownload() { download_.stop(); }
    bool isDownloading() const { return download_.isRunning(); }
    // The downloaded image to the platform's tool; answered by handedOver(), after the
    // caller has returned, within the opener's watch.
    void handOver(const DiskImageOpener& opener);
    bool isHandingOver() const { return launch_.isWatching(); }

signals:
    // latest is empty when the cloud did not answer; question is what the user is asked
    // when it is newer than this build.
    void checked(bool newer, const QString& latest, const QString& question);
    void downloadReport(kalo::pc::PkgDownloader::InfoType type, int value, const QString& info);
    // opened: the tool took the image; image_path is where the downloaded image is.
    void handedOver(bool opened, const QString& image_path);

private:
    void onChecked(const QString& latest);
    void stopCheck();

    std::unique_ptr<QThread> check_thread_;
    PackageDownload download_;
    DetachedLaunch launch_;
};

} // namespace kalo::pc
