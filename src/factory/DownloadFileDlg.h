#pragma once

#include "download/PkgDownloader.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <memory>

namespace Ui {
class DownloadFileDlg;
}

// The upgrade station's view of a cloud download: package name, speed, received and total
// size. The downloader reports byte counts since its previous report, so the dialog adds
// them up. While a package is coming in the station must not start cameras on the old one;
// the dialog tells it so through downloadingChanged().
class DownloadFileDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 120000;

    explicit DownloadFileDlg(QWidget* parent = nullptr);
    DownloadFileDlg(int timeout_ms, QWidget* parent);
    ~DownloadFileDlg() override;

    // Runs the dialog; a download still going after the time-out is shown as failed.
    int exec() override;
    // Escape, the window's close button and the dialog's own button all end here, so the
    // station hears of every way out.
    void reject() override;

signals:
    // True once the package is known and coming in; false when the user closes the dialog.
    void downloadingChanged(bool downloading);
    // The local store now holds the newest package.
    void localFirmwareChanged();

public slots:
    void onDownloadProgressUpdate(kalo::pc::PkgDownloader::InfoType type, int value,
                                  const QString& info);
    void on_pbFuncBtn_clicked();
    void onTimeout();

private:
    void showError(const QString& info);

    std::unique_ptr<Ui::DownloadFileDlg> ui_;
    QString pkg_name_;
    int total_size_ = 0;
    int recv_size_ = 0;
    int last_recv_size_ = 0;
    float speed_ = 0.0f;
    QElapsedTimer elapsed_timer_;
    int timeout_ms_ = kDefaultTimeoutMs;
    QTimer timeout_timer_;
};
