#pragma once

#include "logging/Logger.h"

#include <QBasicTimer>
#include <QFile>
#include <QString>

#include <memory>

class QSettings;

namespace kalo::pc {

// Appends records to a file named by a settings group, rotates it by size into numbered
// backups (".1" newest) and rereads its settings periodically so that edits of the settings
// file take effect while the application runs. Records go to standard error while no file
// is open.
class FileLogger : public Logger
{
    Q_OBJECT

public:
    // refreshInterval in ms; 0 or less rereads the settings only on refreshSettings().
    FileLogger(QSettings* settings, int refreshInterval, QObject* parent = nullptr);
    // A relative file name is taken below relative_base instead of the settings file's
    // directory, for settings kept apart from the logs.
    FileLogger(QSettings* settings, const QString& relative_base, int refreshInterval,
               QObject* parent = nullptr);
    ~FileLogger() override;

    void refreshSettings();
    void open();
    void close();
    // Shifts the numbered backups up and makes the log file backup ".1"; the flush timer
    // closes the file before and opens a new one after.
    void rotate();
    void write(const LogMessage* msg) override;

    // Longer templates from the settings are ignored in favour of the defaults: every
    // record is built from them, so their length multiplies into every line written.
    static constexpr int kMaxFormatLength = 1024;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QString backupName(int number) const;

    QString file_name_;
    qint64 max_size_ = 0;
    int max_backups_ = 0;
    QString filter_rules_;
    QSettings* settings_;
    QString relative_base_;
    std::unique_ptr<QFile> file_;
    QBasicTimer refresh_timer_;
    QBasicTimer flush_timer_;
};

} // namespace kalo::pc
