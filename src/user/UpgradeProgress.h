#pragma once

#include "comm/GlobalParams.h"
#include "user/MsgProgressUi.h"

#include <QString>
#include <QTimer>

class QByteArray;

// Follows one camera's firmware upgrade through the reports it posts to the PC-side service.
// The camera only says that it is still busy, so the bar advances by a fixed step per report
// and stops short of the end until success is reported, which comes once the camera is back
// with the new version. A failure (the camera's, another version read back, a time-out)
// stays on screen with its words until the user closes it, and ends the run: reports after
// it change nothing. Created for one upgrade.
class UpgradeProgress : public MsgProgressUi
{
    Q_OBJECT
public:
    explicit UpgradeProgress(int timeout_ms, QWidget* parent = nullptr);
    ~UpgradeProgress() override;

    // The camera whose reports move this dialog, by its unique id; reports that name another
    // camera are ignored. Until it is set every report counts.
    void setDevUuid(const QByteArray& uuid);
    // Runs the dialog until success, failure or the time-out given at construction.
    int exec() override;

public slots:
    void onUpgradeProgressUpdate(kalo::pc::GlobalParams::UgProgressEnum type, QString uuid,
                                 QString msg);
    void onTimeout();
    // The camera reported success and is being waited for under a bound of its own, so the
    // dialog's time-out no longer applies.
    void onReadingBack(const QString& uuid);

private:
    bool isOwnDevice(const QString& uuid) const;
    void fail(const QString& info);

    int timeout_ms_;
    int fake_progress_ = 0;
    QString dev_uuid_;
    QTimer timeout_timer_;
};
