#pragma once

#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class MsgInfoUi;
}

// A frameless message with up to two buttons. exec() blocks in its own event loop and
// returns the button pressed, so callers can ask a question in one line.
class MsgInfoUi : public QWidget
{
    Q_OBJECT
public:
    MsgInfoUi(const QString& title, const QString& text);
    ~MsgInfoUi() override;

    void setTitle(const QString& title);
    void setText(const QString& text);
    void addButton(QMessageBox::StandardButtons buttons);
    void setButtonState(QMessageBox::StandardButtons buttons, bool enabled);

    // QMessageBox::Yes or QMessageBox::No for the button pressed, -1 when the window was
    // closed any other way.
    int exec();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbYes_clicked();
    void on_pbNo_clicked();

private:
    std::unique_ptr<Ui::MsgInfoUi> ui_;
    QEventLoop loop_;
    int result_ = -1;
};
