/*
 * Derives the per-device package of one source along several paths and requires the same bytes
 * from each, then checks that a failed derivation leaves the directory as it was. Sources come
 * from PackageImage, from built(), which lays packets out in a chosen order, or from
 * sharedBytes(), which makes two packets use the same data. write() puts an image into a
 * subdirectory of a temporary directory that init() renews before each run. The reference is
 * computed from the image in memory, so the paths are not merely compared with one another.
 */
#include "CountingFile.h"
#include "MessageCapture.h"
#include "PackageImage.h"
#include "package/FirmwarePackage.h"
#include "package/IncomingPackage.h"
#include "package/PackageBuilder.h"
#include "package/RegionDigests.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::CameraPackage;
using kalo::pc::FirmwarePackage;
using kalo::pc::IncomingPackage;
using kalo::pc::PackageBuilder;
using kalo::pc::RegionDigests;

// Both types appear as table columns. PackageImage is carried by value, so a row holds the whole
// package and the test may use it freely.
Q_DECLARE_METATYPE(PackageImage)
Q_DECLARE_METATYPE(FirmwarePackage::Derivation)

namespace {

// An unreadable file gives an empty array, which cannot equal a reference that has content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The standard camera with packets `ids` in that order in the file, packet 7 holding
// `packet7` bytes.
PackageImage built(const QList<uint32_t>& ids, int packet7 = -1)
{
    // The builder writes a real file, which is then read back into a PackageImage. The order of
    // `ids` becomes the order of the packets in the camera module.
    PackageBuilder b;
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.device_type = "kivu camera";
    b.version = 0x01000203;
    PackageBuilder::Module camera;
    camera.device_id = 1;
    camera.name = "camera";
    camera.unite_version = 7;
    for (uint32_t id : ids) {
        PackageBuilder::CameraModule c;
        c.packet_id = id;
        // A `packet7` of -1 keeps the full data, and 0 gives an empty packet, which is a different
        // case from having no packet 7. Other packets ignore the argument.
        c.data = id == 7 && packet7 >= 0 ? PackageImage::packetData(7).left(packet7)
                                         : PackageImage::packetData(id);
        c.name = QString("packet%1").arg(id);
        // Gives each packet its own start: packet 3 gets 0x3000 and packet 7 gets 0x7000.
        c.flash_start = 0x1000 * id;
        camera.camera_modules.append(c);
    }
    // A second device that the derived package must leave out, as the reference is taken for
    // device 1 alone.
    PackageBuilder::Module other;
    other.device_id = 2;
    other.data = PackageImage::moduleData(2);
    b.modules = {camera, other};
    // The directory is deleted on return, so the bytes have to be in memory by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(PackageImage::standardName());
    PackageImage image;
    if (b.build(path))
        image.bytes = readAll(path);
    // Empty if the build failed. QVERIFY cannot be used in a function that returns a value, so the
    // test checks for empty bytes instead.
    return image;
}

// Packet 7's header names packet 0's bytes.
PackageImage sharedBytes()
{
    PackageImage image = PackageImage::standard();
    const qint64 p0 = image.camModuleHeader(0);
    const qint64 p7 = image.camModuleHeader(2);
    // Size and offset are copied together, so both headers describe exactly the same range of the
    // file.
    for (int field : {PackageImage::kPacketSize, PackageImage::kPacketOffset})
        image.setU32(p7 + field, image.u32(p0 + field));
    // The digest has to follow the data: with its old MD5, packet 7 would no longer match the
    // bytes it now points to.
    image.bytes.replace(static_cast<int>(p7 + PackageImage::kPacketMd5), 16,
                        image.bytes.mid(static_cast<int>(p0 + PackageImage::kPacketMd5), 16));
    // The header's own CRC comes after the last edit to it, and the seals above come after that.
    // In another order they would be taken over bytes that still change.
    image.sealInfoCrc(p7);
    image.sealAboveCamera();
    return image;
}

} // namespace

// The per-device package made in one read of the source, against the general derivation
// (which reads the packets again and goes through a temporary camera file) and against
// the reference worked out on the raw bytes.
class TestPerDeviceWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sameBytesAsTheGeneralDerivation_data();
    void sameBytesAsTheGeneralDerivation();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();

private:
    QString write(const PackageImage& image, const QString& sub);

    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before each test function and each row of its table. Replacing the pointer
// deletes the previous directory, so no output of an earlier row can be mistaken for a new one.
void TestPerDeviceWriter::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Returns the path, or an empty string when the directory or the file could not be made. Callers
// check for that before going on.
QString TestPerDeviceWriter::write(const PackageImage& image, const QString& sub)
{
    const QString path = dir_->filePath(sub + "/" + PackageImage::standardName());
    if (!QDir().mkpath(dir_->filePath(sub)) || !image.write(path))
        return QString();
    return path;
}

// The output wants packet 0 and then packet 7, so the rows vary where these lie in the source: in
// that order, reversed, with packet 3 between or before them, empty, or on the same bytes.
void TestPerDeviceWriter::sameBytesAsTheGeneralDerivation_data()
{
    QTest::addColumn<PackageImage>("image");
    QTest::newRow("standard") << PackageImage::standard();
    QTest::newRow("packets in output order") << built({0, 7});
    QTest::newRow("packet 7 before packet 0") << built({7, 3, 0});
    QTest::newRow("packet 0 last") << built({3, 7, 0});
    QTest::newRow("empty packet 7") << built({0, 3, 7}, 0);
    QTest::newRow("packets sharing bytes") << sharedBytes();
}

void TestPerDeviceWriter::sameBytesAsTheGeneralDerivation()
{
    QFETCH(PackageImage, image);
    QVERIFY(!image.bytes.isEmpty());
    const QString path = write(image, "src");
    QVERIFY(!path.isEmpty());
    const QByteArray reference = image.referenceDerived({1}, {0, 7});
    MessageCapture log;

    QByteArray general;
    {
        // The general path: verify first, then generate for device 1 with packets 0 and 7. Its
        // result is what the other paths are measured against once it matches the reference.
        FirmwarePackage pkg(path, PackageImage::standardInfo());
        QVERIFY(pkg.verifyFirmware());
        QList<FirmwarePackage::DEV_ID> devs{1};
        QList<CameraPackage::CAM_MDL_ID> packets{0, 7};
        QString out = dir_->filePath("general.bin");
        QVERIFY(pkg.generateFirmwarePackage(devs, packets, out));
        general = readAll(out);
    }
    QVERIFY(general == reference);

    // Verification and derivation together read each byte of the source at most once;
    // the headers, a few hundred bytes each, are read once per pass.
    qint64 read = 0;
    {
        // Unbuffered matters here: with QFile's own buffer, read-ahead would blur the count of
        // bytes the package asked for.
        auto file = std::make_unique<CountingFile>(path, &read);
        QVERIFY(file->open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        FirmwarePackage pkg(std::move(file), PackageImage::standardInfo());
        // Nothing is known about the regions beforehand, so this one call has to verify the source
        // as well as derive from it.
        RegionDigests digests;
        const QString out = dir_->filePath("single.bin");
        QCOMPARE(pkg.derivePerDevicePackage(out, digests), FirmwarePackage::Derived);
        QVERIFY(readAll(out) == general);
    }
    // The allowance of 16 * 256 = 4096 bytes covers headers that are read again in a later pass.
    // Reading beyond that means data was fetched twice.
    QVERIFY2(read <= image.bytes.size() + 16 * 256,
             qPrintable(QString("read %1 of %2").arg(read).arg(image.bytes.size())));

    // Verified first, then derived: only the packets are read again.
    {
        FirmwarePackage pkg(path, PackageImage::standardInfo());
        QVERIFY(pkg.verifyFirmware());
        const QString out = dir_->filePath("after.bin");
        QVERIFY(pkg.generatePerDevicePackage(out));
        QVERIFY(readAll(out) == general);
    }

    // With the digests taken while the package arrived, as the downloader has them.
    {
        IncomingPackage incoming(path, image.bytes.size(), true, PackageImage::standardInfo());
        // The pieces of 1000 bytes pay no heed to where headers and packets begin, as with data
        // from a network. mid() shortens the last one: 2500 bytes would arrive as 1000, 1000 and
        // 500.
        for (int at = 0; at < image.bytes.size(); at += 1000)
            incoming.append(image.bytes.mid(at, 1000));
        // Has to come before digests() is used, as it marks the end of the data.
        incoming.finish();
        FirmwarePackage pkg(path, PackageImage::standardInfo());
        const QString out = dir_->filePath("arrived.bin");
        QCOMPARE(pkg.derivePerDevicePackage(out, incoming.digests()), FirmwarePackage::Derived);
        QVERIFY(readAll(out) == general);
    }
}

// SourceInvalid means the source was rejected, GenerateFailed that a source which passed could not
// be turned into an output.
void TestPerDeviceWriter::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<FirmwarePackage::Derivation>("result");
    QTest::newRow("packet data broken") << "broken" << FirmwarePackage::SourceInvalid;
    QTest::newRow("other product") << "product" << FirmwarePackage::SourceInvalid;
    QTest::newRow("no camera module") << "no camera" << FirmwarePackage::GenerateFailed;
    QTest::newRow("output directory missing") << "no dir" << FirmwarePackage::GenerateFailed;
    QTest::newRow("output is the source") << "source" << FirmwarePackage::GenerateFailed;
}

void TestPerDeviceWriter::failuresLeaveNothing()
{
    QFETCH(QString, fault);
    QFETCH(FirmwarePackage::Derivation, result);
    PackageImage image = PackageImage::standard();
    QJsonObject info = PackageImage::standardInfo();
    if (fault == "broken") {
        image.flip(image.packetPos(0) + 3);
    } else if (fault == "product") {
        // The package itself is intact. It is the caller's info that names another platform, and
        // the mismatch alone makes the source invalid.
        info.insert("platform", "Hi3519");
    } else if (fault == "no camera") {
        // Module 0 gets device id 9, so there is no device 1 left. Its header CRC is renewed, so
        // the fault shows up at generation and not at verification.
        image.setU32(PackageImage::moduleHeader(0) + PackageImage::kDevId, 9);
        image.sealInfoCrc(PackageImage::moduleHeader(0));
    }
    const QString path = write(image, "fail");
    QVERIFY(!path.isEmpty());
    QString out = dir_->filePath("fail/Ugsys_" + PackageImage::standardName());
    if (fault == "no dir")
        out = dir_->filePath("fail/missing/Ugsys_x.bin");
    else if (fault == "source")
        out = path;

    MessageCapture log;
    FirmwarePackage pkg(path, info);
    RegionDigests digests;
    QCOMPARE(pkg.derivePerDevicePackage(out, digests), result);
    QVERIFY(!log.critical().isEmpty());
    // Hidden and system entries are included, so a partial output or temporary camera file under a
    // dotted name would show up too.
    QCOMPARE(QDir(dir_->filePath("fail")).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{PackageImage::standardName()});
    // Matters above all when the output path is the source: opening it for writing would have
    // emptied the package before it was read.
    QVERIFY(readAll(path) == image.bytes);
}

QTEST_GUILESS_MAIN(TestPerDeviceWriter)
#include "tst_PerDeviceWriter.moc"
