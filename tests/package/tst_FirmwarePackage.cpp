/*
 * Tests that a package is verified layer by layer and that smaller packages derived from it are
 * byte-exact. Most of the input comes from one standard image: a test writes it, or a copy with
 * one field broken and the outer checksums re-sealed, to a temporary directory under a name that
 * itself takes part in verification. It then verifies the file, derives from it where needed, and
 * compares the output with a reference worked out on the raw bytes. Captured log messages tell
 * which check refused a package, and directory listings show whether anything was left behind.
 */
#include "MessageCapture.h"
#include "PackageImage.h"

#include "comm/GlobalParams.h"
#include "package/FirmwarePackage.h"
#include "package/PackageBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using kalo::pc::CameraPackage;
using kalo::pc::FirmwarePackage;
using kalo::pc::GlobalParams;
using kalo::pc::PackageBuilder;

using Mutation = std::function<void(PackageImage&)>;
using IdList = QList<uint32_t>;
// Lets a std::function be stored in a test table column and read back with QFETCH.
Q_DECLARE_METATYPE(Mutation)

namespace {

// A file that cannot be opened reads as empty, so a comparison with non-empty expected bytes
// fails.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every name in `dir`, hidden ones included, so that a staged file left behind shows.
QStringList allEntries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// The temporary directory and the standard image are shared by all tests. The image is only read
// or copied, never changed in place, and the tests that list a directory work in a subfolder of
// their own, so files of other tests cannot disturb the listing.
class TestFirmwarePackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void verifiesStandardPackage();
    void nameRules_data();
    void nameRules();
    void verifyFailures_data();
    void verifyFailures();
    void laterCameraModuleReplacesEarlier();
    void emptyPackageVerifiesButCannotDerive();
    void productInfoComesFromGlobalParams();

    void derive_data();
    void derive();
    void deriveFailures_data();
    void deriveFailures();
    void derivedPackageDerivesAgain();
    void perDevicePackage();
    void failedDerivationKeepsTheTarget();
    void linkAtTheTargetIsReplaced();
    void concurrentDerivationsOfOneTarget();

private:
    // An empty name stands for the standard name; a name may also contain folders, which are
    // created.
    QString writeImage(const PackageImage& image, const QString& name = QString());

    QTemporaryDir dir_;
    PackageImage standard_;
};

// A failed check here makes QtTest skip the remaining tests, which would be meaningless without
// the image.
void TestFirmwarePackage::initTestCase()
{
    QVERIFY(dir_.isValid());
    standard_ = PackageImage::standard();
    QVERIFY(!standard_.bytes.isEmpty());
}

QString TestFirmwarePackage::writeImage(const PackageImage& image, const QString& name)
{
    const QString path = dir_.filePath(name.isEmpty() ? PackageImage::standardName() : name);
    QDir().mkpath(QFileInfo(path).path());
    // Only a warning, because QVERIFY expands to a plain return and cannot be used in a function
    // that returns a value. The caller's own checks then fail on the file.
    if (!image.write(path))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestFirmwarePackage::verifiesStandardPackage()
{
    FirmwarePackage pkg(writeImage(standard_), PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    QVERIFY(log.critical().isEmpty());
    QVERIFY(pkg.isVerified());
    // The image holds device ids 1, 2 and 3 in that order, so index 2 is device 3. In the camera
    // package the packets are 0, 3 and 7, so index 1 is packet 3.
    QCOMPARE(pkg.mdlHeaders().size(), 3);
    QCOMPARE(pkg.mdlHeaders()[0].device_id, 1u);
    QCOMPARE(pkg.mdlHeaders()[2].device_id, 3u);
    QVERIFY(pkg.cameraPackage());
    QVERIFY(pkg.cameraPackage()->isVerified());
    QCOMPARE(pkg.cameraPackage()->mdlHeaders().size(), 3);
    QCOMPARE(pkg.cameraPackage()->mdlHeaders()[1].packet_id, 3u);
    // The dumps come in file order: package header, module headers, camera headers.
    const QStringList& lines = log.debug();
    const int pkg_title = lines.indexOf("Upgrade package header info:");
    const int mdl_title = lines.indexOf("Upgrade package module info:");
    const int cam_title = lines.indexOf("Camera package header info:");
    // indexOf gives -1 for a missing line. Requiring the first index to be at least 0 and each
    // next one to be larger therefore also proves that all three titles are present.
    QVERIFY(pkg_title >= 0 && pkg_title < mdl_title && mdl_title < cam_title);
    QVERIFY(lines.contains("magic           : 0xab20ec98"));
    // The version packs one part into each byte: 0x01000203 is 1.0.2.3.
    QVERIFY(lines.contains("package version : 0x01000203"));
    QVERIFY(lines.contains("device type     : kivu camera"));
    QVERIFY(lines.contains("Camera module info[ 7 ]"));
    QVERIFY(lines.contains("module name   : packet3"));
    QCOMPARE(lines.last(), QString("camera firmware verify successfully"));
}

void TestFirmwarePackage::nameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("conventional name") << PackageImage::standardName() << true;
    QTest::newRow("status is not checked")
        << "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_anything.bin" << true;
    // The version test is a substring test on the whole path.
    QTest::newRow("version inside a longer one")
        << "Pravix_kivu_2P_OA_E_Hi3516DV300_11.0.2.35_release.bin" << true;
    QTest::newRow("version only in the directory")
        << "fw-1.0.2.3/Pravix_kivu_2P_OA_E_Hi3516DV300_latest.bin" << true;
    QTest::newRow("other version")
        << "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.4_release.bin" << false;
    // With "Ugsys_" in front the name no longer starts with the product, which is why the tests
    // below copy a derived package to a conventional name before verifying it.
    QTest::newRow("derived name") << "Ugsys_" + PackageImage::standardName() << false;
    QTest::newRow("prefix is case-sensitive")
        << "pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin" << false;
}

void TestFirmwarePackage::nameRules()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    // The "names/" folder contains no version, so it adds nothing to the test on the path.
    FirmwarePackage pkg(writeImage(standard_, "names/" + name), PackageImage::standardInfo());
    MessageCapture log;
    QCOMPARE(pkg.verifyFirmware(), ok);
}

// One row per check, in the order the checks run; each row breaks one thing and re-seals
// the checksums that would otherwise catch it earlier.
void TestFirmwarePackage::verifyFailures_data()
{
    // The expected column is a regular expression for the single critical message. Sizes and
    // checksums that depend on the image are matched by pattern, while ids and values set by the
    // row are spelled out.
    QTest::addColumn<QString>("name");
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<QString>("expected");

    const QString std_name = PackageImage::standardName();
    const QString crc_msg = "^crc32 check failed for package header: \\d+  vs \\d+$";
    const QString md5_msg = "^Md5 check failed: [0-9a-f]{32}  vs [0-9a-f]{32}$";
    // For rows in which the file name alone causes the failure and the image stays intact.
    const auto none = [](PackageImage&) {};
    using P = PackageImage;

    QTest::newRow("name: other branch")
        << "Pravix_kivu_2P_OA_W_Hi3516DV300_1.0.2.3_release.bin" << Mutation(none)
        << "^File name invalid: Pravix_kivu_2P_OA_W_Hi3516DV300_1\\.0\\.2\\.3_release\\.bin$";
    QTest::newRow("header: empty file")
        << std_name << Mutation([](P& im) { im.bytes.clear(); }) << "^Read package header failed: ";
    // One byte short of a complete 256-byte header.
    QTest::newRow("header: shorter than 256 bytes")
        << std_name << Mutation([](P& im) { im.bytes.truncate(255); })
        << "^Read package header failed: ";
    QTest::newRow("version not in name")
        << "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.4_release.bin" << Mutation(none)
        << "^Version in file name: Pravix_kivu_2P_OA_E_Hi3516DV300_1\\.0\\.2\\.4_release\\.bin "
           "Version in pkg header: 1\\.0\\.2\\.3$";
    // Offset 0x60 belongs to none of the fields PackageImage names, so only the header checksum
    // can notice the change.
    QTest::newRow("header crc") << std_name << Mutation([](P& im) { im.flip(0x60); }) << crc_msg;
    // The file name still says kivu, so the name check passes. Re-sealing the header CRC lets
    // verification get as far as comparing the product field.
    QTest::newRow("product type") << std_name << Mutation([](P& im) {
        im.setText(P::kProduct, 16, "Pravix_dorn_2P");
        im.sealInfoCrc(0);
    }) << "^Package header error$";
    QTest::newRow("firmware type") << std_name << Mutation([](P& im) {
        im.setText(P::kBranch, 16, "OA_W");
        im.sealInfoCrc(0);
    }) << "^Package header error$";
    QTest::newRow("platform type") << std_name << Mutation([](P& im) {
        im.setText(P::kPlatform, 16, "Hi3516CV500");
        im.sealInfoCrc(0);
    }) << "^Package header error$";
    QTest::newRow("magic with a correct header crc") << std_name << Mutation([](P& im) {
        im.setU32(P::kMagic, 0xAB20EC99);
        im.sealInfoCrc(0);
    }) << "^Package header error$";
    // The header is untouched and its checksum still holds, so it is the recorded total size that
    // no longer fits the file. The expected message shows that this is noticed before the package
    // MD5 is compared.
    QTest::newRow("truncated file")
        << std_name << Mutation([](P& im) { im.bytes.chop(100); }) << "^Package header error$";
    QTest::newRow("trailing bytes")
        << std_name << Mutation([](P& im) { im.bytes.append('x'); }) << "^Package header error$";
    // One more than the total size is the smallest head size that must be refused.
    QTest::newRow("head size beyond total size") << std_name << Mutation([](P& im) {
        im.setU32(P::kHeadSize, im.u32(P::kTotalSize) + 1);
        im.sealInfoCrc(0);
    }) << "^Package header error head size \\d+ beyond total size \\d+$";
    // In 32-bit arithmetic this count plus one for the package header wraps to 0, so a table size
    // computed that way would seem to fit any file.
    QTest::newRow("module number 0xFFFFFFFF") << std_name << Mutation([](P& im) {
        im.setU32(P::kModuleNumber, 0xFFFFFFFF);
        im.sealInfoCrc(0);
    }) << "^Package header error module number 4294967295 beyond file size \\d+$";
    // The package header comes before the table, so size / 256 module headers end just past the
    // file. For 10000 bytes that is 39 modules, and 40 headers need 10240 bytes.
    QTest::newRow("module table just past the file") << std_name << Mutation([](P& im) {
        im.setU32(P::kModuleNumber, static_cast<uint32_t>(im.bytes.size() / 256));
        im.sealInfoCrc(0);
    }) << "^Package header error module number";
    // Nothing is re-sealed, so both the package MD5 and the module's own CRC are wrong; the
    // expected message shows that the package MD5 is compared first.
    QTest::newRow("package md5: one data byte")
        << std_name << Mutation([](P& im) { im.flip(im.moduleDataPos(2) + 5); }) << md5_msg;
    QTest::newRow("module header crc")
        << std_name << Mutation([](P& im) { im.flip(P::moduleHeader(1) + 0x60); }) << crc_msg;
    // The same kind of damage as in the package MD5 row, but with that digest re-sealed, so the
    // module's data CRC has to catch it.
    QTest::newRow("module data crc") << std_name << Mutation([](P& im) {
        im.flip(im.moduleDataPos(1) + 5);
        im.sealPackageMd5();
    }) << crc_msg;
    // Only 10 bytes are left after this offset for a module of 1000. The data checksum need not be
    // re-sealed, because the range is checked before the data is read.
    QTest::newRow("module beyond file") << std_name << Mutation([](P& im) {
        im.setU32(P::moduleHeader(2) + P::kOffset, static_cast<uint32_t>(im.bytes.size() - 10));
        im.sealInfoCrc(P::moduleHeader(2));
    }) << "^Module data out of range: device id 3 offset \\d+ size 1000$";
    // 0xFFFFFF00 + 0x200 is 0x100000100, which wraps to 0x100 in 32 bits and would then look like
    // a position inside the file.
    QTest::newRow("module offset + size wraps") << std_name << Mutation([](P& im) {
        im.setU32(P::moduleHeader(2) + P::kOffset, 0xFFFFFF00);
        im.setU32(P::moduleHeader(2) + P::kSize, 0x200);
        im.sealInfoCrc(P::moduleHeader(2));
    }) << "^Module data out of range: device id 3";
    // Device 3 now starts one byte into the data of device 2. The message names the later module
    // of the pair.
    QTest::newRow("modules overlap") << std_name << Mutation([](P& im) {
        im.setU32(P::moduleHeader(2) + P::kOffset, static_cast<uint32_t>(im.moduleDataPos(1) + 1));
        im.sealInfoCrc(P::moduleHeader(2));
    }) << "^Module data overlaps another module: device id 3";
    // An empty module at the very end of the file is within range, so verification goes on to the
    // camera header and finds no bytes to read there.
    QTest::newRow("camera header outside the file") << std_name << Mutation([](P& im) {
        im.setU32(P::moduleHeader(0) + P::kOffset, static_cast<uint32_t>(im.bytes.size()));
        im.setU32(P::moduleHeader(0) + P::kSize, 0);
        im.sealModuleData(0);
    }) << "^Read camera package header failed: \\d+$";
    // The file continues after these 100 bytes, so a read limited only by the file would succeed.
    // The module's own size has to bound the 256-byte camera header.
    QTest::newRow("camera module shorter than a camera header") << std_name << Mutation([](P& im) {
        im.setU32(P::moduleHeader(0) + P::kSize, 100);
        im.sealModuleData(0);
    }) << "^Read camera package header failed: \\d+$";
    // Everything above the camera package is re-sealed, which leaves the camera header's CRC as
    // the one that is wrong.
    QTest::newRow("camera header crc") << std_name << Mutation([](P& im) {
        im.flip(im.cameraBase() + 0x80);
        im.sealAboveCamera();
    }) << crc_msg;
    // Sealing goes from the inside out: the outer checksums cover the camera header, so its CRC
    // must be final before they are computed.
    QTest::newRow("camera magic with a correct header crc") << std_name << Mutation([](P& im) {
        im.setU32(im.cameraBase() + P::kCamMagic, 0x43414D42);
        im.sealInfoCrc(im.cameraBase());
        im.sealAboveCamera();
    }) << "^Package header error$";
    QTest::newRow("camera head size beyond unite size") << std_name << Mutation([](P& im) {
        im.setU32(im.cameraBase() + P::kCamHeadSize, im.u32(im.cameraBase() + P::kUniteSize) + 1);
        im.sealInfoCrc(im.cameraBase());
        im.sealAboveCamera();
    }) << "^Package header error head size \\d+ beyond unite size \\d+$";
    // 0xFFFFFFF0 is 4294967280. Added to a camera base of, say, 1024 it wraps to 1008 in 32 bits,
    // which would pass a comparison with the end.
    QTest::newRow("camera unite size beyond file") << std_name << Mutation([](P& im) {
        im.setU32(im.cameraBase() + P::kUniteSize, 0xFFFFFFF0);
        im.sealInfoCrc(im.cameraBase());
        im.sealAboveCamera();
    }) << "^Package header error unite size 4294967280 at \\d+ beyond end \\d+$";
    // One byte more than the module holds. The data of devices 2 and 3 follows, so the camera
    // package would still fit the file; the end that counts is that of its module.
    QTest::newRow("camera package past its module") << std_name << Mutation([](P& im) {
        im.setU32(im.cameraBase() + P::kUniteSize, im.u32(P::moduleHeader(0) + P::kSize) + 1);
        im.sealInfoCrc(im.cameraBase());
        im.sealAboveCamera();
    }) << "^Package header error unite size \\d+ at \\d+ beyond end \\d+$";
    QTest::newRow("camera module number 0xFFFFFFFF") << std_name << Mutation([](P& im) {
        im.setU32(im.cameraBase() + P::kCamModuleNumber, 0xFFFFFFFF);
        im.sealInfoCrc(im.cameraBase());
        im.sealAboveCamera();
    }) << "^Package header error module number 4294967295 at \\d+ beyond end \\d+$";
    // The data of packet 3 changes and only the layers above the camera package are re-sealed, so
    // the camera MD5 no longer matches.
    QTest::newRow("camera package md5") << std_name << Mutation([](P& im) {
        im.flip(im.packetPos(1) + 7);
        im.sealAboveCamera();
    }) << md5_msg;
    QTest::newRow("camera module header crc") << std_name << Mutation([](P& im) {
        im.flip(im.camModuleHeader(1) + 0x20);
        im.sealAboveCamera();
    }) << crc_msg;
    // 0xFFFFFF00 is the 4294967040 in the message. With the size of 1999 the sum wraps to 1743 in
    // 32 bits.
    QTest::newRow("camera module beyond file") << std_name << Mutation([](P& im) {
        im.setU32(im.camModuleHeader(1) + P::kPacketOffset, 0xFFFFFF00);
        im.sealInfoCrc(im.camModuleHeader(1));
        im.sealAboveCamera();
    }) << "^Module data out of range: packet id 3 offset 4294967040 size 1999$";
    // Packet offsets count from the camera base, hence the subtraction. The result points at the
    // data of device 2, which is inside the file but outside the camera package.
    QTest::newRow("camera module in another module's data") << std_name << Mutation([](P& im) {
        im.setU32(im.camModuleHeader(1) + P::kPacketOffset,
                  static_cast<uint32_t>(im.moduleDataPos(1) - im.cameraBase()));
        im.sealInfoCrc(im.camModuleHeader(1));
        im.sealAboveCamera();
    }) << "^Module data out of range: packet id 3";
    // Packet 7 is moved to one byte after the start of packet 3.
    QTest::newRow("camera modules overlap") << std_name << Mutation([](P& im) {
        im.setU32(im.camModuleHeader(2) + P::kPacketOffset,
                  im.u32(im.camModuleHeader(1) + P::kPacketOffset) + 1);
        im.sealInfoCrc(im.camModuleHeader(2));
        im.sealAboveCamera();
    }) << "^Module data overlaps another module: packet id 7";
    // Here the stored digest is changed and not the packet data. With the header CRC sealed again,
    // the mismatch shows only when the digests are compared.
    QTest::newRow("camera module md5") << std_name << Mutation([](P& im) {
        im.flip(im.camModuleHeader(2) + P::kPacketMd5);
        im.sealInfoCrc(im.camModuleHeader(2));
        im.sealAboveCamera();
    }) << md5_msg;
}

void TestFirmwarePackage::verifyFailures()
{
    QFETCH(QString, name);
    QFETCH(Mutation, mutate);
    QFETCH(QString, expected);

    // Works on a copy, so each row starts from the intact image.
    PackageImage image = standard_;
    mutate(image);
    // The row's tag becomes a folder name, which keeps the files of different rows apart even
    // though many share the standard name.
    const QString path = writeImage(
        image, "failures/" + QString(QTest::currentDataTag()).replace(' ', '_') + "/" + name);
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(!pkg.verifyFirmware());
    QVERIFY(!pkg.isVerified());
    // Exactly one message means that verification stopped at the first failed check and that no
    // other check complained.
    QCOMPARE(log.critical().size(), 1);
    QVERIFY2(QRegularExpression(expected).match(log.critical().first()).hasMatch(),
             qPrintable(log.critical().first()));
    QList<FirmwarePackage::DEV_ID> devs{1};
    QList<CameraPackage::CAM_MDL_ID> cams{0, 7};
    QString out = path + ".out";
    // After a failed verification deriving must be refused, even though the requested ids exist in
    // the standard package.
    QVERIFY(!pkg.generateFirmwarePackage(devs, cams, out));
    QVERIFY(!QFile::exists(out));
}

// Builds two modules with device id 1, the first holding packets 0 and 3, the second packets 0 and
// 5. Verification accepts the file and keeps the later camera package, but deriving device 1 is
// refused.
void TestFirmwarePackage::laterCameraModuleReplacesEarlier()
{
    PackageBuilder b;
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.version = 0x01000203;
    for (uint32_t first_packet : {3u, 5u}) {
        PackageBuilder::Module cam;
        cam.device_id = 1;
        for (uint32_t id : {0u, first_packet}) {
            PackageBuilder::CameraModule c;
            c.packet_id = id;
            c.data = PackageImage::packetData(id);
            cam.camera_modules.append(c);
        }
        b.modules.append(cam);
    }
    const QString path = dir_.filePath("twocams/" + PackageImage::standardName());
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(b.build(path));
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    // The last packet is 5 only if the second camera module replaced the first; otherwise it would
    // be 3.
    QCOMPARE(pkg.cameraPackage()->mdlHeaders().last().packet_id, 5u);
    // Deriving would have to put two camera modules under a header that counts one.
    QList<FirmwarePackage::DEV_ID> devs{1};
    QList<CameraPackage::CAM_MDL_ID> cams{0};
    QString out = path + ".ugsys";
    QVERIFY(!pkg.generateFirmwarePackage(devs, cams, out));
    QVERIFY(log.critical().contains("Duplicate module with device id = 1"));
    QVERIFY(!QFile::exists(out));
}

// A package without modules is just its 256-byte header. It passes verification with a null camera
// package, so deriving must report the missing device and not use that pointer.
void TestFirmwarePackage::emptyPackageVerifiesButCannotDerive()
{
    PackageBuilder b;
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.version = 0x01000203;
    const QString path = dir_.filePath("empty/" + PackageImage::standardName());
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(b.build(path));
    QCOMPARE(QFileInfo(path).size(), 256);
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    QVERIFY(!pkg.cameraPackage());
    // Device 1 goes through the camera step and device 2 does not; both ways must end in the same
    // message.
    for (const bool with_camera : {true, false}) {
        QList<FirmwarePackage::DEV_ID> devs{with_camera ? 1u : 2u};
        QList<CameraPackage::CAM_MDL_ID> cams{0, 7};
        QString out = path + ".ugsys";
        QVERIFY(!pkg.generateFirmwarePackage(devs, cams, out));
        // The log keeps growing over the two passes, so only its last message belongs to the
        // current one.
        QCOMPARE(log.critical().last(),
                 QString("Cannot find module with device id = %1").arg(devs.first()));
        QVERIFY(!QFile::exists(out));
    }
}

// The constructor without an info argument falls back on the process-wide product info. The other
// tests pass the info explicitly and do not depend on that setting. The same file is accepted for
// one product and refused by name for the other.
void TestFirmwarePackage::productInfoComesFromGlobalParams()
{
    GlobalParams& params = GlobalParams::get();
    const QJsonObject saved = params.getProductInfo();
    const QString path = writeImage(standard_);
    MessageCapture log;
    params.setProductInfo(PackageImage::standardInfo());
    QVERIFY(FirmwarePackage(path).verifyFirmware());
    QJsonObject other = PackageImage::standardInfo();
    other.insert("product", "Pravix_dorn_2P");
    params.setProductInfo(other);
    QVERIFY(!FirmwarePackage(path).verifyFirmware());
    QVERIFY(log.critical().last().startsWith("File name invalid:"));
    params.setProductInfo(saved);
}

// packets_after is the caller's packet list after the call, because deriving may extend it.
void TestFirmwarePackage::derive_data()
{
    QTest::addColumn<IdList>("devices");
    QTest::addColumn<IdList>("packets");
    QTest::addColumn<IdList>("packets_after");

    QTest::newRow("camera 0,7") << IdList{1} << IdList{0, 7} << IdList{0, 7};
    // Packet 0 is added when the caller leaves it out, and at the end of the list: {7} becomes {7,
    // 0}.
    QTest::newRow("camera 7 gets packet 0") << IdList{1} << IdList{7} << IdList{7, 0};
    QTest::newRow("camera 3") << IdList{1} << IdList{3} << IdList{3, 0};
    QTest::newRow("camera in file order") << IdList{1} << IdList{0, 3, 7} << IdList{0, 3, 7};
    // The packets are written in the order asked for, not in the order of the source.
    QTest::newRow("camera reordered") << IdList{1} << IdList{7, 3, 0} << IdList{7, 3, 0};
    // An empty packet list means that the camera package is taken over whole, and packet 0 is not
    // added to the list.
    QTest::newRow("camera copied unchanged") << IdList{1} << IdList{} << IdList{};
    QTest::newRow("other module only") << IdList{2} << IdList{0, 7} << IdList{0, 7};
    QTest::newRow("two modules reversed") << IdList{3, 2} << IdList{0, 7} << IdList{0, 7};
    QTest::newRow("camera after a module") << IdList{2, 1} << IdList{0, 7} << IdList{0, 7};
    QTest::newRow("all modules") << IdList{1, 2, 3} << IdList{0, 3, 7} << IdList{0, 3, 7};
    // An empty device list is valid and gives a package without modules.
    QTest::newRow("no modules") << IdList{} << IdList{0, 7} << IdList{0, 7};
}

void TestFirmwarePackage::derive()
{
    QFETCH(IdList, devices);
    QFETCH(IdList, packets);
    QFETCH(IdList, packets_after);

    const QString sub = "derive/" + QString(QTest::currentDataTag()).replace(' ', '_');
    const QString path = writeImage(standard_, sub + "/" + PackageImage::standardName());
    const QByteArray source_before = readAll(path);
    QString out = dir_.filePath(sub + "/Ugsys_" + PackageImage::standardName());

    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    QList<FirmwarePackage::DEV_ID> devs = devices;
    QList<CameraPackage::CAM_MDL_ID> cams = packets;
    QVERIFY(pkg.generateFirmwarePackage(devs, cams, out));
    QVERIFY(log.critical().isEmpty());
    // The list is passed by reference, so an added packet 0 is visible here.
    QCOMPARE(cams, packets_after);

    // The camera package is rebuilt only if device 1 is requested and packets are named; otherwise
    // the reference must use its unreduced form.
    const bool camera_step = devices.contains(1) && !packets.isEmpty();
    const QByteArray derived = readAll(out);
    const QByteArray expected
        = standard_.referenceDerived(devices, camera_step ? packets_after : IdList{});
    QCOMPARE(derived.size(), expected.size());
    QVERIFY2(derived == expected, "derived package differs from the reference");
    QCOMPARE(readAll(path), source_before);
    QVERIFY(!QFile::exists(out + ".cam_temp"));
    // Nothing but the source and the result may remain. The listing has to come before the "check"
    // folder is created below, as that would show up in it.
    QCOMPARE(allEntries(dir_.filePath(sub)),
             QStringList({PackageImage::standardName(), "Ugsys_" + PackageImage::standardName()}));
    if (camera_step)
        QVERIFY(log.debug().contains(QString("Camera package size = %1")
                                         .arg(standard_.referenceCamera(packets_after).size())));

    // Under a conventional name the derived package passes every check of the source.
    const QString again = dir_.filePath(sub + "/check/" + PackageImage::standardName());
    QDir().mkpath(QFileInfo(again).path());
    QVERIFY(QFile::copy(out, again));
    FirmwarePackage derived_pkg(again, PackageImage::standardInfo());
    QVERIFY(derived_pkg.verifyFirmware());
    QCOMPARE(derived_pkg.mdlHeaders().size(), devices.size());
}

// Each row lists all critical messages in order. "%1" stands for the output path, which is known
// only when the test runs.
void TestFirmwarePackage::deriveFailures_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<IdList>("devices");
    QTest::addColumn<IdList>("packets");
    QTest::addColumn<QString>("out_dir");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("not verified") << false << IdList{1} << IdList{0, 7} << QString()
                                  << QStringList{"Please verify firmware first by calling "
                                                 "verifyFirmware()"};
    // Device 2 exists and 5 does not, so one unknown id is enough to fail the whole request.
    QTest::newRow("unknown device id") << true << IdList{2, 5} << IdList{0, 7} << QString()
                                       << QStringList{"Cannot find module with device id = 5"};
    // Two messages are expected, first the missing packet and then the failure of the camera step
    // that asked for it.
    QTest::newRow("unknown packet id") << true << IdList{1} << IdList{0, 4} << QString()
                                       << QStringList{"Cannot find module with packet id = 4",
                                                      "generateCameraModule camera package failed"};
    QTest::newRow("output is the source") << true << IdList{1} << IdList{0, 7} << QString("source")
                                          << QStringList{"Output is the source package: %1"};
    QTest::newRow("output directory missing") << true << IdList{2} << IdList{} << QString("missing")
                                              << QStringList{"Open file failed: %1"};
    // The row before fails without a camera step, this one with it. Both must name the output path
    // the caller gave and not that of a temporary file.
    QTest::newRow("camera file directory missing")
        << true << IdList{1} << IdList{0, 7} << QString("missing")
        << QStringList{"Open file failed: %1"};
}

void TestFirmwarePackage::deriveFailures()
{
    QFETCH(bool, verify);
    QFETCH(IdList, devices);
    QFETCH(IdList, packets);
    QFETCH(QString, out_dir);
    QFETCH(QStringList, expected);

    const QString sub = "derivefail/" + QString(QTest::currentDataTag()).replace(' ', '_');
    const QString path = writeImage(standard_, sub + "/" + PackageImage::standardName());
    // The "missing" folder is never created, so a file cannot be opened in it, while an empty
    // out_dir puts the output beside the source.
    QString out
        = out_dir == "source"
              ? path
              : dir_.filePath(sub + "/" + (out_dir.isEmpty() ? "" : out_dir + "/") + "Ugsys_x.bin");
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    if (verify)
        QVERIFY(pkg.verifyFirmware());
    QList<FirmwarePackage::DEV_ID> devs = devices;
    QList<CameraPackage::CAM_MDL_ID> cams = packets;
    QVERIFY(!pkg.generateFirmwarePackage(devs, cams, out));
    for (QString& e : expected)
        e.replace("%1", out);
    QCOMPARE(log.critical(), expected);
    // When the output is the source the file has to exist, so its bytes are compared instead of
    // testing that it is absent.
    if (out == path)
        QCOMPARE(readAll(path), standard_.bytes);
    else
        QVERIFY(!QFile::exists(out));
    // Only the source may be left: no partial output, no staged file and no "missing" folder.
    QCOMPARE(allEntries(dir_.filePath(sub)), QStringList({PackageImage::standardName()}));
}

// Derives twice, first devices 1 and 2 with all packets, then device 1 with packets 0 and 7 from
// that result. The outcome must equal a direct derivation from the standard package, so the
// intermediate step may lose or alter nothing.
void TestFirmwarePackage::derivedPackageDerivesAgain()
{
    const QString path = writeImage(standard_, "twice/" + PackageImage::standardName());
    QString first = dir_.filePath("twice/Ugsys_" + PackageImage::standardName());
    MessageCapture log;
    {
        FirmwarePackage pkg(path, PackageImage::standardInfo());
        QVERIFY(pkg.verifyFirmware());
        QList<FirmwarePackage::DEV_ID> devs{1, 2};
        QList<CameraPackage::CAM_MDL_ID> cams{0, 3, 7};
        QVERIFY(pkg.generateFirmwarePackage(devs, cams, first));
    }
    // The first result is copied to a conventional name because its "Ugsys_" name would not pass
    // verification.
    const QString renamed = dir_.filePath("twice/again/" + PackageImage::standardName());
    QDir().mkpath(QFileInfo(renamed).path());
    QVERIFY(QFile::copy(first, renamed));
    QString second = dir_.filePath("twice/again/Ugsys_" + PackageImage::standardName());
    FirmwarePackage pkg(renamed, PackageImage::standardInfo());
    QVERIFY(pkg.verifyFirmware());
    QList<FirmwarePackage::DEV_ID> devs{1};
    QList<CameraPackage::CAM_MDL_ID> cams{0, 7};
    QVERIFY(pkg.generateFirmwarePackage(devs, cams, second));
    QCOMPARE(readAll(second), standard_.referenceDerived({1}, {0, 7}));
}

// This call takes no id lists; for the standard package it must give the same bytes as asking for
// device 1 with packets 0 and 7.
void TestFirmwarePackage::perDevicePackage()
{
    const QString path = writeImage(standard_, "perdevice/" + PackageImage::standardName());
    const QString out = dir_.filePath("perdevice/Ugsys_" + PackageImage::standardName());
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    QVERIFY(pkg.generatePerDevicePackage(out));
    QCOMPARE(readAll(out), standard_.referenceDerived({1}, {0, 7}));
}

// A target that already exists must survive a failed attempt unchanged, so the new package may
// take its place only once it is complete.
void TestFirmwarePackage::failedDerivationKeepsTheTarget()
{
    const QString path = writeImage(standard_, "keep/" + PackageImage::standardName());
    QString out = dir_.filePath("keep/Ugsys_" + PackageImage::standardName());
    const QByteArray before = "derived earlier";
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), qint64(before.size()));
    }
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    // The camera module is made before the missing device is noticed.
    QList<FirmwarePackage::DEV_ID> devs{1, 9};
    QList<CameraPackage::CAM_MDL_ID> cams{0, 7};
    QVERIFY(!pkg.generateFirmwarePackage(devs, cams, out));
    // The missing device is the only complaint, which shows that the camera step before it
    // succeeded.
    QCOMPARE(log.critical(), QStringList{"Cannot find module with device id = 9"});
    QCOMPARE(readAll(out), before);
    QCOMPARE(allEntries(dir_.filePath("keep")),
             QStringList({PackageImage::standardName(), "Ugsys_" + PackageImage::standardName()}));
}

// The target is a link to another file. Writing through it would overwrite that file, so the link
// itself has to be replaced by a regular file.
void TestFirmwarePackage::linkAtTheTargetIsReplaced()
{
    const QString path = writeImage(standard_, "link/" + PackageImage::standardName());
    const QString victim = dir_.filePath("link/victim.bin");
    const QByteArray untouched = "must stay as it is";
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(untouched), qint64(untouched.size()));
    }
    const QString out = dir_.filePath("link/Ugsys_" + PackageImage::standardName());
    QVERIFY(QFile::link(victim, out));
    FirmwarePackage pkg(path, PackageImage::standardInfo());
    MessageCapture log;
    QVERIFY(pkg.verifyFirmware());
    QVERIFY(pkg.generatePerDevicePackage(out));
    // Reading the output would follow a link, so matching bytes alone would not prove that the
    // link is gone.
    QVERIFY(!QFileInfo(out).isSymLink());
    QCOMPARE(readAll(out), standard_.referenceDerived({1}, {0, 7}));
    QCOMPARE(readAll(victim), untouched);
}

void TestFirmwarePackage::concurrentDerivationsOfOneTarget()
{
    const QString path = writeImage(standard_, "concurrent/" + PackageImage::standardName());
    const QString out = dir_.filePath("concurrent/Ugsys_" + PackageImage::standardName());
    const QByteArray expected = standard_.referenceDerived({1}, {0, 7});
    // The log of derivations running side by side is not read, and MessageCapture is
    // for one thread.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The result is collected in a flag because QVERIFY returns from the function on failure,
    // which would leave the silent message handler installed.
    bool all_derived = true;
    // Several rounds give the two threads more chances to overlap. From the second round on, the
    // target already exists and has to be replaced.
    for (int round = 0; round < 8 && all_derived; ++round) {
        std::atomic<int> derived{0};
        const auto deriveOne = [&] {
            // Each thread has its own package object; what they share is the source file and the
            // target path.
            FirmwarePackage pkg(path, PackageImage::standardInfo());
            if (pkg.verifyFirmware() && pkg.generatePerDevicePackage(out))
                ++derived;
        };
        std::thread first(deriveOne);
        std::thread second(deriveOne);
        first.join();
        second.join();
        // Both derivations must report success and the target must be one complete package,
        // whichever thread finished last.
        all_derived = derived == 2 && readAll(out) == expected;
    }
    qInstallMessageHandler(previous);
    QVERIFY(all_derived);
    // Staged files of either thread would show up here beside the source and the result.
    QCOMPARE(allEntries(dir_.filePath("concurrent")),
             QStringList({PackageImage::standardName(), "Ugsys_" + PackageImage::standardName()}));
}

QTEST_GUILESS_MAIN(TestFirmwarePackage)
#include "tst_FirmwarePackage.moc"
