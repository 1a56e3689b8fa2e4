// Digests taken while a package arrives against what its file gives: the whole-file MD5,
// verification from the streamed digests (same verdict, same log lines, only headers read
// back), for downloads that end short or carry wrong bytes, in chunks of every size.
#include "MessageCapture.h"
#include "PackageImage.h"

#include "package/FirmwarePackage.h"
#include "package/IncomingPackage.h"
#include "package/RegionDigests.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <memory>

using kalo::pc::FirmwarePackage;
using kalo::pc::IncomingPackage;
using kalo::pc::RegionDigests;

namespace {

// Counts what verification reads from the file.
class CountingFile : public QFile
{
public:
    using QFile::QFile;
    qint64 bytesRead() const { return read_; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = QFile::readData(data, max);
        if (n > 0)
            read_ += n;
        return n;
    }

private:
    qint64 read_ = 0;
};

struct Verdict
{
    bool ok = false;
    QStringList critical;
    qint64 read = 0;
};

Verdict verifyFresh(const QString& path)
{
    MessageCapture log;
    const bool ok = FirmwarePackage(path, PackageImage::standardInfo()).verifyFirmware();
    return {ok, log.critical(), 0};
}

Verdict verifyFrom(const QString& path, RegionDigests& digests)
{
    auto file = std::make_unique<CountingFile>(path);
    CountingFile* counted = file.get();
    // Unbuffered, so that what is counted is what verification asked for.
    file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    MessageCapture log;
    FirmwarePackage package(std::move(file), PackageImage::standardInfo());
    const bool ok = package.verifyFirmware(digests);
    return {ok, log.critical(), counted->bytesRead()};
}

// Writes `bytes` to `path` in chunks of `chunk`, handing each to `incoming` once on disk, as
// the downloader does.
void arrive(const QString& path, const QByteArray& bytes, int chunk, qint64 announced,
            std::unique_ptr<IncomingPackage>& incoming)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    incoming
        = std::make_unique<IncomingPackage>(path, announced, true, PackageImage::standardInfo());
    for (int pos = 0; pos < bytes.size(); pos += chunk) {
        const QByteArray piece = bytes.mid(pos, chunk);
        QCOMPARE(file.write(piece), qint64(piece.size()));
        incoming->append(piece);
    }
    incoming->finish();
}

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

} // namespace

class TestIncomingPackage : public QObject
{
    Q_OBJECT

private slots:
    void arrivingPackage_data();
    void arrivingPackage();
    void endsShort_data();
    void endsShort();
    void streamedRegions_data();
    void streamedRegions();
};

void TestIncomingPackage::arrivingPackage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("chunk");

    for (int chunk : {1, 97, 256, 4096, 1 << 20}) {
        for (const char* fault :
             {"none", "module data", "camera packet", "camera header", "package header"})
            QTest::addRow("%s, chunks of %d", fault, chunk) << QString(fault) << chunk;
    }
}

// Every way the bytes can be wrong meets the checks that reading the file would meet.
void TestIncomingPackage::arrivingPackage()
{
    QFETCH(QString, fault);
    QFETCH(int, chunk);

    PackageImage image = PackageImage::standard();
    if (fault == "module data")
        image.flip(image.moduleDataPos(2) + 5);
    else if (fault == "camera packet")
        image.flip(image.packetPos(1) + 3);
    else if (fault == "camera header")
        image.flip(image.camModuleHeader(2) + PackageImage::kPacketSize);
    else if (fault == "package header")
        image.flip(PackageImage::kTotalSize);

    QTemporaryDir dir;
    const QString path = dir.filePath(PackageImage::standardName());
    std::unique_ptr<IncomingPackage> incoming;
    arrive(path, image.bytes, chunk, image.bytes.size(), incoming);
    QVERIFY(incoming);

    QCOMPARE(incoming->received(), qint64(image.bytes.size()));
    QCOMPARE(incoming->md5(), md5(image.bytes));
    const Verdict fresh = verifyFresh(path);
    const Verdict streamed = verifyFrom(path, incoming->digests());
    QCOMPARE(streamed.ok, fault == "none");
    QCOMPARE(streamed.ok, fresh.ok);
    QCOMPARE(streamed.critical, fresh.critical);
    // Only headers are read back (the package's, the modules', the camera package's), by
    // the planning pass and again by the checking pass; no data region.
    const qint64 headers = 2 * (256 * (1 + 3) + 256 * (1 + 3));
    QVERIFY2(streamed.read <= headers, qPrintable(QString::number(streamed.read)));
}

void TestIncomingPackage::endsShort_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("chunk");

    const PackageImage image = PackageImage::standard();
    const int rows[] = {0,
                        100,
                        256 * 4,
                        int(image.cameraBase()) + 300,
                        int(image.packetPos(2)),
                        image.bytes.size() - 1};
    for (int cut : rows) {
        for (int chunk : {1, 500, 1 << 20})
            QTest::addRow("cut at %d, chunks of %d", cut, chunk) << cut << chunk;
    }
}

// A stream that ends short has no MD5, and no digest of bytes it never carried: once the
// file is whole after all, verification reads what is missing and passes.
void TestIncomingPackage::endsShort()
{
    QFETCH(int, cut);
    QFETCH(int, chunk);

    const PackageImage image = PackageImage::standard();
    QTemporaryDir dir;
    const QString path = dir.filePath(PackageImage::standardName());
    std::unique_ptr<IncomingPackage> incoming;
    arrive(path, image.bytes.left(cut), chunk, image.bytes.size(), incoming);
    QVERIFY(incoming);
    QCOMPARE(incoming->received(), qint64(cut));
    QVERIFY(incoming->md5().isEmpty());

    QVERIFY(image.write(path));
    const Verdict streamed = verifyFrom(path, incoming->digests());
    QVERIFY2(streamed.ok, qPrintable(streamed.critical.join('\n')));
}

void TestIncomingPackage::streamedRegions_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    // Bytes fed before the region is requested, and in all.
    QTest::addColumn<int>("requested_at");
    QTest::addColumn<int>("fed");
    QTest::addColumn<bool>("streamed");

    QTest::newRow("requested before any byte") << 10 << 5000 << 0 << 9000 << true;
    QTest::newRow("requested as its first byte comes") << 3000 << 100 << 3000 << 9000 << true;
    QTest::newRow("first byte already passed") << 2999 << 100 << 3000 << 9000 << false;
    QTest::newRow("stream ends inside it") << 8000 << 2000 << 0 << 9000 << false;
    QTest::newRow("stream ends at its end") << 7000 << 2000 << 0 << 9000 << true;
    QTest::newRow("spans many blocks") << 1 << 3 * (1 << 20) << 0 << 4 * (1 << 20) << true;
}

// A region is digested from the stream only when the stream carried all of it; the rest
// comes from the device, with the same result either way.
void TestIncomingPackage::streamedRegions()
{
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(int, requested_at);
    QFETCH(int, fed);
    QFETCH(bool, streamed);

    QByteArray bytes(qMax(fed, offset + length), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    const QByteArray region = bytes.mid(offset, length);
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(region.constData()), size_t(region.size())));

    RegionDigests digests;
    digests.beginStream();
    // Overlapping company, so that several lanes run.
    digests.request(RegionDigests::Md5, 0, fed);
    digests.feed(bytes.constData(), requested_at);
    digests.request(RegionDigests::Md5, offset, length);
    digests.request(RegionDigests::Crc32, offset, length);
    for (int pos = requested_at; pos < fed; pos += 777)
        digests.feed(bytes.constData() + pos, qMin(777, fed - pos));
    digests.endStream();

    QCOMPARE(digests.md5(0, fed), md5(bytes.left(fed)));
    QCOMPARE(digests.md5(offset, length).isEmpty(), !streamed);
    QCOMPARE(digests.crc32(offset, length).has_value(), streamed);
    if (streamed) {
        QCOMPARE(digests.md5(offset, length), md5(region));
        QCOMPARE(*digests.crc32(offset, length), crc);
    }

    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(digests.compute(&device));
    QCOMPARE(digests.md5(offset, length), md5(region));
    QCOMPARE(*digests.crc32(offset, length), crc);
}

QTEST_GUILESS_MAIN(TestIncomingPackage)
#include "tst_IncomingPackage.moc"
