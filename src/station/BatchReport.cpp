/*
 * Collects one row per camera of an upgrade batch and saves the batch as a CSV file. A camera
 * enters through begin(), gets its row through end(), and once isEnded() holds the caller may call
 * write(), which empties the list for the next batch. Nothing here locks, so the caller has to
 * serialise access to the entries.
 */
#include "station/BatchReport.h"

#include "station/StationLog.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>

namespace kalo::pc {

namespace {

// Two batches ending within one second must not overwrite each other's report.
constexpr int kMaxNameTries = 100;

} // namespace

void BatchReport::begin(const QByteArray& uuid)
{
    // A restarted camera keeps its place in the report, and clearing the flag holds the report
    // back until end() overwrites the old row.
    if (Entry* entry = find(uuid)) {
        entry->ended = false;
        return;
    }
    entries_.append(Entry{uuid, false, Row()});
}

void BatchReport::end(const QByteArray& uuid, const Row& row)
{
    Entry* entry = find(uuid);
    if (entry == nullptr)
        return;
    entry->ended = true;
    entry->row = row;
}

bool BatchReport::isPending(const QByteArray& uuid) const
{
    const Entry* entry = find(uuid);
    return entry != nullptr && !entry->ended;
}

bool BatchReport::isEnded() const
{
    // An empty batch counts as not ended, so a caller that polls this does not write a report
    // without rows.
    if (entries_.isEmpty())
        return false;
    for (const Entry& entry : entries_) {
        if (!entry.ended)
            return false;
    }
    return true;
}

QString BatchReport::write(const QString& dir, const QDateTime& time)
{
    QList<Row> rows;
    for (const Entry& entry : qAsConst(entries_))
        rows.append(entry.row);
    // The batch is emptied before any step that can fail, so a failed save is not tried again with
    // these rows.
    entries_.clear();

    if (!QDir().mkpath(dir)) {
        qCWarning(lcStation) << "Cannot create the log directory" << dir;
        return QString();
    }
    const QString stem = QDir(dir).filePath(QStringLiteral("upgrade-batch-")
                                            + time.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    QString path = stem + QStringLiteral(".csv");
    // With the plain name taken, n = 2 gives "-2", then "-3" and so on up to "-100"; if that
    // exists too, n is 101 and the report is given up.
    for (int n = 2; QFile::exists(path); ++n) {
        if (n > kMaxNameTries) {
            qCWarning(lcStation) << "No free name for the batch report" << stem;
            return QString();
        }
        path = stem + QStringLiteral("-%1.csv").arg(n);
    }
    QSaveFile file(path);
    // QSaveFile puts the file in place only on commit(), so a failed write leaves no half-written
    // report under this name.
    if (!file.open(QIODevice::WriteOnly) || file.write(toCsv(rows)) < 0 || !file.commit()) {
        qCWarning(lcStation) << "Cannot write the batch report" << path << file.errorString();
        return QString();
    }
    return path;
}

QByteArray BatchReport::toCsv(const QList<Row>& rows)
{
    QByteArray csv("address,uuid,serial,from,to,result,seconds\r\n");
    for (const Row& row : rows) {
        const QStringList fields{csvField(row.address),       csvField(row.uuid),
                                 csvField(row.serial),        csvField(row.from_version),
                                 csvField(row.to_version),    csvField(row.result),
                                 QString::number(row.seconds)};
        csv += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return csv;
}

QString BatchReport::csvField(const QString& text)
{
    QString field = text;
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: -5,3 becomes
    // "'-5,3".
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
                        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quoted)
        return field;
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

BatchReport::Entry* BatchReport::find(const QByteArray& uuid)
{
    for (Entry& entry : entries_) {
        if (entry.uuid == uuid)
            return &entry;
    }
    return nullptr;
}

const BatchReport::Entry* BatchReport::find(const QByteArray& uuid) const
{
    for (const Entry& entry : entries_) {
        if (entry.uuid == uuid)
            return &entry;
    }
    return nullptr;
}

} // namespace kalo::pc
