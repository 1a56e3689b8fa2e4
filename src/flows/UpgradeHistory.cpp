/*
 * Appends an upgrade attempt to a file as one line of JSON. append() has toLine() serialise the
 * record, creates the directory if needed and uses POSIX calls, so that the line goes out in a
 * single write(). The file is opened and closed for each record, so nothing is held between calls.
 */
#include "flows/UpgradeHistory.h"

#include "comm/AppDirs.h"
#include "flows/FlowsLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kalo::pc {

UpgradeHistory::UpgradeHistory()
    : UpgradeHistory(AppDirs::logDir())
{
}

// cleanPath() drops a trailing slash, so "logs/" and "logs" both give
// "logs/upgrade-history.jsonl"; append() cuts at the last slash to get the directory back.
UpgradeHistory::UpgradeHistory(const QString& dir)
    : path_(QDir::cleanPath(dir) + QStringLiteral("/upgrade-history.jsonl"))
{
}

QByteArray UpgradeHistory::toLine(const Record& record)
{
    const QJsonObject object{
        {QStringLiteral("time"), record.time.toString(Qt::ISODateWithMs)},
        {QStringLiteral("serial"), record.serial},
        {QStringLiteral("uuid"), record.uuid},
        {QStringLiteral("from"), record.from_version},
        {QStringLiteral("to"), record.to_version},
        {QStringLiteral("result"), record.result},
        {QStringLiteral("seconds"), record.seconds},
        {QStringLiteral("failure"), record.failure},
    };
    // Compact JSON escapes every newline inside a value, so the record stays one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool UpgradeHistory::append(const Record& record) const
{
    const QByteArray line = toLine(record);
    QDir().mkpath(path_.left(path_.lastIndexOf(QLatin1Char('/'))));
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCWarning(lcFlows).noquote()
            << "Open upgrade history failed:" << path_ << std::strerror(errno);
        return false;
    }
    ssize_t written = -1;
    // Only a call interrupted before it wrote anything is repeated. A short write is not
    // continued, since another writer's line could land before the rest.
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (written < 0 && errno == EINTR);
    // Kept because close() may overwrite errno before the message is built.
    const int saved_errno = errno;
    ::close(fd);
    if (written != line.size()) {
        qCWarning(lcFlows).noquote() << "Write upgrade history failed:" << path_
                                     << (written < 0 ? std::strerror(saved_errno) : "short write");
        return false;
    }
    return true;
}

} // namespace kalo::pc
