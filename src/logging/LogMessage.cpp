/*
 * Holds what is known about one message and renders it as text on request. The constructor takes
 * the time and copies the logging variables, so toString may run much later without losing them.
 * toString replaces the built-in placeholders in a fixed order and the variables last, each step
 * working on the result of the one before.
 */
#include "LogMessage.h"

#include <QThread>

namespace kalo::pc {

namespace {

QString typeLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("D");
    case QtWarningMsg:
        return QStringLiteral("W");
    case QtCriticalMsg:
        return QStringLiteral("C");
    case QtFatalMsg:
        return QStringLiteral("F");
    case QtInfoMsg:
        return QStringLiteral("I");
    }
    return QString();
}

bool isKnownType(QtMsgType type)
{
    const int nr = static_cast<int>(type);
    // Qt numbers its types from 0 for debug to 4 for info, so one range check covers all five.
    return nr >= QtDebugMsg && nr <= QtInfoMsg;
}

} // namespace

LogMessage::LogMessage(QtMsgType type, const QString& message, const QHash<QString, QString>* vars,
                       const QString& file, const QString& function, int line)
    : vars_(vars ? *vars : QHash<QString, QString>())
    , timestamp_(QDateTime::currentDateTime())
    , type_(type)
    , message_(message)
    , file_(file)
    , function_(function)
    , line_(line)
{
}

QString LogMessage::toString(const QString& msgFormat, const QString& timestampFormat) const
{
    // The message goes in first, so placeholders written inside the message text are
    // expanded as well; callers rely on that to put e.g. the line number into the text.
    QString text = msgFormat + QLatin1Char('\n');
    text.replace(QLatin1String("{msg}"), message_);
    // The time is formatted only when a placeholder asks for it.
    if (text.contains(QLatin1String("{timestamp}")))
        text.replace(QLatin1String("{timestamp}"), timestamp_.toString(timestampFormat));
    text.replace(QLatin1String("{type_nr}"), QString::number(static_cast<int>(type_)));
    if (isKnownType(type_))
        text.replace(QLatin1String("{type}"), typeLetter(type_));
    // Keeps what follows the last slash: "src/a/b.cpp" becomes "b.cpp".
    text.replace(QLatin1String("{file}"), file_.section(QLatin1Char('/'), -1));
    text.replace(QLatin1String("{function}"), function_);
    text.replace(QLatin1String("{line}"), QString::number(line_));
    // This is the thread calling toString, as the record stores none. Logger holds messages back
    // per thread, so a buffered one is still written by the thread that raised it.
    text.replace(QLatin1String("{thread}"),
                 QString::asprintf("%p", static_cast<void*>(QThread::currentThreadId())));
    // A variable named like a built-in placeholder, such as "line", has no effect on it, because
    // that text is already gone. QHash has no defined order, so one variable's value should not
    // count on another variable being expanded in it.
    if (text.contains(QLatin1Char('{')) && !vars_.isEmpty()) {
        for (auto it = vars_.constBegin(); it != vars_.constEnd(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    return text;
}

} // namespace kalo::pc
