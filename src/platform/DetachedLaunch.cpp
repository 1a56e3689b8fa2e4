#include "platform/DetachedLaunch.h"

#include "platform/PlatformLog.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kalo::pc {

namespace {

// Often enough that a prompt opener is judged without a noticeable pause.
const int kLookMs = 20;

} // namespace

DetachedLaunch::DetachedLaunch(QObject* parent)
    : QObject(parent)
{
    poll_.setInterval(kLookMs);
    connect(&poll_, &QTimer::timeout, this, &DetachedLaunch::look);
}

DetachedLaunch::~DetachedLaunch()
{
    // Reaps a program that has just ended; one still running is not waited for.
    if (isWatching())
        ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG);
}

bool DetachedLaunch::start(const QString& program, const QStringList& arguments, int watch_ms)
{
    if (isWatching()) {
        qCWarning(lcPlatform).noquote()
            << "Still watching" << program_ << "," << program << "not started";
        return false;
    }
    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(arguments.size()) + 1);
    encoded.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& field : encoded)
        argv.push_back(field.data());
    argv.push_back(nullptr);

    // Its own session, as a detached start gives, so that the end of this application's
    // terminal or process group does not end it; default SIGPIPE, which Qt ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    sigaddset(&mask, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &mask);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv.front(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        qCWarning(lcPlatform).noquote()
            << "Could not start" << program << ":" << QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    program_ = program;
    pid_ = pid;
    deadline_.setRemainingTime(watch_ms);
    poll_.start();
    return true;
}

void DetachedLaunch::look()
{
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (ended == 0) {
        if (deadline_.hasExpired()) {
            qCInfo(lcPlatform).noquote() << program_ << "still running, taken as started";
            finish(true);
        }
        return;
    }
    if (ended < 0) {
        // Only someone else reaping it makes this fail; whether it failed cannot be known.
        qCWarning(lcPlatform).noquote()
            << "Lost sight of" << program_ << ":" << QString::fromLocal8Bit(std::strerror(errno));
        finish(true);
        return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        finish(true);
    } else if (WIFEXITED(status)) {
        qCWarning(lcPlatform).noquote() << program_ << "failed with status" << WEXITSTATUS(status);
        finish(false);
    } else {
        qCWarning(lcPlatform).noquote() << program_ << "ended by signal" << WTERMSIG(status);
        finish(false);
    }
}

void DetachedLaunch::finish(bool ok)
{
    poll_.stop();
    pid_ = 0;
    emit judged(ok);
}

} // namespace kalo::pc
