#pragma once

#include <QString>
#include <QStringList>

namespace kalo::pc {

// The directory the service hands packages out of. A name counts as present only when it
// is a regular file that really lies inside the directory, so that a link placed there
// cannot hand out or digest a file from elsewhere on this machine.
class FirmwareDir
{
public:
    // `path` ends in "/".
    explicit FirmwareDir(QString path);

    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + name; }
    bool holds(const QString& name) const;
    // Names of the present files that start with `prefix` (case-sensitive), in directory
    // order.
    QStringList list(const QString& prefix) const;

    // True when `part` of a file name can neither leave the directory nor name a
    // different one: no slash, no backslash, no two dots in a row.
    static bool isSafeNamePart(const QString& part);

private:
    QString path_;
};

} // namespace kalo::pc
