/*
 * Checks that a path is absolute and names an existing folder, then starts the platform's opener,
 * or a program given instead, on it as a process of its own.
 */
#include "platform/FolderOpener.h"

#include "platform/PlatformLog.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace kalo::pc {

FolderOpener::FolderOpener()
#if defined(Q_OS_MACOS)
    : FolderOpener(QStringLiteral("open"), {})
#elif defined(Q_OS_WIN)
    : FolderOpener(QStringLiteral("explorer"), {})
#else
    : FolderOpener(QStringLiteral("xdg-open"), {})
#endif
{
}

FolderOpener::FolderOpener(QString program, QStringList leading_args)
    : program_(std::move(program))
    , leading_args_(std::move(leading_args))
{
}

QStringList FolderOpener::arguments(const QString& folder) const
{
    return QStringList(leading_args_) << folder;
}

bool FolderOpener::open(const QString& folder) const
{
    // Absolute, so that the path can never be read as an option of the opener.
    const QFileInfo info(folder);
    if (!info.isAbsolute() || !info.isDir()) {
        qCWarning(lcPlatform).noquote() << "Folder not found, not opened:" << folder;
        return false;
    }
    // True tells only that the program started: unlike the disk image's tool it is not watched, so
    // an exit status that reports a failure goes unseen.
    if (!QProcess::startDetached(program_, arguments(folder))) {
        qCWarning(lcPlatform).noquote() << "Could not start" << program_ << "on" << folder;
        return false;
    }
    return true;
}

} // namespace kalo::pc
