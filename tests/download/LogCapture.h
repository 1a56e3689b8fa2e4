/*
 * Swaps Qt's message handler for one that stores message texts in a list, and puts the previous
 * handler back on destruction. The handler is a static function, so it reaches its object through
 * active_, which holds one capture at a time. A mutex guards the list.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

// Every log line written while it lives, from any thread, kept out of the test output.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message already finds its object.
        active_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    bool contains(const QString& text) const
    {
        // Searches a copy, so logging threads are not held up meanwhile.
        const QStringList all = lines();
        for (const QString& line : all) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (LogCapture* self = active_.load()) {
            QMutexLocker lock(&self->mutex_);
            self->lines_.append(msg);
        }
    }

    static inline std::atomic<LogCapture*> active_{nullptr};
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};
