#include "user/MsgInfoUi.h"

#include "ui_MsgInfoUi.h"
#include "user/UserLog.h"

#include <QCloseEvent>
#include <QDebug>

MsgInfoUi::MsgInfoUi(const QString& title, const QString& text)
    : QWidget(nullptr)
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
}

MsgInfoUi::~MsgInfoUi()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void MsgInfoUi::setTitle(const QString& title)
{
    ui_->lbTitle->setText(title);
}

void MsgInfoUi::setText(const QString& text)
{
    ui_->lbContent->setText(text);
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

int MsgInfoUi::exec()
{
    result_ = -1;
    show();
    loop_.exec();
    return result_;
}

void MsgInfoUi::on_pbYes_clicked()
{
    result_ = QMessageBox::Yes;
    close();
}

void MsgInfoUi::on_pbNo_clicked()
{
    result_ = QMessageBox::No;
    close();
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
