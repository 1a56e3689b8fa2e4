#include "main/SingleInstance.h"

#include "main/MainLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kalo::pc {

namespace {

const QByteArray kRaiseRequest = "raise\n";
const QByteArray kRaiseAnswer = "ok\n";
// A request line is a handful of bytes; anything longer is not one of ours.
constexpr qint64 kMaxRequestBytes = 64;
// A peer that connects and says nothing is dropped after this long.
constexpr int kIdlePeerMs = 2000;

bool isPrivateDirectory(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

SingleInstance::SingleInstance(const QString& directory, const QString& name, QObject* parent)
    : QObject(parent)
    , directory_(directory)
    , name_(name)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return directory_ + '/' + name_;
}

QString SingleInstance::runtimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return QDir::cleanPath(runtime);
    const QString own = QDir::tempPath() + QStringLiteral("/pravix-kivucam-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcMain) << "Cannot make the instance directory" << own;
        return {};
    }
    if (!isPrivateDirectory(own)) {
        qCWarning(lcMain) << "The instance directory" << own
                          << "is not this user's private directory";
        return {};
    }
    return own;
}

QString SingleInstance::nameFor(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QString dir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    const QByteArray key
        = QCryptographicHash::hash(QFile::encodeName(dir), QCryptographicHash::Sha1)
              .toHex()
              .left(8);
    return QStringLiteral("%1-%2-%3").arg(program).arg(::geteuid()).arg(QString::fromLatin1(key));
}

SingleInstance::Claim SingleInstance::claim()
{
    if (name_.isEmpty())
        return Claim::Unguarded;
    if (directory_.isEmpty())
        directory_ = runtimeDirectory();
    if (directory_.isEmpty()) {
        qCWarning(lcMain) << "No private directory for the instance lock: more than one instance"
                          << "may run";
        return Claim::Unguarded;
    }
    lock_ = std::make_unique<QLockFile>(socketPath() + QStringLiteral(".lock"));
    // Held for the whole run: it must never turn stale by age, only by its holder's end.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return serve();
    if (lock_->error() == QLockFile::LockFailedError)
        return askRunningInstance();
    qCWarning(lcMain) << "Cannot take the instance lock in" << directory_ << "(error"
                      << lock_->error() << "): more than one instance may run";
    return Claim::Unguarded;
}

SingleInstance::Claim SingleInstance::serve()
{
    // Whatever socket is there was left by a holder of the lock that is gone.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        qCWarning(lcMain) << "Cannot serve the instance socket" << socketPath() << ":"
                          << server_->errorString();
        return Claim::Unguarded;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Claim::Primary;
}

SingleInstance::Claim SingleInstance::askRunningInstance()
{
    // The holder may have taken the lock a moment ago and not be listening yet.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        const int left = kConnectTimeoutMs - static_cast<int>(clock.elapsed());
        if (socket.waitForConnected(qMax(left, 1))) {
            socket.write(kRaiseRequest);
            if (!socket.waitForBytesWritten(kConnectTimeoutMs)) {
                qCWarning(lcMain) << "The running instance did not take the request:"
                                  << socket.errorString();
                return Claim::Unanswered;
            }
            // The request stays queued on the socket when the running instance is still
            // starting; its answer is only for the log.
            if (!socket.waitForReadyRead(kConnectTimeoutMs)
                || !socket.readAll().startsWith(kRaiseAnswer.trimmed()))
                qCInfo(lcMain) << "The running instance has not answered yet";
            qCInfo(lcMain) << "Another instance runs: asked it to show its window";
            return Claim::Handed;
        }
        if (clock.elapsed() >= kConnectTimeoutMs)
            break;
        QThread::msleep(50);
    }
    qCWarning(lcMain) << "Another instance holds" << socketPath() + ".lock"
                      << "but does not answer on its socket";
    return Claim::Unanswered;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket] { onRequestReadable(socket); });
        QTimer::singleShot(kIdlePeerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // A launch that wrote its request and left before this one was accepted.
        if (socket->bytesAvailable() > 0)
            onRequestReadable(socket);
    }
}

void SingleInstance::onRequestReadable(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequestBytes);
    if (line != kRaiseRequest) {
        qCWarning(lcMain) << "Unknown request on the instance socket:" << line.left(16);
        socket->abort();
        return;
    }
    qCInfo(lcMain) << "A second launch asked for the window";
    emit raiseRequested();
    socket->write(kRaiseAnswer);
    socket->disconnectFromServer();
}

} // namespace kalo::pc
