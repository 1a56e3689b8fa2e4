/*
 * Turns a click on one of three buttons into a language number, which chooseLanguage stores,
 * announces and then closes the page on.
 */
#include "user/Language.h"

#include "comm/GlobalParams.h"
#include "ui_Language.h"
#include "user/UserLog.h"

#include <QDebug>
#include <QEvent>

using kalo::pc::GlobalParams;

Language::Language(QWidget* parent)
    : SettingsPage(parent)
    , ui_(std::make_unique<Ui::Language>())
{
    ui_->setupUi(this);
}

Language::~Language()
{
    if (isVisible())
        close();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void Language::chooseLanguage(int type)
{
    // Stored before the signal, so that a slot reading the setting while it handles languageChosen
    // already finds the new value.
    GlobalParams::get().language_type = type;
    emit languageChosen(type);
    close();
}

void Language::on_pbLanguageUS_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseLanguage(0);
}

void Language::on_pbLanguageCN_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseLanguage(1);
}

void Language::on_pbLanguageHK_clicked()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    chooseLanguage(2);
}

void Language::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed, so the page follows the
    // switch its own signal asked for.
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QWidget::changeEvent(event);
}
