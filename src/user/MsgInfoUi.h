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
// returns the button pressed, so callers can ask a question in one line. It opens centred on
// its parent's window, or on the active window when it has no parent. Return presses the
// button that has the focus, Yes when none has; Escape answers No where there is a No, and
// otherwise closes a window whose button is enabled.
class MsgInfoUi : public QWidget
{
    Q_OBJECT
public:
    MsgInfoUi(const QString& title, const QString& text, QWidget* parent = nullptr);
    ~MsgInfoUi() override;

    void setTitle(const QString& title);
    void setText(const QString& text);
    void addButton(QMessageBox::StandardButtons buttons);
    void setButtonState(QMessageBox::StandardButtons buttons, bool enabled);
    // A button beside Yes that does something without answering: pressing it emits
    // actionPressed() and leaves the window open. Meant for a window without No, as two
    // buttons fill its width.
    void showActionButton(const QString& text);

    // QMessageBox::Yes or QMessageBox::No for the button pressed, -1 when the window was
    // closed any other way.
    int exec();

signals:
    void actionPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbYes_clicked();
    void on_pbNo_clicked();
    void on_pbAction_clicked();

private:
    std::unique_ptr<Ui::MsgInfoUi> ui_;
    QEventLoop loop_;
    int result_ = -1;
};
