#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where a dialog opens: over the window it belongs to, so that the answer it asks for is
// asked where the user is looking, and never partly off the screen that window is on.
namespace DialogPlacement {

// A rectangle of the given size centred on anchor, then moved (not shrunk) into available;
// a size larger than available keeps its top-left corner on available's.
QRect placeCentred(const QRect& anchor, const QSize& size, const QRect& available);

// Moves dialog over its parent's window, else over the application's active window (when
// that is not the dialog itself), else to the middle of its screen; always within the
// available geometry of the screen that anchor is on.
void centre(QWidget* dialog);

} // namespace DialogPlacement
