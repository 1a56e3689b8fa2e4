#include "user/SettingsPage.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    gap_look_.setSingleShot(true);
    gap_look_.setInterval(kGapLookMs);
    connect(&gap_look_, &QTimer::timeout, this, &SettingsPage::lookAtPointer);
}

void SettingsPage::setRow(const QRect& row)
{
    row_ = row;
}

bool SettingsPage::isRightOfRow() const
{
    return row_.isNull() || frameGeometry().center().x() >= row_.center().x();
}

// The band is the row less ten pixels at its top and bottom, so that a pointer that slips
// past the row's corner onto a neighbouring row does not keep the page.
bool SettingsPage::leftTowardsRow(const QPoint& pos) const
{
    const QRect row = row_.isNull() ? QRect(frameGeometry().topLeft(), QSize(0, kRowHeight)) : row_;
    const bool in_band = pos.y() >= row.top() + 11 && pos.y() < row.top() + row.height() - 10;
    const QRect page = frameGeometry();
    return in_band && (isRightOfRow() ? pos.x() < page.left() + 10 : pos.x() > page.right() - 10);
}

void SettingsPage::hold(QWidget* pane)
{
    pane_ = pane;
    if (held_)
        return;
    held_ = true;
    qApp->installEventFilter(this);
}

void SettingsPage::release()
{
    if (!held_)
        return;
    held_ = false;
    qApp->removeEventFilter(this);
    gap_look_.stop();
}

// On the row or the page nothing needs watching: leaving either is reported. Between them
// (the pane's frame, other rows on the way to a page above the pane) nothing is, so the page
// looks again shortly.
void SettingsPage::lookAtPointer()
{
    if (!held_)
        return;
    const QPoint pos = QCursor::pos();
    const QRect page = frameGeometry();
    if (row_.contains(pos) || page.contains(pos)) {
        gap_look_.stop();
    } else if (row_.united(page).contains(pos)) {
        gap_look_.start();
    } else {
        hide();
    }
}

// A hover-leave event carries no position of its own (Qt sends (-1, -1)), so the rules ask
// where the pointer is now, which is just past the edge it crossed.
bool SettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::HoverLeave) {
        if (held_)
            lookAtPointer();
        else if (!leftTowardsRow(QCursor::pos()))
            hide();
    } else if (held_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A dialog the page opened is part of what the user is doing on it.
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != this && window != pane_ && !QApplication::activeModalWidget())
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsPage::hideEvent(QHideEvent* event)
{
    release();
    QWidget::hideEvent(event);
}
