#pragma once

#include "comm/GlobalParams.h"
#include "flows/UpgradeHistory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kalo::pc {

class UpgradeReadback;
class UvcDevice;
class UvcDevices;

// Stands between the reports of the camera being upgraded and the dialog that shows them.
// A camera's success report only says that it wrote its flash: the success is held back
// until the camera is back in UVC mode with the package's version, and passed on then, or
// turned into a failure that says what went wrong. Each attempt leaves one history line.
// Reports of other cameras pass unchanged.
class UpgradeJudge : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 180000;

    explicit UpgradeJudge(QObject* parent = nullptr);

    // Where cameras come back; without it a success is passed on as the camera reported it.
    void setRegistry(UvcDevices* registry);
    // Both the wait for the camera's outcome and the one for its return after a success.
    void setTimeoutMs(int ms) { timeout_ms_ = ms; }

    // The attempt on dev towards `to_version` begins; one still open is dropped unrecorded.
    void begin(const UvcDevice& dev, const QString& to_version);

    // The camera could not be asked to upgrade: the attempt ends as an error.
    void abandon(const QString& reason);

    void judge(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
               const QString& msg);

    static QString notBackText();

signals:
    void progress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                  const QString& msg);
    // The camera reported success and its return is awaited; the read-back bounds the wait.
    void readingBack(const QString& uuid);

private:
    void onDecided(const QByteArray& uuid, int outcome, const QString& reported);
    void finish(const QString& result, const QString& failure);

    UpgradeReadback* readback_ = nullptr;
    int timeout_ms_ = kTimeoutMs;
    // A camera that goes silent before its outcome still ends its attempt.
    QTimer silence_timer_;
    UpgradeHistory history_;
    // The open attempt; an empty uuid when there is none.
    QByteArray uuid_;
    UpgradeHistory::Record record_;
    QElapsedTimer started_;
    QString success_msg_;
};

} // namespace kalo::pc
