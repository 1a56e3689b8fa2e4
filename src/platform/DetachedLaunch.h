#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kalo::pc {

// Starts a program that is to outlive this application, as a detached start does, and keeps
// an eye on it for a bounded time so that a failure can be seen: the program could not be
// started, or it ended within the wait with a non-zero status or by a signal. A program still
// running when the wait is over counts as started, since an opener may stay until the
// application it handed the file to ends. The program is never killed, not even when this
// object goes; one still running then is left to the system to reap.
class DetachedLaunch : public QObject
{
    Q_OBJECT
public:
    explicit DetachedLaunch(QObject* parent = nullptr);
    ~DetachedLaunch() override;

    // False, with one log line and no judged() to follow, when the program cannot be started
    // or the launch before is still watched; else judged() follows within watch_ms.
    bool start(const QString& program, const QStringList& arguments, int watch_ms);
    bool isWatching() const { return pid_ > 0; }

signals:
    // ok: the program exited with status 0 within the wait, or was still running at its end.
    void judged(bool ok);

private:
    void look();
    void finish(bool ok);

    QString program_;
    qint64 pid_ = 0;
    QDeadlineTimer deadline_;
    QTimer poll_;
};

} // namespace kalo::pc
