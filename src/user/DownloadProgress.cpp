#include "user/DownloadProgress.h"

#include "user/UserLog.h"

#include <QDebug>

#include <algorithm>

using kalo::pc::PkgDownloader;

namespace {

const int kBytesPerMb = 1048576;

// The downloader's error texts, so that they reach the translation in this dialog's
// context; anything else is shown as it comes.
const char* const kDownloaderErrors[] = {
    QT_TRANSLATE_NOOP("DownloadProgress", "Failed to get package info"),
    QT_TRANSLATE_NOOP("DownloadProgress", "Failed to open pkg file"),
    QT_TRANSLATE_NOOP("DownloadProgress", "Download error and failed to get package"),
    QT_TRANSLATE_NOOP("DownloadProgress", "Firmware verify failed"),
    QT_TRANSLATE_NOOP("DownloadProgress", "Generate ugsys failed"),
};

} // namespace

QString DownloadProgress::errorText(const QString& info)
{
    for (const char* known : kDownloaderErrors) {
        if (info == QLatin1String(known))
            return tr(known);
    }
    return info;
}

DownloadProgress::DownloadProgress(QWidget* parent)
    : DownloadProgress(180000, parent)
{
}

DownloadProgress::DownloadProgress(int timeout_ms, QWidget* parent)
    : MsgProgressUi(parent)
    , timeout_ms_(timeout_ms)
{
    setTitle(tr("Downloading Firmware"));
    timeout_timer_.setSingleShot(true);
    timeout_timer_.setTimerType(timeout_ms_ >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
    connect(&timeout_timer_, &QTimer::timeout, this, &DownloadProgress::onTimeout);
    stopwatch_.start();
}

DownloadProgress::~DownloadProgress()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void DownloadProgress::reset()
{
    error_ = false;
    pkg_name_.clear();
    total_bytes_ = 0;
    done_bytes_ = 0;
    last_bytes_ = 0;
    speed_ = 0.0f;
    stopwatch_.restart();
    onProgressUpdate(0, QString());
}

// The dialog outlives its runs, so the time-out belongs to one run: left armed, it would
// fail whatever run is open when it fires.
int DownloadProgress::exec()
{
    timeout_timer_.start(timeout_ms_);
    const int result = MsgProgressUi::exec();
    timeout_timer_.stop();
    return result;
}

// Package names run to some fifty characters without a blank, wider than the info line; an
// invisible break opportunity after each underscore lets the label wrap the name instead of
// cutting it off.
void DownloadProgress::showSize(int percentage, const QString& size_line)
{
    QString name = pkg_name_;
    name.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    onProgressUpdate(percentage, name + QLatin1Char('\n') + size_line);
}

void DownloadProgress::onDownloadProgressUpdate(PkgDownloader::InfoType type, int value,
                                                QString info)
{
    switch (type) {
    case PkgDownloader::PKG_INFO:
        pkg_name_ = info;
        total_bytes_ = value;
        done_bytes_ = 0;
        last_bytes_ = 0;
        speed_ = 0.0f;
        stopwatch_.restart();
        showSize(0, tr("0MB/s - 0MB, total %1MB").arg(total_bytes_ / kBytesPerMb));
        break;
    case PkgDownloader::PKG_PROGRESS: {
        done_bytes_ += value;
        const qint64 elapsed_ms = stopwatch_.elapsed();
        if (elapsed_ms < 101)
            break;
        speed_ = static_cast<float>(double(done_bytes_ - last_bytes_) * 1000.0 / double(elapsed_ms)
                                    / kBytesPerMb);
        last_bytes_ = done_bytes_;
        stopwatch_.restart();
        // All bytes in is not the end: the downloader still checks the package (and derives
        // the per-device one from firmware), and only its final report may complete the run.
        const int percentage
            = total_bytes_ > 0
                  ? std::min(99, static_cast<int>(double(done_bytes_) / total_bytes_ * 100))
                  : 0;
        showSize(percentage, tr("%1MB/s - %2MB, total %3MB")
                                 .arg(double(speed_), 0, 'f', 2)
                                 .arg(done_bytes_ / kBytesPerMb)
                                 .arg(total_bytes_ / kBytesPerMb));
        break;
    }
    case PkgDownloader::PKG_ERROR:
        timeout_timer_.stop();
        onProgressUpdate(-2, tr("Download error: %1").arg(errorText(info)));
        break;
    case PkgDownloader::PKG_UP_TO_DATE:
    case PkgDownloader::PKG_DOWNLOADED:
        timeout_timer_.stop();
        showSize(100, tr("0MB/s - %1MB, total %2MB")
                          .arg(total_bytes_ / kBytesPerMb)
                          .arg(total_bytes_ / kBytesPerMb));
        break;
    default:
        qCWarning(lcUser) << "Unknown download report type =" << int(type);
        break;
    }
}

void DownloadProgress::onTimeout()
{
    onProgressUpdate(-2, tr("Download timeout, please try again later!"));
}
