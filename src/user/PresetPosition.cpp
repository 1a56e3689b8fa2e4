#include "user/PresetPosition.h"

#include "user/MsgInfoUi.h"
#include "user/UserLog.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const char* const kButtonStyle = "QPushButton{color: rgb(255, 255, 255);border: 2px groove gray;"
                                 "border-radius: 10px;font-size: 15px;}"
                                 "QPushButton:hover{background-color: rgb(0, 0, 0);}"
                                 "QPushButton:pressed{background-color: rgb(0, 0, 0);}"
                                 "QPushButton:focus{border: 2px solid rgb(255, 0, 0);}";
const char* const kMenuStyle = "QMenu{color: rgb(255, 255, 255);background-color: rgb(30, 30, 30);}"
                               "QMenu::item:selected{background-color: rgb(0, 0, 0);}";
// Keeps the elided text clear of the rounded corners.
const int kTextMargin = 8;
const int kRenameFieldWidth = 440;

} // namespace

PresetPosition::PresetPosition(int index, const QString& name, QWidget* parent)
    : QPushButton(parent)
    , index_(index)
    , menu_(new QMenu(this))
{
    reset();
    setStyleSheet(QString::fromLatin1(kButtonStyle));
    setName(name);
    // Reached with Tab; a click leaves the focus where it was, so no frame comes and goes
    // under the pointer.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QPushButton::clicked, this, &PresetPosition::triggerPresetPosition);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &PresetPosition::showMenu);

    menu_->setStyleSheet(QString::fromLatin1(kMenuStyle));
    QFont font;
    font.setPixelSize(15);
    QAction* del = menu_->addAction(tr("Delete"), this, &PresetPosition::actionDelete);
    del->setObjectName(QStringLiteral("ActionDelete"));
    del->setFont(font);
    QAction* rename = menu_->addAction(tr("Rename"), this, &PresetPosition::actionRename);
    rename->setObjectName(QStringLiteral("ActionRename"));
    rename->setFont(font);
}

PresetPosition::~PresetPosition()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

QString PresetPosition::defaultName() const
{
    return tr("Preset Location %1").arg(index_ + 1);
}

bool PresetPosition::isDefaultName(const QString& name)
{
    // English, Simplified and Traditional Chinese, as earlier releases wrote them.
    static const QRegularExpression earlier(QStringLiteral(
        "^(Preset Location|\\x{9884}\\x{7F6E}\\x{4F4D}|\\x{9810}\\x{7F6E}\\x{4F4D}) [0-9]$"));
    return name.isEmpty() || earlier.match(name).hasMatch();
}

QString PresetPosition::name() const
{
    return param_.name_.isEmpty() ? defaultName() : param_.name_;
}

void PresetPosition::setName(const QString& name)
{
    param_.name_ = isDefaultName(name) || name == defaultName() ? QString() : name;
    showName();
}

void PresetPosition::setIndex(int index)
{
    index_ = index;
    showName();
}

void PresetPosition::showName()
{
    setText(name());
    setToolTip(name());
}

// Worked out as the button is drawn, when its size and font are final: a hidden window gets
// its sizes and style only once shown.
QString PresetPosition::shownText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    return fontMetrics().elidedText(text(), Qt::ElideRight, room.width() - kTextMargin);
}

void PresetPosition::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void PresetPosition::reset()
{
    param_.x_ = 0;
    param_.y_ = 0;
    param_.z_ = 0;
    param_.zoom_ = 1.0;
    param_.used_ = false;
    param_.name_.clear();
    showName();
}

void PresetPosition::triggerPresetPosition()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    qCDebug(lcUser) << "param_.zoom_ =" << param_.zoom_;
    emit moveToPrePosition(param_.x_, param_.y_, param_.z_,
                           kalo::pc::GlobalParams::get().preset_speed_ref, param_.zoom_);
}

void PresetPosition::showMenu(QPoint point)
{
    menu_->exec(mapToGlobal(point));
}

// A preset deleted by a slip of the mouse could not be had back, so the user confirms.
void PresetPosition::actionDelete()
{
    MsgInfoUi dialog(tr("Delete Preset"), tr("Delete the preset \"%1\"?").arg(name()));
    dialog.addButton(QMessageBox::No | QMessageBox::Yes);
    const QPointer<PresetPosition> self(this);
    if (dialog.exec() != QMessageBox::Yes || !self)
        return;
    qCInfo(lcUser).noquote() << name() << ": button deleted";
    hide();
    emit sendMsg(this);
}

void PresetPosition::actionRename()
{
    QInputDialog dialog(nullptr);
    dialog.setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);background-color: rgb(0, 0, 0);"));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(tr("Rename"));
    dialog.setLabelText(tr("Please input name"));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    dialog.setOkButtonText(tr("OK"));
    dialog.setCancelButtonText(tr("Cancel"));
    dialog.setTextValue(name());
    // Qt's own width scrolls a name of a few words out of sight while it is typed; the
    // dialog's layout sets the dialog's size from its contents, so the field is widened.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(kRenameFieldWidth);
    const QPointer<PresetPosition> self(this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    const QString name = dialog.textValue();
    if (name.isEmpty())
        return;
    setName(name);
    if (index_ >= 0 && index_ <= 2)
        kalo::pc::GlobalParams::get().preset_pos[index_] = param_;
}

void PresetPosition::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        if (auto* del = menu_->findChild<QAction*>(QStringLiteral("ActionDelete")))
            del->setText(tr("Delete"));
        if (auto* rename = menu_->findChild<QAction*>(QStringLiteral("ActionRename")))
            rename->setText(tr("Rename"));
        showName();
    }
    QPushButton::changeEvent(event);
}
