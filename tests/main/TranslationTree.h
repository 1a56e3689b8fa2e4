#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

// Copies the staged translation files (ours and Qt's) into this test's own data tree, one
// level above its executable, where the windows look for them as in the shipped tree.
// Returns the names copied; an old copy is replaced, so a rebuilt file is the one used.
inline QStringList copyStagedTranslations()
{
    const QDir stage(qEnvironmentVariable("PRAVIX_STAGE_DIR"));
    const QString tree = QCoreApplication::applicationDirPath() + QStringLiteral("/../");
    QStringList copied;
    for (const QString& name : stage.entryList({QStringLiteral("*.qm")}, QDir::Files)) {
        QFile::remove(tree + name);
        if (QFile::copy(stage.filePath(name), tree + name))
            copied << name;
    }
    return copied;
}
