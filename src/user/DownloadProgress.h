#pragma once

#include "download/PkgDownloader.h"
#include "user/MsgProgressUi.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

// Shows a cloud download as it runs: package name, speed, received and total size. The
// downloader reports byte counts since its previous report, so the dialog adds them up. The
// settings pane keeps one for its lifetime and resets it before each run.
class DownloadProgress : public MsgProgressUi
{
    Q_OBJECT
public:
    explicit DownloadProgress(QWidget* parent = nullptr);
    DownloadProgress(int timeout_ms, QWidget* parent = nullptr);
    ~DownloadProgress() override;

    // Clears what the previous run left: error flag, bar, info text and byte counts. The
    // title stays; the owner sets it per run.
    void reset();

    // Runs the dialog until the download ends or the time-out given at construction.
    int exec() override;

public slots:
    void onDownloadProgressUpdate(kalo::pc::PkgDownloader::InfoType type, int value, QString info);
    void onTimeout();

private:
    static QString errorText(const QString& info);
    void showSize(int percentage, const QString& size_line);

    int timeout_ms_ = 180000;
    QString pkg_name_;
    int total_bytes_ = 0;
    int done_bytes_ = 0;
    int last_bytes_ = 0;
    float speed_ = 0.0f;
    QElapsedTimer stopwatch_;
    QTimer timeout_timer_;
};
