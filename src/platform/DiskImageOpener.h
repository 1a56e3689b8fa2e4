#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kalo::pc {

// Hands a downloaded application image over to the system: on macOS the disk-image tool
// attaches it, elsewhere the desktop's opener takes it. The image path always travels as an
// argument of its own, never through a shell, so no character in it is ever interpreted.
//
// An image is only ever a program the user is about to run, so it is handed over only when
// it came over https (or from this machine, where the tests' cloud stand-in lives): a plain
// http answer could have been replaced on the way.
class DiskImageOpener
{
public:
    // This platform's tool.
    DiskImageOpener();
    // Another program, given the leading arguments and then the image path.
    DiskImageOpener(QString program, QStringList leading_args);

    static bool isTrustedSource(const QUrl& source);

    const QString& program() const { return program_; }
    QStringList arguments(const QString& image_path) const;

    // Starts the program detached on the image. False, and nothing started, when the source
    // is not trusted or the path is not an absolute path of an existing file.
    bool open(const QString& image_path, const QUrl& source) const;

private:
    QString program_;
    QStringList leading_args_;
};

} // namespace kalo::pc
