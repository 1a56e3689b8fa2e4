/*
 * Keeps one preset of a row (position, zoom, name, recall speed) behind a button and turns clicks,
 * menu choices and drops into signals. A click emits the stored target with a speed; the menu's
 * dialogs change the name or speed here and then emit edited. Deleting and reordering are only
 * requested, through sendMsg and moveRequested, so the receiver has to carry them out. The default
 * name, the menu's move limits and the drop target all derive from index_, which must be kept
 * current through setIndex when the row changes.
 */
#include "user/PresetPosition.h"

#include "user/MsgInfoUi.h"
#include "user/UserLog.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <utility>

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
// Gimbal speeds in degrees per second that a preset may be recalled at.
const double kMinSpeed = 1.0;
// The speed dialog enforces these limits; the shared default speed is emitted by a click without
// being checked against them.
const double kMaxSpeed = 90.0;
// Carries the place of the dragged button; only buttons of the same row take it.
const char* const kDragFormat = "application/x-pravix-preset-place";

} // namespace

PresetPosition::PresetPosition(int index, const QString& name, QWidget* parent)
    : QPushButton(parent)
    , index_(index)
    , menu_(new QMenu(this))
{
    // Has to precede setName, because it clears the name along with the position and speed.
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
    // Actions start without text and carry an object name instead, by which translateMenu and
    // showMenu find them again in any language.
    const auto addAction = [this, &font](const char* name, auto slot) {
        QAction* action = menu_->addAction(QString(), this, slot);
        action->setObjectName(QLatin1String(name));
        action->setFont(font);
    };
    addAction("ActionDelete", &PresetPosition::actionDelete);
    addAction("ActionRename", &PresetPosition::actionRename);
    // index_ is read when the action is triggered, not when the menu is built, so the request
    // stays right after setIndex.
    addAction("ActionMoveLeft", [this] { emit moveRequested(this, index_ - 1); });
    addAction("ActionMoveRight", [this] { emit moveRequested(this, index_ + 1); });
    addAction("ActionSpeed", &PresetPosition::actionSpeed);
    translateMenu();
    setAcceptDrops(true);
}

void PresetPosition::translateMenu()
{
    const std::pair<const char*, QString> texts[] = {
        {"ActionDelete", tr("Delete")},         {"ActionRename", tr("Rename")},
        {"ActionMoveLeft", tr("Move left")},    {"ActionMoveRight", tr("Move right")},
        {"ActionSpeed", tr("Recall speed...")},
    };
    for (const auto& [name, text] : texts) {
        if (auto* action = menu_->findChild<QAction*>(QLatin1String(name)))
            action->setText(text);
    }
}

PresetPosition::~PresetPosition()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

// Counts from one for the user: index 0 gives number 1.
QString PresetPosition::defaultName() const
{
    return tr("Preset Location %1").arg(index_ + 1);
}

// Recognises names that carry no choice of the user's: an empty one, or one of three fixed
// prefixes followed by a blank and exactly one digit. "Preset Location 3" matches, "Preset
// Location 12" does not.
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

// A default name is stored as empty, so that it is worked out anew for the current place and
// language. At index 0, "Preset Location 3" is therefore stored as empty and shown as "Preset
// Location 1", while "Door" is kept as typed.
void PresetPosition::setName(const QString& name)
{
    param_.name_ = isDefaultName(name) || name == defaultName() ? QString() : name;
    showName();
}

void PresetPosition::setIndex(int index)
{
    index_ = index;
    // An unnamed preset shows its place in its text, which has just changed.
    showName();
}

// Both get the full name: the text is shortened only while drawing, and the tooltip lets the user
// read what was cut.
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

// Only the style option gets the shortened text; text() keeps the full name, so a wider button
// shows more of it at the next paint.
void PresetPosition::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

// A speed of 0 means that the preset has none of its own. The place in the row is not touched, so
// the name shown afterwards is the default one for index_.
void PresetPosition::reset()
{
    param_.x_ = 0;
    param_.y_ = 0;
    param_.z_ = 0;
    param_.zoom_ = 1.0;
    param_.used_ = false;
    param_.name_.clear();
    speed_ = 0.0;
    showName();
}

void PresetPosition::triggerPresetPosition()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
    qCDebug(lcUser) << "param_.zoom_ =" << param_.zoom_;
    // The shared speed is looked up at each click, so a preset without its own speed follows later
    // changes to it.
    emit moveToPrePosition(param_.x_, param_.y_, param_.z_,
                           speed_ > 0 ? speed_ : kalo::pc::GlobalParams::get().preset_speed_ref,
                           param_.zoom_);
}

// The limits are set each time the menu opens, since place and row length can change in between.
// In a row of 3, index 0 cannot move left, and index 2 cannot move right because 2 + 1 is not
// below 3.
void PresetPosition::showMenu(QPoint point)
{
    if (auto* left = menu_->findChild<QAction*>(QStringLiteral("ActionMoveLeft")))
        left->setEnabled(index_ > 0);
    if (auto* right = menu_->findChild<QAction*>(QStringLiteral("ActionMoveRight")))
        right->setEnabled(index_ + 1 < row_count_);
    menu_->exec(mapToGlobal(point));
}

// A preset deleted by a slip of the mouse could not be had back, so the user confirms.
void PresetPosition::actionDelete()
{
    MsgInfoUi dialog(tr("Delete Preset"), tr("Delete the preset \"%1\"?").arg(name()));
    dialog.addButton(QMessageBox::No | QMessageBox::Yes);
    // exec() runs an event loop in which this button can be destroyed; the guard is tested before
    // any member is used again.
    const QPointer<PresetPosition> self(this);
    if (dialog.exec() != QMessageBox::Yes || !self)
        return;
    qCInfo(lcUser).noquote() << name() << ": button deleted";
    // The button hides itself but does not free itself; what becomes of it is up to the receiver
    // of sendMsg.
    hide();
    emit sendMsg(this);
}

// Cancelling or accepting an empty field leaves the name alone. Entering a default name brings
// back automatic naming, as setName stores it as empty.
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
    emit edited(this);
}

// Accepting the dialog gives the preset its own speed even if the suggested value was left as it
// was; from then on it no longer follows the shared one.
void PresetPosition::actionSpeed()
{
    QInputDialog dialog(nullptr);
    dialog.setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);background-color: rgb(0, 0, 0);"));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(tr("Recall Speed"));
    dialog.setLabelText(tr("Speed in degrees per second for \"%1\"").arg(name()));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    dialog.setOkButtonText(tr("OK"));
    dialog.setCancelButtonText(tr("Cancel"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setDoubleRange(kMinSpeed, kMaxSpeed);
    dialog.setDoubleDecimals(1);
    dialog.setDoubleValue(speed_ > 0 ? speed_ : kalo::pc::GlobalParams::get().preset_speed_ref);
    const QPointer<PresetPosition> self(this);
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    speed_ = dialog.doubleValue();
    qCInfo(lcUser).noquote() << name() << ": recall speed" << speed_;
    emit edited(this);
}

void PresetPosition::mousePressEvent(QMouseEvent* event)
{
    // Kept as the origin for measuring the drag distance and as the point at which the dragged
    // picture hangs from the pointer.
    if (event->button() == Qt::LeftButton)
        press_at_ = event->pos();
    QPushButton::mousePressEvent(event);
}

// A press that travels is a drag, not a click: the button lets go before the drag starts,
// so that no click follows the drop.
void PresetPosition::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 3
    // down (9) is still a click, 6 and 4 starts a drag.
    if (!(event->buttons() & Qt::LeftButton)
        || (event->pos() - press_at_).manhattanLength() < QApplication::startDragDistance()) {
        QPushButton::mouseMoveEvent(event);
        return;
    }
    setDown(false);
    // The drag takes ownership of the data, and Qt deletes the drag object itself once it is over,
    // so neither is deleted here.
    auto* data = new QMimeData;
    data->setData(QLatin1String(kDragFormat), QByteArray::number(index_));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->setHotSpot(press_at_);
    drag->exec(Qt::MoveAction);
}

// Returns the dragged button, or null for anything this one must not take: a drag from another
// application (which has no source widget here), the button itself, a button under another parent,
// or data of another format. The number in the data is not read; the source's own index_ counts.
PresetPosition* PresetPosition::draggedFrom(const QDropEvent* event) const
{
    auto* from = qobject_cast<PresetPosition*>(event->source());
    if (!from || from == this || from->parentWidget() != parentWidget()
        || !event->mimeData()->hasFormat(QLatin1String(kDragFormat)))
        return nullptr;
    return from;
}

// Qt delivers a drop only to a widget that accepted the drag, so the same test decides here
// already.
void PresetPosition::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggedFrom(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The dragged button is to take this one's place: dropping the button of index 0 on that of index
// 2 requests a move to 2. Nothing is reordered here.
void PresetPosition::dropEvent(QDropEvent* event)
{
    PresetPosition* from = draggedFrom(event);
    if (!from) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit moveRequested(from, index_);
}

// The menu texts and a default name are translated again; a name the user gave stays as it is.
void PresetPosition::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        translateMenu();
        showName();
    }
    QPushButton::changeEvent(event);
}
