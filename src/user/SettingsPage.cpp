#include "user/SettingsPage.h"

#include <QCursor>
#include <QEvent>

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
}

bool SettingsPage::leftTowardsRow(const QPoint& pos)
{
    return pos.x() <= 9 && pos.y() >= 11 && pos.y() < kRowHeight - 10;
}

// A hover-leave event carries no position of its own (Qt sends (-1, -1)), so the rule asks
// where the pointer is now, which is just past the edge it crossed.
bool SettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::HoverLeave
        && !leftTowardsRow(mapFromGlobal(QCursor::pos())))
        hide();
    return QWidget::eventFilter(watched, event);
}
