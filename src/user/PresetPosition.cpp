#include "user/PresetPosition.h"

#include "user/UserLog.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>

namespace {

const char* const kButtonStyle = "QPushButton{color: rgb(255, 255, 255);border: 2px groove gray;"
                                 "border-radius: 10px;font-size: 15px;}"
                                 "QPushButton:hover{background-color: rgb(0, 0, 0);}"
                                 "QPushButton:pressed{background-color: rgb(0, 0, 0);}";
const char* const kMenuStyle = "QMenu{color: rgb(255, 255, 255);background-color: rgb(30, 30, 30);}"
                               "QMenu::item:selected{background-color: rgb(0, 0, 0);}";

} // namespace

PresetPosition::PresetPosition(int index, const QString& name, QWidget* parent)
    : QPushButton(parent)
    , index_(index)
    , menu_(new QMenu(this))
{
    reset();
    setStyleSheet(QString::fromLatin1(kButtonStyle));
    if (!name.isEmpty())
        param_.name_ = name;
    setText(param_.name_);

    setFocusPolicy(Qt::NoFocus);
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
    return tr("Preset Location ") + QString::number(index_);
}

void PresetPosition::reset()
{
    param_.x_ = 0;
    param_.y_ = 0;
    param_.z_ = 0;
    param_.zoom_ = 1.0;
    param_.used_ = false;
    param_.name_ = defaultName();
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

void PresetPosition::actionDelete()
{
    qCInfo(lcUser).noquote() << text() << ": button deleted";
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
    dialog.setTextValue(param_.name_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    if (name.isEmpty())
        return;
    param_.name_ = name;
    setText(name);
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
    }
    QPushButton::changeEvent(event);
}
