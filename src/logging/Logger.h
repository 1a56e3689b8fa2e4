#pragma once

#include "logging/LogMessage.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadStorage>

#include <deque>
#include <memory>

class QMessageLogContext;

namespace kalo::pc {

// Formats Qt's messages from a template, filters them by level, optionally holds lower-level
// messages back per thread as context for the next one that passes, and writes them to
// standard error. Subclasses decide where the records go.
class Logger : public QObject
{
    Q_OBJECT

public:
    explicit Logger(QObject* parent = nullptr);
    Logger(const QString& msgFormat, const QString& timestampFormat, QtMsgType minLevel,
           int bufferSize, QObject* parent = nullptr);
    ~Logger() override;

    // Makes this logger the one that receives every Qt message of the process.
    void installMsgHandler();

    virtual void log(QtMsgType type, const QString& message, const QString& file,
                     const QString& function, int line);
    // For the calling thread only: drops its held-back messages unwritten and/or its
    // logging variables.
    virtual void clear(bool buffer = true, bool variables = true);
    virtual void write(const LogMessage* msg);

    // A logging variable of the calling thread, usable as "{name}" in the template.
    static void set(const QString& name, const QString& value);

    static void msgHandler5(QtMsgType type, const QMessageLogContext& context,
                            const QString& message);
    static void msgHandler(QtMsgType type, const QString& message, const QString& file,
                           const QString& function, int line);

    // Upper bound on messages held back per thread, whatever the configuration asks for.
    static constexpr int kMaxBufferSize = 10000;

protected:
    // Stops this logger from receiving Qt's messages, once any message inside it has left.
    // Every subclass calls it first in its destructor: a message from another thread must
    // not reach the subclass while its members go.
    void uninstallMsgHandler();

    // Serialises all loggers on mutex_. Taking it again on a thread that already holds it
    // is a no-op, so the public operations can call each other; while a thread holds it,
    // any message that thread raises bypasses the loggers and goes to standard error.
    class Locker
    {
    public:
        Locker();
        ~Locker();
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        bool owns_;
    };

    // Diagnostics of the logger itself go straight to standard error, never through a
    // logger, so they cannot wait for a lock their own thread holds.
    static void writeToStderr(const QString& text);
    static int clampMinLevel(qint64 level);
    static int clampBufferSize(qint64 size);

    QString msg_format_;
    QString timestamp_format_;
    int min_level_;
    int buffer_size_;

private:
    using MessageBuffer = std::deque<std::unique_ptr<LogMessage>>;

    QThreadStorage<MessageBuffer*> buffers_;

    static Logger* default_logger_;
    static QThreadStorage<QHash<QString, QString>*> log_vars_;
    static QMutex mutex_;
};

} // namespace kalo::pc
