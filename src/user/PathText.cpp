/*
 * Native separators come first, so one replacement finds them all; the result is for display, no
 * longer a usable path.
 */
#include "user/PathText.h"

#include <QDir>

namespace PathText {

QString makeWrappable(const QString& path)
{
    const QChar zero_width_space(0x200B);
    QString shown = QDir::toNativeSeparators(path);
    shown.replace(QDir::separator(), QString(QDir::separator()) + zero_width_space);
    shown.replace(QLatin1Char('_'), QString(QLatin1Char('_')) + zero_width_space);
    return shown;
}

} // namespace PathText
