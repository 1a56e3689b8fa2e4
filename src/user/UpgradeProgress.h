#pragma once

#include "comm/GlobalParams.h"
#include "user/MsgProgressUi.h"

#include <QString>
#include <QTimer>

class QByteArray;

// Follows one camera's firmware upgrade through the reports it posts to the PC-side service.
// The camera only says that it is still busy, so the bar advances by a fixed step per report
// and stops short of the end until the camera reports success. A failure, the camera's or a
// time-out, stays on screen with the camera's own words until the user closes it, and ends
// the run: reports after it change nothing. Created for one upgrade.
class UpgradeProgress : public MsgProgressUi
{
    Q_OBJECT
public:
    explicit UpgradeProgress(int timeout_ms, QWidget* parent = nullptr);
    ~UpgradeProgress() override;

    // The camera whose reports move this dialog, by its unique id; reports that name another
    // camera are ignored. Until it is set every report counts.
    void setDevUuid(const QByteArray& uuid);
    // How long a success is held back before it is shown; 12000 ms unless set.
    void setSuccessDelayMs(int ms);

    // Runs the dialog until success, failure or the time-out given at construction.
    int exec() override;

public slots:
    void onUpgradeProgressUpdate(kalo::pc::GlobalParams::UgProgressEnum type, QString uuid,
                                 QString msg);
    void onTimeout();

private:
    void showSuccess();
    void fail(const QString& info);

    int timeout_ms_;
    int fake_progress_ = 0;
    int success_delay_ms_ = 12000;
    QString dev_uuid_;
    QString success_text_;
    QTimer timeout_timer_;
    QTimer success_timer_;
};
