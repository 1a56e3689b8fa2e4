#include "factory/DownloadFileDlg.h"

#include "comm/Util.h"

#include "factory/FactoryLog.h"
#include "ui_DownloadFileDlg.h"

#include <QDebug>

using kalo::pc::PkgDownloader;
using kalo::pc::Util;

namespace {

constexpr int kMegabyte = 1048576;
// Below this the byte count since the last speed update is too small to give a speed.
constexpr qint64 kSpeedIntervalMs = 100;
// Lets the user see the bar at its end before the final text replaces the size line.
constexpr int kFinishedPauseMs = 500;

// The downloader's error texts, so that they reach the translation in this dialog's
// context; anything else is shown as it comes.
const char* const kDownloaderErrors[] = {
    QT_TRANSLATE_NOOP("DownloadFileDlg", "Failed to get package info"),
    QT_TRANSLATE_NOOP("DownloadFileDlg", "Failed to open pkg file"),
    QT_TRANSLATE_NOOP("DownloadFileDlg", "Download error and failed to get package"),
    QT_TRANSLATE_NOOP("DownloadFileDlg", "Firmware verify failed"),
    QT_TRANSLATE_NOOP("DownloadFileDlg", "Generate ugsys failed"),
};

QString errorText(const QString& info)
{
    for (const char* known : kDownloaderErrors) {
        if (info == QLatin1String(known))
            return DownloadFileDlg::tr(known);
    }
    return info;
}

} // namespace

DownloadFileDlg::DownloadFileDlg(QWidget* parent)
    : DownloadFileDlg(kDefaultTimeoutMs, parent)
{
}

DownloadFileDlg::DownloadFileDlg(int timeout_ms, QWidget* parent)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::DownloadFileDlg>())
    , timeout_ms_(timeout_ms)
{
    ui_->setupUi(this);
    setFixedSize(600, 160);
    timeout_timer_.setSingleShot(true);
    connect(&timeout_timer_, &QTimer::timeout, this, &DownloadFileDlg::onTimeout);
}

DownloadFileDlg::~DownloadFileDlg()
{
    qCDebug(lcFactory) << "***[" << Q_FUNC_INFO << "]***";
}

int DownloadFileDlg::exec()
{
    // Armed before the blocking call, since QDialog::exec() returns only when the dialog closes.
    timeout_timer_.start(timeout_ms_);
    const int result = QDialog::exec();
    // Armed for this run only; left running it would mark the next one failed.
    timeout_timer_.stop();
    return result;
}

void DownloadFileDlg::onDownloadProgressUpdate(PkgDownloader::InfoType type, int value,
                                               const QString& info)
{
    switch (type) {
    case PkgDownloader::PKG_INFO:
        ui_->pbFuncBtn->setText(tr("Cancel"));
        ui_->pbFuncBtn->setEnabled(true);
        ui_->lbDownloadFile->setVisible(true);
        ui_->lbDownloadInfo->setVisible(true);
        ui_->pbDownloadProgress->setVisible(true);
        pkg_name_ = info;
        total_size_ = value;
        recv_size_ = 0;
        last_recv_size_ = 0;
        elapsed_timer_.start();
        ui_->lbDownloadFile->setText(pkg_name_);
        ui_->pbDownloadProgress->setValue(0);
        ui_->lbDownloadInfo->setText(tr("0MB/s - 0MB, total %1MB").arg(total_size_ / kMegabyte));
        emit downloadingChanged(true);
        break;
    case PkgDownloader::PKG_PROGRESS: {
        recv_size_ += value;
        // A cloud that announces no size gives no percentage rather than a division by zero.
        const int percent
            = total_size_ > 0 ? static_cast<int>(qint64(recv_size_) * 100 / total_size_) : 0;
        ui_->pbDownloadProgress->setValue(percent);
        const qint64 elapsed = elapsed_timer_.elapsed();
        if (elapsed <= kSpeedIntervalMs)
            break;
        speed_ = static_cast<float>(recv_size_ - last_recv_size_) / static_cast<float>(elapsed)
                 / 1024.0f;
        last_recv_size_ = recv_size_;
        elapsed_timer_.restart();
        ui_->lbDownloadInfo->setText(tr("%1MB/s - %2MB, total %3MB")
                                         .arg(QString::number(speed_, 'f', 2))
                                         .arg(recv_size_ / kMegabyte)
                                         .arg(total_size_ / kMegabyte));
        break;
    }
    case PkgDownloader::PKG_ERROR:
        showError(info);
        break;
    case PkgDownloader::PKG_UP_TO_DATE:
    case PkgDownloader::PKG_DOWNLOADED:
        ui_->pbDownloadProgress->setValue(100);
        ui_->lbDownloadInfo->setText(tr("0MB/s - %1MB, total %2MB")
                                         .arg(total_size_ / kMegabyte)
                                         .arg(total_size_ / kMegabyte));
        Util::delayMs(kFinishedPauseMs, 100);
        // Shown by what happened: the downloader's own words are for the log.
        ui_->lbDownloadInfo->setText(type == PkgDownloader::PKG_UP_TO_DATE
                                         ? tr("Local package is up to date")
                                         : tr("Download successfully"));
        ui_->pbFuncBtn->setText(tr("Quit"));
        emit localFirmwareChanged();
        break;
    }
}

void DownloadFileDlg::on_pbFuncBtn_clicked()
{
    reject();
}

void DownloadFileDlg::reject()
{
    emit downloadingChanged(false);
    QDialog::reject();
}

void DownloadFileDlg::onTimeout()
{
    showError(tr("Download timeout, please try again later!"));
}

void DownloadFileDlg::showError(const QString& info)
{
    ui_->lbDownloadInfo->setText(tr("Download error: %1").arg(errorText(info)));
}
