#include "main/ApplicationAttributes.h"

#include <QCoreApplication>

namespace kalo::pc {

void setApplicationAttributes()
{
    // No window of the product draws with OpenGL. Without this the first window shown loads
    // the whole GL driver stack, in case a GL child widget came later: tens of milliseconds
    // before anything appears.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // On a screen that scales by two or more, icons and style sheet pictures take the @2x and
    // @3x renderings beside the files the windows name, and are drawn at the screen's own
    // resolution instead of being blown up from their 1x pixels.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

} // namespace kalo::pc
