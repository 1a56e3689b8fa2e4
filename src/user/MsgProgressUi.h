#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class MsgProgressUi;
}

// A frameless progress dialog driven by one coded value: 0..99 progress, 100 done,
// -1 a non-fatal error, -2 a fatal one. It closes itself three seconds after the end, so a
// caller's exec() returns accepted only for a run that finished without an error.
class MsgProgressUi : public QDialog
{
    Q_OBJECT
public:
    explicit MsgProgressUi(QWidget* parent = nullptr);
    ~MsgProgressUi() override;

    void setTitle(const QString& title);
    void setText(const QString& text);
    void setProgress(int p);

    // An error was shown in this run; the owner clears it before reusing the dialog.
    bool error_ = false;

public slots:
    void onProgressUpdate(int value, QString info);

private:
    enum class InfoColour { Progress, Error, Done };
    void showInfo(const QString& info, InfoColour colour);
    void closeAfterDelay(bool accepted);

    std::unique_ptr<Ui::MsgProgressUi> ui_;
};
