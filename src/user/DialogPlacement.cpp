/*
 * Works in two steps: centre picks the anchor window and the screen from the live widgets, then
 * placeCentred does the arithmetic on plain rectangles and needs neither.
 */
#include "user/DialogPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace DialogPlacement {

QRect placeCentred(const QRect& anchor, const QSize& size, const QRect& available)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(anchor.center());
    // Right and bottom first, so that an oversized dialog ends with its title and buttons'
    // left side on the screen rather than beyond its left edge.
    placed.moveRight(std::min(placed.right(), available.right()));
    placed.moveBottom(std::min(placed.bottom(), available.bottom()));
    // With available 0 to 999 and a dialog 1200 wide, the right edge is capped at 999, which puts
    // left at -200; this raises it to 0, and the 200 surplus pixels stick out on the right.
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    return placed;
}

void centre(QWidget* dialog)
{
    const QWidget* anchor = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!anchor) {
        const QWidget* active = QApplication::activeWindow();
        if (active && active != dialog && active->isVisible())
            anchor = active;
    }
    const QRect anchor_rect = anchor ? anchor->frameGeometry() : QRect();
    // No screen is found when the anchor's centre lies outside them all, as with a window dragged
    // mostly off the desktop; the fallbacks below then apply in turn.
    QScreen* screen = anchor ? QGuiApplication::screenAt(anchor_rect.center()) : nullptr;
    if (!screen && anchor)
        screen = anchor->screen();
    if (!screen)
        screen = dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    dialog->move(
        placeCentred(anchor ? anchor_rect : available, dialog->frameGeometry().size(), available)
            .topLeft());
}

} // namespace DialogPlacement
