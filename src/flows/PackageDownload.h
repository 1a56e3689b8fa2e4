#pragma once

#include "download/PkgDownloader.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace kalo::pc {

// One cloud download at a time in the downloader's own thread: the latest package of the
// product a query names, into a directory. Its reports come here on the GUI thread and are
// passed on as they come; the dialog that shows them decides when the run is over.
class PackageDownload : public QObject
{
    Q_OBJECT
public:
    // A download that is told to stop ends within PkgDownloader::kStopPollMs, whatever the
    // cloud sends; the rest of the bound is for a package check under way.
    static constexpr int kStopMs = PkgDownloader::kDefaultResponseTimeOutMs + 2000;

    explicit PackageDownload(QObject* parent = nullptr);
    ~PackageDownload() override;

    // False, and nothing started, while a download is still running.
    bool start(const QJsonObject& query, const QString& dir);
    // Ended by request rather than terminated: a thread killed at an arbitrary point may
    // hold the logger's or the allocator's lock, and the downloader cleans up its partial
    // file itself. Waits at most kStopMs.
    void stop();
    bool isRunning() const { return downloader_.isRunning(); }

    // Where the package of the last run went and where the cloud said it came from.
    QString packagePath();
    QString packageUrl() const { return downloader_.getPkgUrl(); }

signals:
    void report(kalo::pc::PkgDownloader::InfoType type, int value, const QString& info);

private:
    PkgDownloader downloader_;
    QString dir_;
};

} // namespace kalo::pc
