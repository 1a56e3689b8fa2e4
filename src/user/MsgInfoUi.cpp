#include "user/MsgInfoUi.h"

#include "ui_MsgInfoUi.h"
#include "user/DialogPlacement.h"
#include "user/UserLog.h"

#include <QCloseEvent>
#include <QDebug>
#include <QKeyEvent>

#include <algorithm>

namespace {

// The content label's height in the form.
constexpr int kContentHeight = 72;

} // namespace

MsgInfoUi::MsgInfoUi(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::MsgInfoUi>())
{
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setTitle(title);
    setText(text);
    ui_->pbYes->setEnabled(true);
    ui_->pbYes->setVisible(true);
    ui_->pbNo->setEnabled(false);
    ui_->pbNo->setVisible(false);
    ui_->pbAction->setVisible(false);
}

MsgInfoUi::~MsgInfoUi()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void MsgInfoUi::setTitle(const QString& title)
{
    ui_->lbTitle->setText(title);
    // The window is frameless: its title shows nowhere, but it is what a screen reader
    // announces the dialog by.
    setWindowTitle(title);
}

// The form's height holds four lines; a longer text (a file path, a camera's message) makes
// the window taller instead of being cut off at the buttons.
void MsgInfoUi::setText(const QString& text)
{
    QLabel* content = ui_->lbContent;
    content->setText(text);
    content->ensurePolished();
    content->setFixedHeight(std::max(kContentHeight, content->heightForWidth(content->width())));
    adjustSize();
}

void MsgInfoUi::addButton(QMessageBox::StandardButtons buttons)
{
    if (buttons & QMessageBox::Yes) {
        ui_->pbYes->setEnabled(true);
        ui_->pbYes->setVisible(true);
    }
    if (buttons & QMessageBox::No) {
        ui_->pbNo->setEnabled(true);
        ui_->pbNo->setVisible(true);
    }
}

void MsgInfoUi::setButtonState(QMessageBox::StandardButtons buttons, bool enabled)
{
    if (buttons & QMessageBox::Yes)
        ui_->pbYes->setEnabled(enabled);
    if (buttons & QMessageBox::No)
        ui_->pbNo->setEnabled(enabled);
}

void MsgInfoUi::showActionButton(const QString& text)
{
    ui_->pbAction->setText(text);
    ui_->pbAction->setVisible(true);
}

int MsgInfoUi::exec()
{
    // Reset on each run, so that closing a reused window without a button does not return the
    // previous answer.
    result_ = -1;
    show();
    loop_.exec();
    return result_;
}

void MsgInfoUi::on_pbYes_clicked()
{
    // Set before close(), because closing ends the loop that exec() waits in.
    result_ = QMessageBox::Yes;
    close();
}

void MsgInfoUi::on_pbNo_clicked()
{
    result_ = QMessageBox::No;
    close();
}

void MsgInfoUi::on_pbAction_clicked()
{
    emit actionPressed();
}

// The form's first button in the tab order is No, which Return would otherwise press for a
// user who expects the default answer.
void MsgInfoUi::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        DialogPlacement::centre(this);
    if (ui_->pbYes->isEnabled())
        ui_->pbYes->setFocus(Qt::OtherFocusReason);
}

// A window that offers no way out while it waits (its only button disabled) offers none by
// key either: the flow behind it enables the button when it is done.
void MsgInfoUi::keyPressEvent(QKeyEvent* event)
{
    const auto usable
        = [](const QPushButton* button) { return button->isVisible() && button->isEnabled(); };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->window() == this && usable(focused))
            focused->click();
        else if (usable(ui_->pbYes))
            ui_->pbYes->click();
        return;
    }
    case Qt::Key_Escape:
        if (usable(ui_->pbNo))
            ui_->pbNo->click();
        else if (usable(ui_->pbYes))
            close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MsgInfoUi::closeEvent(QCloseEvent* event)
{
    loop_.quit();
    QWidget::closeEvent(event);
}

void MsgInfoUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QWidget::changeEvent(event);
}
