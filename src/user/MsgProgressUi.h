#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class MsgProgressUi;
}

// A frameless progress dialog driven by one coded value: 0..99 progress, 100 done,
// -1 a non-fatal error, -2 a fatal one. It closes itself three seconds after the end, so a
// caller's exec() returns accepted only for a run that finished without an error. A failure
// the user has to read instead stays, with a button to close it, until the user closes it.
class MsgProgressUi : public QDialog
{
    Q_OBJECT
public:
    explicit MsgProgressUi(QWidget* parent = nullptr);
    ~MsgProgressUi() override;

    void setTitle(const QString& title);
    void setText(const QString& text);
    void setProgress(int p);
    // Ends the run as failed under a title saying so; the dialog stays until the user closes
    // it (its close button, Escape), and exec() then returns rejected.
    void showFailure(const QString& title, const QString& info);
    bool isFailureShown() const { return failure_shown_; }

    // An error was shown in this run; the owner clears it before reusing the dialog.
    bool error_ = false;

public slots:
    void onProgressUpdate(int value, QString info);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class InfoColour { Progress, Error, Done };
    void showInfo(const QString& info, InfoColour colour);
    void closeAfterDelay(bool accepted);

    std::unique_ptr<Ui::MsgProgressUi> ui_;
    bool failure_shown_ = false;
};
