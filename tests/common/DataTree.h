#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

// A directory of the data tree one level above the executable, where the application keeps
// its firmware, logs and settings.
inline QString treeDir(const QString& name)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" + name);
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
