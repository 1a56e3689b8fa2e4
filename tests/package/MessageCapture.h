/*
 * Installs a Qt message handler for the lifetime of the object and sorts each message into one of
 * two lists. The handler is static and finds the live object through active_, so captures must not
 * overlap: the inner destructor would clear active_ for the outer one too.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records the log lines written while it lives, by level, and keeps them out of the test
// output.
class MessageCapture
{
public:
    MessageCapture()
    {
        active_ = this;
        previous_ = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const QStringList& critical() const { return critical_; }
    const QStringList& debug() const { return debug_; }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        if (!active_)
            return;
        // Warnings share the critical list, so a test that compares critical() exactly also fails
        // on an unexpected warning.
        if (type == QtCriticalMsg || type == QtWarningMsg || type == QtFatalMsg)
            active_->critical_.append(msg);
        else
            active_->debug_.append(msg);
    }

    static inline MessageCapture* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QStringList critical_;
    QStringList debug_;
};
