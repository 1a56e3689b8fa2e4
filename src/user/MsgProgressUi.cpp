#include "user/MsgProgressUi.h"

#include "comm/Util.h"
#include "ui_MsgProgressUi.h"
#include "user/DialogPlacement.h"
#include "user/UserLog.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>
#include <QShowEvent>

namespace {

// showInfo adds the colour to this. setStyleSheet replaces the whole sheet, so the padding and
// font size have to be given again each time.
const char* const kInfoStyle = "padding-left:20px;\npadding-right:20px;\nfont-size:13px;\n"
                               "padding-top:8px;\n";

} // namespace

MsgProgressUi::MsgProgressUi(QWidget* parent)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::MsgProgressUi>())
{
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    setTitle(ui_->lbTitle->text());
    showInfo(QString(), InfoColour::Progress);
    setProgress(0);
    ui_->pbClose->hide();
    connect(ui_->pbClose, &QPushButton::clicked, this, &QDialog::reject);
}

MsgProgressUi::~MsgProgressUi()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

// QDialog centres a dialog without a parent on the screen; these are mostly opened without
// one, over whichever window asked for them.
void MsgProgressUi::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        DialogPlacement::centre(this);
}

// The dialog outlives a language switch between the runs of its owner. The title is the
// owner's, translated when it was given, and stays.
void MsgProgressUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString title = ui_->lbTitle->text();
        ui_->retranslateUi(this);
        setTitle(title);
    }
    QDialog::changeEvent(event);
}

void MsgProgressUi::setTitle(const QString& title)
{
    ui_->lbTitle->setText(title);
    // The window is frameless: its title shows nowhere, but it is what a screen reader
    // announces the dialog by, and the bar goes by it too.
    setWindowTitle(title);
    ui_->pbProgress->setAccessibleName(title);
}

void MsgProgressUi::setText(const QString& text)
{
    ui_->lbInfo->setText(text);
}

void MsgProgressUi::setProgress(int p)
{
    // A negative value leaves the bar and the label where they are.
    if (p < 0)
        return;
    ui_->pbProgress->setValue(p);
    ui_->lbProgress->setText(QString::number(p) + QLatin1Char('%'));
}

void MsgProgressUi::showFailure(const QString& title, const QString& info)
{
    setTitle(title);
    showInfo(info, InfoColour::Error);
    error_ = true;
    failure_shown_ = true;
    ui_->pbClose->show();
    ui_->pbClose->setFocus();
}

void MsgProgressUi::showInfo(const QString& info, InfoColour colour)
{
    const char* colour_style = colour == InfoColour::Error  ? "color:red;"
                               : colour == InfoColour::Done ? "color:green;"
                                                            : "color:white;";
    ui_->lbInfo->setStyleSheet(QString::fromLatin1(kInfoStyle) + QLatin1String(colour_style));
    ui_->lbInfo->setText(info);
}

// Reports keep arriving during the wait and are handled inside it; an error among them
// turns a completed run into a rejected one, so the outcome is decided after the wait. A
// failure shown meanwhile is left for the user to close.
void MsgProgressUi::closeAfterDelay(bool accepted)
{
    kalo::pc::Util::delayMs(3000, 100);
    if (failure_shown_)
        return;
    if (accepted && !error_)
        accept();
    else
        reject();
}

void MsgProgressUi::onProgressUpdate(int value, QString info)
{
    if (value >= 0 && value <= 99) {
        setProgress(value);
        if (!error_)
            showInfo(info, InfoColour::Progress);
    } else if (value == -1) {
        showInfo(info, InfoColour::Error);
        error_ = true;
    } else if (value == -2) {
        showInfo(info, InfoColour::Error);
        error_ = true;
        closeAfterDelay(false);
    } else if (value == 100) {
        setProgress(100);
        showInfo(info, InfoColour::Done);
        closeAfterDelay(true);
    } else {
        qCCritical(lcUser) << "Unknown value =" << value;
        closeAfterDelay(true);
    }
}
