#pragma once

#include "user/SettingsPage.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// The page of how steering feels and of two switches other parts read: ramping and its time,
// nudges, zoom scaling, the speed limits, inverted axes, re-applying a camera's settings when
// it is plugged in, and the local control API. Every change is stored in the settings at once
// and announced, so the window hands it to its motion model without a confirmation step.
class ControlPage : public SettingsPage
{
    Q_OBJECT
public:
    explicit ControlPage(QWidget* parent = nullptr);
    ~ControlPage() override;

    // Shows the stored settings again, after they were changed elsewhere.
    void showParams();

signals:
    // Stored in the settings already.
    void settingsChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void storeParams();
    void retranslate();

    QCheckBox* ramp_;
    QLabel* ramp_ms_label_;
    QSpinBox* ramp_ms_;
    QCheckBox* nudge_;
    QCheckBox* zoom_scaling_;
    QLabel* max_pan_label_;
    QDoubleSpinBox* max_pan_;
    QLabel* max_tilt_label_;
    QDoubleSpinBox* max_tilt_;
    QCheckBox* invert_pan_;
    QCheckBox* invert_tilt_;
    QCheckBox* reapply_profiles_;
    QCheckBox* control_api_;
    bool showing_ = false;
};
