#include "Logger.h"

#include <QMessageLogContext>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kalo::pc {

Logger* Logger::default_logger_ = nullptr;
QThreadStorage<QHash<QString, QString>*> Logger::log_vars_;
QMutex Logger::mutex_;

namespace {

// Whether the calling thread holds Logger::mutex_.
thread_local bool t_holds_logger_mutex = false;

// Admits one message at a time into the handler, process-wide.
QRecursiveMutex& handlerMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

// Held while a message is inside the default logger; a thread that finds it taken while
// it already owns handlerMutex() has re-entered the handler from inside logging.
QMutex& reentryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Info is less important than a warning although its type number is the highest.
int rank(QtMsgType type)
{
    return type == QtInfoMsg ? 0 : static_cast<int>(type);
}

void writeRaw(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

Logger::Locker::Locker()
    : owns_(!t_holds_logger_mutex)
{
    if (owns_) {
        mutex_.lock();
        t_holds_logger_mutex = true;
    }
}

Logger::Locker::~Locker()
{
    if (owns_) {
        t_holds_logger_mutex = false;
        mutex_.unlock();
    }
}

Logger::Logger(QObject* parent)
    : Logger(QStringLiteral("{timestamp} {type} {msg}"), QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"),
             QtDebugMsg, 0, parent)
{
}

Logger::Logger(const QString& msgFormat, const QString& timestampFormat, QtMsgType minLevel,
               int bufferSize, QObject* parent)
    : QObject(parent)
    , msg_format_(msgFormat)
    , timestamp_format_(timestampFormat)
    , min_level_(clampMinLevel(rank(minLevel)))
    , buffer_size_(clampBufferSize(bufferSize))
{
}

Logger::~Logger()
{
    uninstallMsgHandler();
    // QThreadStorage frees per-thread data only when a thread ends; the destroying
    // thread's held-back messages would otherwise outlive the logger.
    Locker lock;
    if (buffers_.hasLocalData())
        buffers_.setLocalData(nullptr);
}

void Logger::installMsgHandler()
{
    QMutexLocker lock(&handlerMutex());
    default_logger_ = this;
    qInstallMessageHandler(msgHandler5);
}

void Logger::uninstallMsgHandler()
{
    // A message inside the logger holds handlerMutex() until it has been written.
    QMutexLocker lock(&handlerMutex());
    if (default_logger_ == this) {
        qInstallMessageHandler(nullptr);
        default_logger_ = nullptr;
    }
}

void Logger::log(QtMsgType type, const QString& message, const QString& file,
                 const QString& function, int line)
{
    Locker lock;
    const QHash<QString, QString>* vars
        = log_vars_.hasLocalData() ? log_vars_.localData() : nullptr;
    const bool passes = rank(type) >= min_level_;
    if (buffer_size_ > 0) {
        if (!buffers_.hasLocalData())
            buffers_.setLocalData(new MessageBuffer);
        MessageBuffer* buffer = buffers_.localData();
        auto msg = std::make_unique<LogMessage>(type, message, vars, file, function, line);
        // The buffer holds up to buffer_size_ lower-level messages as context; a message
        // that passes the filter comes on top of them. Trimming in a loop also catches a
        // size that shrank on a settings refresh.
        if (!passes)
            buffer->push_back(std::move(msg));
        while (buffer->size() > static_cast<size_t>(buffer_size_))
            buffer->pop_front();
        if (passes) {
            buffer->push_back(std::move(msg));
            while (!buffer->empty()) {
                const std::unique_ptr<LogMessage> next = std::move(buffer->front());
                buffer->pop_front();
                write(next.get());
            }
        }
    } else if (passes) {
        const LogMessage msg(type, message, vars, file, function, line);
        write(&msg);
    }
}

void Logger::clear(bool buffer, bool variables)
{
    Locker lock;
    if (buffer && buffers_.hasLocalData())
        buffers_.localData()->clear();
    if (variables && log_vars_.hasLocalData())
        log_vars_.localData()->clear();
}

void Logger::write(const LogMessage* msg)
{
    writeRaw(msg->toString(msg_format_, timestamp_format_).toLocal8Bit());
}

void Logger::set(const QString& name, const QString& value)
{
    Locker lock;
    if (!log_vars_.hasLocalData())
        log_vars_.setLocalData(new QHash<QString, QString>);
    log_vars_.localData()->insert(name, value);
}

void Logger::msgHandler5(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    msgHandler(type, message, QString::fromUtf8(context.file), QString::fromUtf8(context.function),
               context.line);
}

void Logger::msgHandler(QtMsgType type, const QString& message, const QString& file,
                        const QString& function, int line)
{
    // A message raised while this thread holds mutex_ (from inside a write, a refresh or a
    // rotation) must neither wait for handlerMutex(), which another thread may hold while
    // it waits for mutex_, nor enter a logger in the middle of that logger's own work.
    if (t_holds_logger_mutex) {
        writeToStderr(message);
        if (type == QtFatalMsg)
            std::abort();
        return;
    }
    handlerMutex().lock();
    if (default_logger_ && reentryMutex().tryLock(0)) {
        default_logger_->log(type, message, file, function, line);
        reentryMutex().unlock();
    } else {
        writeToStderr(message);
    }
    if (type == QtFatalMsg)
        std::abort();
    handlerMutex().unlock();
}

void Logger::writeToStderr(const QString& text)
{
    // The line feed keeps consecutive diagnostics and fallback messages on lines of their own.
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    writeRaw(bytes);
}

int Logger::clampMinLevel(qint64 level)
{
    return static_cast<int>(std::clamp<qint64>(level, QtDebugMsg, QtFatalMsg));
}

int Logger::clampBufferSize(qint64 size)
{
    return static_cast<int>(std::clamp<qint64>(size, 0, kMaxBufferSize));
}

} // namespace kalo::pc
