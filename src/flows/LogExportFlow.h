#pragma once

#include "flows/CameraCall.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace kalo::pc {

class CameraWorker;
class UvcDevice;

// Pulls a camera's log archive into the log directory. Only the network personality serves
// it, so a camera in UVC mode is first told to switch; it then leaves the bus and comes back
// as another camera object at the same address, which the registry announces and the owner
// hands in through offerCamera(). After the user has read the outcome, reboot() sends the
// camera back to UVC.
class LogExportFlow : public QObject
{
    Q_OBJECT
public:
    // How long the camera may take to come back in network mode.
    static constexpr int kNetModeWaitMs = 15000;

    explicit LogExportFlow(QObject* parent = nullptr);

    // False, with nothing started, without a camera or its worker, or while an export runs.
    bool start(UvcDevice* dev, CameraWorker* worker);
    // The owner's camera whenever it changes; the one the flow waits for, if it is that.
    void offerCamera(UvcDevice* dev, CameraWorker* worker);
    // Asks the camera that served the archive, if it is still here, to reboot.
    void reboot();
    void cancel();
    bool isRunning() const { return state_ != State::Idle; }

    void setNetModeWaitMs(int ms) { net_mode_wait_ms_ = ms; }

signals:
    // The camera refused to switch; nothing was shown and nothing is.
    void refused();
    // The camera is switching; the user is asked to wait.
    void waiting(const QString& title, const QString& text);
    // archive_path: the saved archive's absolute path, empty when nothing was saved.
    void ended(bool saved, const QString& text, const QString& archive_path);

private:
    enum class State { Idle, Switching, Returning, Fetching };

    void onSwitchAnswered(int ret);
    void fetchFrom(UvcDevice* dev, CameraWorker* worker);
    void finish(const QString& archive_path);

    State state_ = State::Idle;
    CameraCall call_;
    QTimer return_deadline_;
    int net_mode_wait_ms_ = kNetModeWaitMs;
    QString ip_;
    QByteArray uuid_;
    // The camera that serves the archive, kept for the reboot.
    QPointer<UvcDevice> net_dev_;
    QPointer<CameraWorker> net_worker_;
};

} // namespace kalo::pc
