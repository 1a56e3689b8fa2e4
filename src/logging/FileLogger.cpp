#include "FileLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimerEvent>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace kalo::pc {

namespace {

constexpr int kFlushIntervalMs = 1000;

const QString kDefaultMsgFormat = QStringLiteral("{timestamp} {type} {msg}");
const QString kDefaultTimestampFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// An unquoted value with a comma reads back as a list; the user meant the text as typed.
QString readString(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", "));
    return value.toString();
}

// An empty or oversized template would silently empty or bloat every record.
QString readFormat(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QString format = readString(settings, key);
    if (format.isEmpty() || format.size() > FileLogger::kMaxFormatLength)
        return fallback;
    return format;
}

// Non-numeric values read as the default.
qint64 readNumber(const QSettings& settings, const QString& key, qint64 fallback)
{
    bool ok = false;
    // A missing key fails the conversion as well and so gives the fallback.
    const qint64 number = settings.value(key).toLongLong(&ok);
    return ok ? number : fallback;
}

// Qt wants one rule a line, but a settings value stays on one line: rules are separated by
// ';' there (quoted, as an unquoted ';' starts a comment) or by ',' (which reads as a list).
QString readFilterRules(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    const QStringList parts = value.userType() == QMetaType::QStringList
                                  ? value.toStringList()
                                  : QStringList{value.toString()};
    QStringList rules;
    for (const QString& part : parts) {
        for (const QString& piece : part.split(QLatin1Char(';'))) {
            const QString rule = piece.trimmed();
            if (!rule.isEmpty())
                rules << rule;
        }
    }
    return rules.join(QLatin1Char('\n'));
}

} // namespace

FileLogger::FileLogger(QSettings* settings, int refreshInterval, QObject* parent)
    : FileLogger(settings, QString(), refreshInterval, parent)
{
}

FileLogger::FileLogger(QSettings* settings, const QString& relative_base, int refreshInterval,
                       QObject* parent)
    : Logger(parent)
    , settings_(settings)
    , relative_base_(relative_base)
{
    if (refreshInterval > 0)
        refresh_timer_.start(refreshInterval, this);
    flush_timer_.start(kFlushIntervalMs, this);
    refreshSettings();
}

FileLogger::~FileLogger()
{
    uninstallMsgHandler();
    refresh_timer_.stop();
    flush_timer_.stop();
    close();
}

void FileLogger::refreshSettings()
{
    Locker lock;
    const QString previous = file_name_;
    settings_->sync();

    QString name = readString(*settings_, QStringLiteral("filename"));
    if (!name.isEmpty() && QDir::isRelativePath(name))
        name = relative_base_.isEmpty()
                   ? QFileInfo(settings_->fileName()).absoluteDir().absoluteFilePath(name)
                   : QDir::cleanPath(QDir(relative_base_).absoluteFilePath(name));
    file_name_ = name;

    max_size_ = readNumber(*settings_, QStringLiteral("max_size"), 0);
    // Anything beyond int range is as good as unlimited; 0 or less means unlimited too.
    max_backups_ = static_cast<int>(
        std::clamp<qint64>(readNumber(*settings_, QStringLiteral("max_backups"), 0), 0,
                           std::numeric_limits<int>::max()));
    msg_format_ = readFormat(*settings_, QStringLiteral("msg_format"), kDefaultMsgFormat);
    timestamp_format_
        = readFormat(*settings_, QStringLiteral("timestamp_format"), kDefaultTimestampFormat);
    min_level_ = clampMinLevel(readNumber(*settings_, QStringLiteral("min_level"), 0));
    buffer_size_ = clampBufferSize(readNumber(*settings_, QStringLiteral("buffer_size"), 0));

    // The rules are process-wide; resetting them on every reread would also undo rules set
    // elsewhere, so they are only applied when this file's rules change. Empty rules enable
    // every category again.
    const QString rules = readFilterRules(*settings_, QStringLiteral("rules"));
    if (rules != filter_rules_) {
        filter_rules_ = rules;
        QLoggingCategory::setFilterRules(filter_rules_);
    }

    if (file_name_ != previous) {
        writeToStderr(QStringLiteral("Logging to %1\n").arg(file_name_));
        close();
        open();
    }
}

void FileLogger::open()
{
    Locker lock;
    if (file_name_.isEmpty()) {
        writeToStderr(QStringLiteral("Name of logFile is empty"));
        return;
    }
    auto file = std::make_unique<QFile>(file_name_);
    const QString dir = QFileInfo(*file).absolutePath();
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        writeToStderr(
            QStringLiteral("Cannot open log file %1: %2").arg(file_name_, file->errorString()));
        return;
    }
    // The file is stored only after it has opened, so a set file_ means there is an open file;
    // write and timerEvent rely on that.
    file_ = std::move(file);
}

void FileLogger::close()
{
    Locker lock;
    if (file_) {
        file_->close();
        file_.reset();
    }
}

void FileLogger::rotate()
{
    Locker lock;
    int count = 0;
    // Counts backups without a gap from ".1" upwards; files numbered beyond a gap are not counted.
    while (QFile::exists(backupName(count + 1)))
        ++count;
    // Makes room for one more backup within the limit. With a limit of 3 and backups .1 to .5, the
    // files .5, .4 and .3 are removed and count becomes 2; then .2 moves to .3, .1 to .2 and the
    // log file to .1.
    if (max_backups_ > 0 && count >= max_backups_) {
        for (int number = count; number >= max_backups_; --number)
            QFile::remove(backupName(number));
        count = max_backups_ - 1;
    }
    // Runs from the highest number down because QFile::rename does not overwrite: each target name
    // must have been vacated first.
    for (int number = count; number >= 1; --number)
        QFile::rename(backupName(number), backupName(number + 1));
    QFile::rename(file_name_, backupName(1));
}

void FileLogger::write(const LogMessage* msg)
{
    Locker lock;
    if (file_) {
        file_->write(msg->toString(msg_format_, timestamp_format_).toLocal8Bit());
        if (msg->getType() >= QtCriticalMsg)
            file_->flush();
        if (file_->error() == QFileDevice::NoError)
            return;
        writeToStderr(QStringLiteral("Cannot write to log file %1: %2")
                          .arg(file_name_, file_->errorString()));
        // Dropping the file sends this record, and those that follow, to standard error through
        // Logger::write until a file is opened again.
        close();
    }
    Logger::write(msg);
}

void FileLogger::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == refresh_timer_.timerId()) {
        refreshSettings();
    } else if (event->timerId() == flush_timer_.timerId()) {
        Locker lock;
        if (!file_)
            return;
        file_->flush();
        // The size is checked on this timer and not on each write, so a file can grow past the
        // limit before it is rotated.
        if (max_size_ > 0 && file_->size() >= max_size_) {
            close();
            rotate();
            open();
        }
    } else {
        Logger::timerEvent(event);
    }
}

QString FileLogger::backupName(int number) const
{
    // One arg() call: a "%2" inside the file name must not be taken as the second marker.
    return QStringLiteral("%1.%2").arg(file_name_, QString::number(number));
}

} // namespace kalo::pc
