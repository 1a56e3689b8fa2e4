#include "FontCollection.h"

#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kCollectionHeaderLen = 12;
constexpr int kOffsetTableLen = 12;
constexpr int kTableRecordLen = 16;
// More faces or tables than this is not a font file.
constexpr quint32 kMaxFaces = 1024;
constexpr quint16 kMaxTables = 256;

struct TableRecord
{
    QByteArray tag;
    quint32 checksum = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

bool fits(const QByteArray& bytes, quint64 offset, quint64 length)
{
    return offset <= quint64(bytes.size()) && length <= quint64(bytes.size()) - offset;
}

quint32 u32(const QByteArray& bytes, quint64 at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray& bytes, quint64 at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

void put32(QByteArray& out, quint32 value)
{
    char buf[4];
    qToBigEndian(value, buf);
    out.append(buf, 4);
}

void padTo4(QByteArray& out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

} // namespace

FontCollection::FontCollection(QByteArray bytes)
    : bytes_(std::move(bytes))
{
}

int FontCollection::faceCount() const
{
    if (!fits(bytes_, 0, kCollectionHeaderLen) || std::memcmp(bytes_.constData(), "ttcf", 4) != 0)
        return 0;
    const quint32 count = u32(bytes_, 8);
    if (count > kMaxFaces || !fits(bytes_, kCollectionHeaderLen, quint64(count) * 4))
        return 0;
    return int(count);
}

QByteArray FontCollection::extract(int index, QString& error) const
{
    const int faces = faceCount();
    if (faces == 0) {
        error = QStringLiteral("not a font collection");
        return {};
    }
    if (index < 0 || index >= faces) {
        error = QStringLiteral("no face %1 among %2").arg(index).arg(faces);
        return {};
    }
    const quint32 face = u32(bytes_, kCollectionHeaderLen + quint64(index) * 4);
    if (!fits(bytes_, face, kOffsetTableLen)) {
        error = QStringLiteral("face %1 lies outside the file").arg(index);
        return {};
    }
    const quint16 tables = u16(bytes_, face + 4);
    if (tables == 0 || tables > kMaxTables
        || !fits(bytes_, face + kOffsetTableLen, quint64(tables) * kTableRecordLen)) {
        error = QStringLiteral("table directory of face %1 does not fit").arg(index);
        return {};
    }
    std::vector<TableRecord> records;
    quint64 data_len = 0;
    for (quint16 i = 0; i < tables; ++i) {
        const quint64 at = face + kOffsetTableLen + quint64(i) * kTableRecordLen;
        TableRecord record{bytes_.mid(int(at), 4), u32(bytes_, at + 4), u32(bytes_, at + 8),
                           u32(bytes_, at + 12)};
        if (!fits(bytes_, record.offset, record.length)) {
            error = QStringLiteral("table %1 lies outside the file")
                        .arg(QString::fromLatin1(record.tag.toHex()));
            return {};
        }
        data_len += (quint64(record.length) + 3) / 4 * 4;
        records.push_back(record);
    }

    const quint32 directory = kCollectionHeaderLen + 4;
    const quint64 first_table
        = (directory + kOffsetTableLen + quint64(tables) * kTableRecordLen + 3) / 4 * 4;
    if (first_table + data_len > quint64(INT32_MAX)) {
        error = QStringLiteral("face %1 is too large").arg(index);
        return {};
    }
    QByteArray out;
    out.reserve(int(first_table + data_len));
    out.append("ttcf", 4);
    put32(out, 0x00010000);
    put32(out, 1);
    put32(out, directory);
    // The face's own offset table: version and the binary-search fields as they were.
    out.append(bytes_.constData() + face, kOffsetTableLen);
    quint64 offset = first_table;
    for (const TableRecord& record : records) {
        out.append(record.tag);
        put32(out, record.checksum);
        put32(out, quint32(offset));
        put32(out, record.length);
        offset += (quint64(record.length) + 3) / 4 * 4;
    }
    padTo4(out);
    for (const TableRecord& record : records) {
        out.append(bytes_.constData() + record.offset, int(record.length));
        padTo4(out);
    }
    return out;
}
