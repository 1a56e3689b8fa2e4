#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kalo::pc {

// The cameras whose upgrades started since the last report, and, once the last of them has
// ended, `upgrade-batch-<yyyyMMdd_HHmmss>.csv` in the log directory with one row per camera.
// The file is opened in spreadsheets, so no field may be read there as a formula.
class BatchReport
{
public:
    struct Row
    {
        QString address;
        // Hexadecimal, upper case, as the upgrade history has it.
        QString uuid;
        QString serial;
        QString from_version;
        QString to_version;
        // "Successful" or "Failed", untranslated.
        QString result;
        qint64 seconds = 0;
    };

    // A camera started again before the report keeps one row, its latest attempt's.
    void begin(const QByteArray& uuid);
    // Ends the camera's attempt; ignored for a camera this batch did not start.
    void end(const QByteArray& uuid, const Row& row);
    bool isPending(const QByteArray& uuid) const;
    // True when the batch holds cameras and none of them is still upgrading.
    bool isEnded() const;

    // Writes the ended batch into `dir` and starts a new one; the path written, or empty,
    // with one log line, when the file could not be saved.
    QString write(const QString& dir, const QDateTime& time);

    static QByteArray toCsv(const QList<Row>& rows);
    // One field as RFC 4180 quotes it, a leading formula character neutralised first.
    static QString csvField(const QString& text);

private:
    struct Entry
    {
        QByteArray uuid;
        bool ended = false;
        Row row;
    };

    Entry* find(const QByteArray& uuid);
    const Entry* find(const QByteArray& uuid) const;

    QList<Entry> entries_;
};

} // namespace kalo::pc
