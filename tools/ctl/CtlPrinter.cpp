#include "CtlPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVector>

namespace {

QString scalarText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("-");
    default:
        return QString::fromUtf8(
            value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
}

void appendLines(const QString& prefix, const QJsonValue& value, QStringList* lines)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty())
            lines->append(prefix + QStringLiteral(": -"));
        for (auto it = object.begin(); it != object.end(); ++it)
            appendLines(prefix.isEmpty() ? it.key() : prefix + '.' + it.key(), it.value(), lines);
        return;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty())
            lines->append(prefix + QStringLiteral(": -"));
        for (int i = 0; i < array.size(); ++i)
            appendLines(QStringLiteral("%1[%2]").arg(prefix).arg(i), array.at(i), lines);
        return;
    }
    lines->append(prefix + QStringLiteral(": ") + scalarText(value));
}

QJsonDocument parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json);
}

} // namespace

QString CtlPrinter::cameraTable(const QByteArray& json)
{
    const QJsonArray cameras = parse(json).object().value(QLatin1String("cameras")).toArray();
    if (cameras.isEmpty())
        return QStringLiteral("no camera\n");
    static const char* const columns[] = {"serial", "name", "mode", "firmware", "selected"};
    constexpr int kColumns = sizeof(columns) / sizeof(columns[0]);
    QVector<QStringList> rows;
    QStringList header;
    for (const char* column : columns)
        header.append(QString::fromLatin1(column).toUpper());
    rows.append(header);
    for (const QJsonValue& camera : cameras) {
        QStringList row;
        for (const char* column : columns)
            row.append(scalarText(camera.toObject().value(QLatin1String(column))));
        rows.append(row);
    }
    QVector<int> widths(kColumns, 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < kColumns; ++c)
            widths[c] = qMax(widths[c], row.at(c).size());
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < kColumns; ++c)
            line += c + 1 < kColumns ? row.at(c).leftJustified(widths[c] + 2) : row.at(c);
        text += line + '\n';
    }
    return text;
}

QString CtlPrinter::stateLines(const QByteArray& json)
{
    const QJsonDocument document = parse(json);
    if (!document.isObject())
        return QString::fromUtf8(json) + '\n';
    QStringList lines;
    appendLines(QString(), document.object(), &lines);
    return lines.join('\n') + '\n';
}

QString CtlPrinter::errorText(const QByteArray& json)
{
    const QJsonValue error = parse(json).object().value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    return QString::fromUtf8(json.left(200)).trimmed();
}

QByteArray CtlPrinter::eventLine(const QByteArray& message)
{
    const QJsonDocument document = parse(message);
    if (document.isNull())
        return message.simplified();
    return document.toJson(QJsonDocument::Compact);
}
