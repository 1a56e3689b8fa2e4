#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kalo::pc {

class DetachedLaunch;

// Hands a downloaded application image over to the system: on macOS the disk-image tool
// attaches it, elsewhere the desktop's opener takes it. The image path always travels as an
// argument of its own, never through a shell, so no character in it is ever interpreted.
// Both tools report a failure by their exit status, so the tool is watched for a while after
// it starts.
//
// An image is only ever a program the user is about to run, so it is handed over only when
// it came over https (or from this machine, where the tests' cloud stand-in lives): a plain
// http answer could have been replaced on the way.
class DiskImageOpener
{
public:
    // Long enough for either tool to turn down an image it cannot open.
    static constexpr int kDefaultWatchMs = 5000;

    // This platform's tool.
    DiskImageOpener();
    // Another program, given the leading arguments and then the image path.
    DiskImageOpener(QString program, QStringList leading_args);

    static bool isTrustedSource(const QUrl& source);

    const QString& program() const { return program_; }
    QStringList arguments(const QString& image_path) const;
    // How long the tool is watched for a failure once it has started.
    int watchMs() const { return watch_ms_; }
    void setWatchMs(int ms) { watch_ms_ = ms; }

    // Starts the program on the image through launch, whose judged() then tells whether the
    // tool took it. False, and nothing started, when the source is not trusted, the path is
    // not an absolute path of an existing file, or the program cannot be started.
    bool open(const QString& image_path, const QUrl& source, DetachedLaunch& launch) const;

private:
    QString program_;
    QStringList leading_args_;
    int watch_ms_ = kDefaultWatchMs;
};

} // namespace kalo::pc
