#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace kalo::pc {

// Keeps one instance of an executable per user and data tree: the first launch holds a lock
// file and serves a local socket beside it; a later launch finds the lock held, asks the
// running one over the socket to show its window and leaves without touching the camera.
// The lock, not the socket, decides who runs: a crash leaves both behind, and the lock
// knows its holder is gone (it records the process id), so the next launch takes it over
// and replaces the stale socket.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        // This process is the running instance and serves the socket.
        Primary,
        // Another instance runs and was asked to show its window.
        Handed,
        // Another instance holds the lock but did not take the request within the time-out.
        Unanswered,
        // No instance limit could be set up (no private directory, no socket): this process
        // runs without one, after a log line.
        Unguarded,
    };

    static constexpr int kConnectTimeoutMs = 1000;

    // The socket and lock are <directory>/<name> and <directory>/<name>.lock; an empty
    // directory stands for runtimeDirectory(). An empty name sets no limit.
    SingleInstance(const QString& directory, const QString& name, QObject* parent);
    ~SingleInstance() override;

    Claim claim();
    QString socketPath() const;

    // $XDG_RUNTIME_DIR when it is the user's private directory, else a directory of the
    // user's own under the temporary directory, made 0700; empty when neither is safe to use
    // (it exists but belongs to someone else, is a link or others may write in it).
    static QString runtimeDirectory();
    // "<program>-<uid>-<key>", the key taken from the executable's directory so that copies
    // in different data trees (a staged build beside an installed one) run side by side; an
    // empty program gives the empty name.
    static QString nameFor(const QString& program);

signals:
    void raiseRequested();

private:
    Claim serve();
    Claim askRunningInstance();
    void onNewConnection();
    void onRequestReadable(QLocalSocket* socket);

    QString directory_;
    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace kalo::pc
