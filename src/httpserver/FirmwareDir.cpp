/*
 * Matches names against real files, resolving links before paths are compared, and vets name parts
 * taken from outside.
 */
#include "FirmwareDir.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace kalo::pc {

FirmwareDir::FirmwareDir(QString path)
    : path_(std::move(path))
{
}

bool FirmwareDir::holds(const QString& name) const
{
    const QFileInfo info(path_ + name);
    if (!info.isFile())
        return false;
    const QString root = QFileInfo(path_).canonicalFilePath();
    // The added slash keeps a sibling such as /fw2 from passing as inside /fw. A directory that
    // does not exist gives an empty root and is refused.
    return !root.isEmpty() && info.canonicalFilePath().startsWith(root + "/");
}

QStringList FirmwareDir::list(const QString& prefix) const
{
    QStringList out;
    const QStringList names = QDir(path_).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        if (name.startsWith(prefix) && holds(name))
            out << name;
    }
    return out;
}

bool FirmwareDir::isSafeNamePart(const QString& part)
{
    return !part.contains('/') && !part.contains('\\') && !part.contains("..");
}

} // namespace kalo::pc
