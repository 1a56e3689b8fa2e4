#pragma once

#include <QString>
#include <QStringList>

namespace kalo::pc {

// Shows a folder in the desktop's file manager. The folder travels as an argument of its
// own, never through a shell, so no character in its name is ever interpreted.
class FolderOpener
{
public:
    // This platform's opener.
    FolderOpener();
    // Another program, given the leading arguments and then the folder.
    FolderOpener(QString program, QStringList leading_args);

    const QString& program() const { return program_; }
    QStringList arguments(const QString& folder) const;

    // Starts the program detached on the folder. False, and nothing started, when the path is
    // not an absolute path of an existing folder or the program cannot be started.
    bool open(const QString& folder) const;

private:
    QString program_;
    QStringList leading_args_;
};

} // namespace kalo::pc
