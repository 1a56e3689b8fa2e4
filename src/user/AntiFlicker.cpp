/*
 * Shows the anti-flicker choice as a tick on one of three buttons. A click stores the mode in the
 * global settings, moves the tick, announces the mode and closes the page. Setting the mode from
 * outside only moves the tick.
 */
#include "user/AntiFlicker.h"

#include "comm/GlobalParams.h"
#include "ui_AntiFlicker.h"
#include "user/UserLog.h"

#include <QDebug>
#include <QEvent>
#include <QIcon>

using kalo::pc::GlobalParams;

AntiFlicker::AntiFlicker(QWidget* parent)
    : SettingsPage(parent)
    , ui_(std::make_unique<Ui::AntiFlicker>())
{
    ui_->setupUi(this);
    setAntiFlickerType(GlobalParams::get().anti_flicker_type);
}

AntiFlicker::~AntiFlicker()
{
    if (isVisible())
        close();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void AntiFlicker::setAntiFlickerType(int type)
{
    if (type < 0 || type > 2)
        return;
    // Remembered so that a language change can redo the marks.
    type_ = type;
    // The position in this array is the mode number, so the order must stay off, 50 Hz, 60 Hz.
    QPushButton* const buttons[] = {ui_->pbOff, ui_->pbFiftyHz, ui_->pbSixtyHz};
    const QIcon tick(QStringLiteral(":/source/image/icon/btn_kivucam_cho.png"));
    for (int mode = 0; mode < 3; ++mode) {
        buttons[mode]->setIcon(mode == type ? tick : QIcon());
        buttons[mode]->setAccessibleDescription(mode == type ? tr("Selected") : QString());
    }
}

void AntiFlicker::chooseMode(int mode)
{
    // Stored before the signal, so a slot that reads the settings finds the new mode.
    GlobalParams::get().anti_flicker_type = mode;
    setAntiFlickerType(mode);
    emit modeChosen(mode);
    close();
}

void AntiFlicker::on_pbOff_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseMode(0);
}

void AntiFlicker::on_pbFiftyHz_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseMode(1);
}

void AntiFlicker::on_pbSixtyHz_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseMode(2);
}

void AntiFlicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        // Sets the "Selected" description again in the new language.
        setAntiFlickerType(type_);
    }
    QWidget::changeEvent(event);
}
