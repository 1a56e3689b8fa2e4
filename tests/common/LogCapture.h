#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Collects every message of the process while it lives, from any thread, so a test can
// assert on the exact log texts; the messages are not printed.
class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString text;
        QString function;
    };

    LogCapture()
    {
        instance() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> entries() const
    {
        QMutexLocker lock(&mutex_);
        return entries_;
    }

    // Messages of this type that contain the text.
    int count(QtMsgType type, const QString& text) const
    {
        QMutexLocker lock(&mutex_);
        int n = 0;
        for (const Entry& entry : entries_) {
            if (entry.type == type && entry.text.contains(text)) {
                ++n;
            }
        }
        return n;
    }
    bool contains(QtMsgType type, const QString& text) const { return count(type, text) > 0; }
    // A message of any type that contains the text.
    bool contains(const QString& text) const
    {
        QMutexLocker lock(&mutex_);
        for (const Entry& entry : entries_) {
            if (entry.text.contains(text)) {
                return true;
            }
        }
        return false;
    }

    // Everything captured, for a failing test's output.
    QString dump() const
    {
        QMutexLocker lock(&mutex_);
        QString out;
        for (const Entry& entry : entries_) {
            out += QString::number(entry.type) + QLatin1Char(' ') + entry.text + QLatin1Char('\n');
        }
        return out;
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        entries_.clear();
    }

private:
    // Device threads of earlier cases may still log while a capture comes or goes.
    static std::atomic<LogCapture*>& instance()
    {
        static std::atomic<LogCapture*> current{nullptr};
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        LogCapture* self = instance().load();
        if (self == nullptr) {
            return;
        }
        QMutexLocker lock(&self->mutex_);
        self->entries_.append({type, text, QString::fromLatin1(context.function)});
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QList<Entry> entries_;
};
