/*
 * Checks that one face can be taken out of a font collection as a collection of its own, and that
 * damaged input is refused with the right message. Most cases work on a small two-face collection
 * assembled in memory, so each expected offset, tag and length is known. The refusal cases spoil a
 * few bytes of it before extracting. The command-line tool is then compared with the class on the
 * same bytes, and the staged font, if there is one, is registered with Qt.
 */
#include "FontCollection.h"

#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

// The tag must be exactly four bytes long, because a directory record is the tag followed by three
// 32-bit numbers, 16 bytes in all.
struct Table
{
    QByteArray tag;
    QByteArray data;
};

void put32(QByteArray& out, quint32 value)
{
    char buf[4];
    qToBigEndian(value, buf);
    out.append(buf, 4);
}

// Does no bounds check: four bytes must exist from the given position on.
quint32 get32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// A collection of faces, each listing its tables; a table shared by two faces is stored once,
// as in the shipped CJK collection.
QByteArray collection(const QList<QList<Table>>& faces)
{
    QByteArray head("ttcf");
    put32(head, 0x00010000);
    put32(head, quint32(faces.size()));
    // Where the first directory starts: 12 bytes of header plus one 4-byte offset per face, so 20
    // for two faces.
    int at = head.size() + 4 * faces.size();
    QByteArray directories;
    QList<int> directory_at;
    // The first pass only reserves zeroed directories, because their total size must be known
    // before any table offset can be. For kFaces they take 12 + 2 * 16 = 44 bytes at 20 and 12 + 3
    // * 16 = 60 bytes at 64, so the data starts at 124.
    for (const QList<Table>& face : faces) {
        directory_at << at + directories.size();
        directories.append("OTTO", 4);
        // A 16-bit big-endian count whose high byte is fixed at zero, so a face may list at most
        // 255 tables.
        directories.append(char(0)).append(char(face.size()));
        directories.append(6, '\0');
        directories.append(16 * face.size(), '\0');
    }
    const int data_at = at + directories.size();
    QByteArray data;
    QHash<QByteArray, int> stored;
    for (int f = 0; f < faces.size(); ++f) {
        for (int t = 0; t < faces[f].size(); ++t) {
            const Table& table = faces[f][t];
            // Keyed by content, not by tag. The second face finds "shared outlines" already stored
            // and points at the same offset, 124.
            if (!stored.contains(table.data)) {
                stored.insert(table.data, data_at + data.size());
                data.append(table.data);
                // Keeps every table on a 4-byte boundary, which the extraction test also demands
                // of the result. The 15 bytes of "shared outlines" are padded to 16, so the next
                // table lands at 140; the recorded length stays 15.
                while (data.size() % 4)
                    data.append('\0');
            }
            QByteArray record = table.tag;
            // A made-up checksum that differs by table position, not one computed from the data.
            // The extraction test expects to find it carried over unchanged.
            put32(record, 0x12345678u + quint32(t));
            put32(record, quint32(stored.value(table.data)));
            put32(record, quint32(table.data.size()));
            // Directory offsets count from the start of the file, so at is subtracted to index
            // into this buffer. The record has the same 16 bytes as the gap it fills, which keeps
            // all offsets valid.
            directories.replace(directory_at[f] - at + 12 + 16 * t, 16, record);
        }
    }
    for (int offset : directory_at)
        put32(head, quint32(offset));
    return head + directories + data;
}

// The faces differ in their number of tables, share one, and the second has a table of 13 bytes,
// so sharing, padding and counting are all exercised.
const QList<QList<Table>> kFaces{
    {{"CFF ", "shared outlines"}, {"name", "face zero"}},
    {{"CFF ", "shared outlines"}, {"cmap", "map"}, {"name", "face one, odd"}},
};

using Edit = std::function<void(QByteArray&)>;

} // namespace

// Lets a std::function travel as a column of test data.
Q_DECLARE_METATYPE(Edit)

class TestFontFace : public QObject
{
    Q_OBJECT

private slots:
    void extractsOneFaceWithItsTables_data();
    void extractsOneFaceWithItsTables();
    void refusesWhatDoesNotFit_data();
    void refusesWhatDoesNotFit();
    void toolWritesNothingOnFailure();
    void shippedFaceRegistersOneFamily();
};

void TestFontFace::extractsOneFaceWithItsTables_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first face") << 0;
    QTest::newRow("second face, a table of odd length") << 1;
}

void TestFontFace::extractsOneFaceWithItsTables()
{
    QFETCH(int, index);
    QString error;
    const QByteArray one = FontCollection(collection(kFaces)).extract(index, error);
    QVERIFY2(!one.isEmpty(), qPrintable(error));

    QCOMPARE(FontCollection(one).faceCount(), 1);
    const int directory = int(get32(one, 12));
    QCOMPARE(one.mid(directory, 4), QByteArray("OTTO"));
    const QList<Table>& tables = kFaces[index];
    QCOMPARE(int(quint8(one.at(directory + 5))), tables.size());
    for (int t = 0; t < tables.size(); ++t) {
        // Within a record the tag is at 0, the checksum at 4, the offset at 8 and the length at
        // 12.
        const int record = directory + 12 + 16 * t;
        QCOMPARE(one.mid(record, 4), tables[t].tag);
        QCOMPARE(get32(one, record + 4), 0x12345678u + quint32(t));
        const quint32 offset = get32(one, record + 8);
        QCOMPARE(offset % 4, 0u);
        QCOMPARE(one.mid(int(offset), int(get32(one, record + 12))), tables[t].data);
    }
    // Extracting the only face of the result gives the result again.
    QCOMPARE(FontCollection(one).extract(0, error), one);
}

void TestFontFace::refusesWhatDoesNotFit_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");

    QTest::newRow("not a collection")
        << Edit([](QByteArray& b) { b.replace(0, 4, "OTTO"); }) << 0 << "not a font collection";
    QTest::newRow("no such face") << Edit([](QByteArray&) {}) << 2 << "no face 2 among 2";
    QTest::newRow("negative face") << Edit([](QByteArray&) {}) << -1 << "no face -1 among 2";
    // Byte 11 is the low byte of the face count. 200 faces would need 812 bytes of header, far
    // more than the file holds.
    QTest::newRow("face count beyond the file")
        << Edit([](QByteArray& b) { b[11] = char(200); }) << 0 << "not a font collection";
    // Byte 12 is the top byte of the first face's offset, which turns from 20 into 0x7F000014.
    QTest::newRow("face outside the file")
        << Edit([](QByteArray& b) { b[12] = char(0x7F); }) << 0 << "face 0 lies outside the file";
    // Leaves 40 bytes, while the first directory would run from 20 to 64.
    QTest::newRow("table directory cut short")
        << Edit([](QByteArray& b) { b.truncate(int(get32(b, 12)) + 20); }) << 0
        << "table directory of face 0 does not fit";
    // Raises the top byte of the offset in the first record. The message names the tag in
    // hexadecimal: 43464620 is "CFF ".
    QTest::newRow("table outside the file")
        << Edit([](QByteArray& b) { b[int(get32(b, 12)) + 12 + 8] = char(0x7F); }) << 0
        << "table 43464620 lies outside the file";
}

void TestFontFace::refusesWhatDoesNotFit()
{
    QFETCH(Edit, edit);
    QFETCH(int, index);
    QFETCH(QString, error);
    QByteArray bytes = collection(kFaces);
    edit(bytes);
    QString said;
    QVERIFY(FontCollection(bytes).extract(index, said).isEmpty());
    QCOMPARE(said, error);
}

void TestFontFace::toolWritesNothingOnFailure()
{
    QTemporaryDir dir;
    QFile in(dir.filePath("in.ttc"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(collection(kFaces));
    in.close();
    const QString tool = qEnvironmentVariable("PRAVIX_FONTFACE");
    const QString out = dir.filePath("out.ttc");

    // Exactly 1 also proves that the tool ran, since QProcess::execute returns a negative value
    // when it cannot start or crashes. The good run below uses the same paths, so the refusal
    // comes from the face number alone.
    QCOMPARE(QProcess::execute(tool, {in.fileName(), "5", out}), 1);
    QVERIFY(!QFile::exists(out));
    QCOMPARE(QProcess::execute(tool, {in.fileName(), "1", out}), 0);
    QString error;
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), FontCollection(collection(kFaces)).extract(1, error));
}

// The face the build stages registers as the one family the window uses.
void TestFontFace::shippedFaceRegistersOneFamily()
{
    QFile staged(qEnvironmentVariable("PRAVIX_STAGED_FONT"));
    if (!staged.exists())
        QSKIP("no staged font in this build");
    QVERIFY(staged.open(QIODevice::ReadOnly));
    const QByteArray bytes = staged.readAll();
    QCOMPARE(FontCollection(bytes).faceCount(), 1);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    QVERIFY(id >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"Noto Sans CJK JP"});
}

// Creates a GUI application object, which QFontDatabase needs.
QTEST_MAIN(TestFontFace)
#include "tst_FontFace.moc"
