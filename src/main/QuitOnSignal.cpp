#include "main/QuitOnSignal.h"

#include "main/MainLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalo::pc {

namespace {

// A signal handler may only do async-signal-safe work: it writes the signal number into a
// socket, and the event loop picks it up.
int g_signal_fds[2] = {-1, -1};

void onPosixSignal(int sig)
{
    const char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signal_fds[0], &c, 1);
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_fds) != 0) {
        qCWarning(lcMain) << "Cannot watch SIGINT and SIGTERM:" << strerror(errno);
        return;
    }
    ::fcntl(g_signal_fds[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::onSignalReadable);

    struct sigaction sa = {};
    sa.sa_handler = onPosixSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (!notifier_)
        return;
    // The default actions come back before the sockets close, so a late signal cannot write to a
    // closed or reused descriptor.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    delete notifier_;
    ::close(g_signal_fds[0]);
    ::close(g_signal_fds[1]);
    g_signal_fds[0] = g_signal_fds[1] = -1;
}

void QuitOnSignal::onSignalReadable()
{
    char c = 0;
    if (::read(g_signal_fds[1], &c, 1) == 1) {
        qCInfo(lcMain) << "Signal" << int(c) << "received, quitting";
        QCoreApplication::quit();
    }
}

} // namespace kalo::pc
