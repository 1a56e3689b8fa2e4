#pragma once

#include <QDateTime>
#include <QString>

namespace kalo::pc {

// One line per upgrade attempt in `upgrade-history.jsonl` of the application's log
// directory, whichever window or station ran it. Each record goes down in one write() on a
// file opened for appending, so a kill leaves whole lines only and several writers never
// interleave inside a line.
class UpgradeHistory
{
public:
    struct Record
    {
        QDateTime time;
        QString serial;
        // Hexadecimal, upper case, as the upgrade reports carry it.
        QString uuid;
        QString from_version;
        QString to_version;
        // "Successful", "Failed" or "Error", untranslated.
        QString result;
        qint64 seconds = 0;
        // Empty after a success.
        QString failure;
    };

    // The log directory beside the executable's.
    UpgradeHistory();
    explicit UpgradeHistory(const QString& dir);

    QString filePath() const { return path_; }

    // False, with one log line, when the line could not be written whole.
    bool append(const Record& record) const;

    static QByteArray toLine(const Record& record);

private:
    QString path_;
};

} // namespace kalo::pc
