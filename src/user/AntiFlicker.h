#pragma once

#include "user/SettingsPage.h"

#include <memory>

class QPushButton;

namespace Ui {
class AntiFlicker;
}

// The page that picks the power-line anti-flicker mode: 0 off, 1 50 Hz, 2 60 Hz. A choice is
// stored at once and announced through modeChosen; the settings pane sends it to the camera.
class AntiFlicker : public SettingsPage
{
    Q_OBJECT
public:
    explicit AntiFlicker(QWidget* parent = nullptr);
    ~AntiFlicker() override;

    // Ticks the button of a mode, and says so to screen readers, which do not see the tick; a
    // value that names no mode leaves the marks as they are.
    void setAntiFlickerType(int type);

signals:
    void modeChosen(int mode);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbOff_clicked();
    void on_pbFiftyHz_clicked();
    void on_pbSixtyHz_clicked();

private:
    void chooseMode(int mode);

    std::unique_ptr<Ui::AntiFlicker> ui_;
    int type_ = 0;
};
