#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>

namespace kalo::pc {

// One log record, captured when the message is issued so that a buffered record still
// shows the time and the logging variables of the moment it was raised.
class LogMessage
{
public:
    LogMessage(QtMsgType type, const QString& message, const QHash<QString, QString>* vars,
               const QString& file, const QString& function, int line);

    // The record as one line: the template with its placeholders replaced, then "\n".
    QString toString(const QString& msgFormat, const QString& timestampFormat) const;
    QtMsgType getType() const { return type_; }

private:
    QHash<QString, QString> vars_;
    QDateTime timestamp_;
    QtMsgType type_;
    QString message_;
    QString file_;
    QString function_;
    int line_;
};

} // namespace kalo::pc
