/*
 * Runs CameraPackage on real files and compares its results with bytes and digests that
 * PackageImage works out separately. initTestCase() builds one standard package and cuts the
 * camera part out of it; the tests then write what they need into a shared temporary directory and
 * open it from there. MessageCapture collects the log, which serves as the evidence for why a call
 * failed.
 */
#include "MessageCapture.h"
#include "PackageImage.h"

#include "package/CameraPackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using kalo::pc::CameraPackage;

using IdList = QList<uint32_t>;

namespace {

// A file that can't be opened gives an empty array, which then fails the caller's comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A camera package without modules: its digest covers the bytes after its header.
QByteArray emptyCameraPackage(const QByteArray& tail)
{
    PackageImage im;
    // The zero fill leaves the module count at 0. With the tail "payload" the unite size becomes
    // 256 + 7 = 263.
    im.bytes = QByteArray(256, '\0') + tail;
    im.setU32(PackageImage::kCamMagic, 0x43414D41);
    im.setU32(PackageImage::kCamHeadSize, 256);
    im.setU32(PackageImage::kUniteSize, static_cast<uint32_t>(256 + tail.size()));
    im.bytes.replace(PackageImage::kCamMd5, 16, md5Of(tail));
    // Must follow the field writes above, since the CRC covers all of them.
    im.sealInfoCrc(0);
    return im.bytes;
}

} // namespace

class TestCameraPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifiesAtItsOffset_data();
    void verifiesAtItsOffset();
    void emptyCameraPackageVerifies();
    void reduce_data();
    void reduce();
    void reduceFailures();
    void needsOpenFileAndVerification();

private:
    QString writeFile(const QString& name, const QByteArray& data);

    QTemporaryDir dir_;
    PackageImage standard_;
    QByteArray camera_;
};

// A failed check here makes Qt Test skip the test functions, so they can rely on a filled
// standard_ and camera_.
void TestCameraPackage::initTestCase()
{
    QVERIFY(dir_.isValid());
    standard_ = PackageImage::standard();
    QVERIFY(!standard_.bytes.isEmpty());
    camera_ = standard_.bytes.mid(
        static_cast<int>(standard_.cameraBase()),
        static_cast<int>(standard_.u32(PackageImage::moduleHeader(0) + PackageImage::kSize)));
}

// Returns the path even when writing fails; the warning then explains the failure that follows in
// the test. The local QFile closes on return, so the data is flushed before the caller opens the
// path.
QString TestCameraPackage::writeFile(const QString& name, const QByteArray& data)
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestCameraPackage::verifiesAtItsOffset_data()
{
    QTest::addColumn<bool>("inside_upgrade_package");
    QTest::newRow("alone, base 0") << false;
    QTest::newRow("inside the upgrade package") << true;
}

// Verifies the same camera bytes twice: as a file of their own with base 0, and in place inside
// the whole package, where offsets have to be taken from cameraBase().
void TestCameraPackage::verifiesAtItsOffset()
{
    QFETCH(bool, inside_upgrade_package);
    QFile file(writeFile("camera.bin", inside_upgrade_package ? standard_.bytes : camera_));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CameraPackage cam(&file, inside_upgrade_package ? standard_.cameraBase() : 0);
    MessageCapture log;
    QVERIFY(cam.verifyFirmware());
    QVERIFY(cam.isVerified());
    QCOMPARE(cam.pkgHeader().module_number, 3u);
    IdList ids;
    for (const auto& h : cam.mdlHeaders())
        ids << h.packet_id;
    QCOMPARE(ids, (IdList{0, 3, 7}));
    // contains() on a string list compares whole entries, so the text must match the logged line
    // to the letter. The numbers come from standard(): 0x00010007 is the version of packet 7 and
    // 0x00000003 the control flag of packet 3.
    QVERIFY(log.debug().contains("camera firmware verify successfully"));
    QVERIFY(log.debug().contains("module versoin: 0x00010007"));
    QVERIFY(log.debug().contains("contrl flag   : 0x00000003"));
    QVERIFY(log.debug().contains("unite version: 0x00000007"));
    cam.clear();
    QVERIFY(!cam.isVerified());
    QVERIFY(cam.mdlHeaders().isEmpty());
}

// Having no modules is valid, but the seven bytes behind the header still count towards the
// digest.
void TestCameraPackage::emptyCameraPackageVerifies()
{
    QFile file(writeFile("empty_camera.bin", emptyCameraPackage("payload")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CameraPackage cam(&file, 0);
    MessageCapture log;
    QVERIFY(cam.verifyFirmware());
    QVERIFY(cam.mdlHeaders().isEmpty());
}

void TestCameraPackage::reduce_data()
{
    QTest::addColumn<IdList>("requested");
    // The ids expected in the output, in file order. Packet 0 is added at the end when the request
    // lacks it and stays where it is otherwise.
    QTest::addColumn<IdList>("written");
    QTest::newRow("7 gets 0 appended") << IdList{7} << IdList{7, 0};
    QTest::newRow("0,7") << IdList{0, 7} << IdList{0, 7};
    QTest::newRow("0 alone") << IdList{0} << IdList{0};
    QTest::newRow("every packet, reversed") << IdList{7, 3, 0} << IdList{7, 3, 0};
}

void TestCameraPackage::reduce()
{
    QFETCH(IdList, requested);
    QFETCH(IdList, written);

    QFile file(writeFile("camera.bin", camera_));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CameraPackage cam(&file, 0);
    MessageCapture log;
    QVERIFY(cam.verifyFirmware());
    // A copy, because generateCameraModule() appends the missing 0 to the list it is given.
    QList<CameraPackage::CAM_MDL_ID> ids = requested;
    QString out = dir_.filePath("reduced.bin");
    CameraPackage::OutputDigests digests;
    QVERIFY(cam.generateCameraModule(out, ids, &digests));
    QCOMPARE(ids, written);

    const QByteArray bytes = readAll(out);
    // QCOMPARE leaves the test on a mismatch, so the pointer reads below run only on bytes that
    // equal the reference.
    QCOMPARE(bytes, standard_.referenceCamera(written));
    QCOMPARE(qFromLittleEndian<uint32_t>(bytes.constData() + 4),
             static_cast<uint32_t>(256 * (written.size() + 1)));
    // Module digests are carried over, packet data follows the requested order.
    int pos = 256 * (written.size() + 1);
    for (int i = 0; i < written.size(); ++i) {
        const char* h = bytes.constData() + 256 * (i + 1);
        QCOMPARE(qFromLittleEndian<uint32_t>(h), written[i]);
        QCOMPARE(qFromLittleEndian<uint32_t>(h + 8), static_cast<uint32_t>(pos));
        const QByteArray packet = PackageImage::packetData(written[i]);
        QCOMPARE(QByteArray(h + 0x44, 16), md5Of(packet));
        QCOMPARE(bytes.mid(pos, packet.size()), packet);
        pos += packet.size();
    }
    // The reported size, CRC and MD5 describe the complete output file, headers included.
    QCOMPARE(digests.size, qint64(bytes.size()));
    QCOMPARE(digests.crc32, zlibCrc(bytes));
    QCOMPARE(digests.md5, md5Of(bytes));

    QFile reduced(out);
    QVERIFY(reduced.open(QIODevice::ReadOnly));
    // The output has to pass the library's own verification as a package with base 0.
    CameraPackage again(&reduced, 0);
    QVERIFY(again.verifyFirmware());
    QCOMPARE(again.mdlHeaders().size(), written.size());
}

// Packet 0 exists and packet 5 does not, so one unknown id must fail the whole request and leave
// no output file, even though another id could be served.
void TestCameraPackage::reduceFailures()
{
    QFile file(writeFile("camera.bin", camera_));
    QVERIFY(file.open(QIODevice::ReadOnly));
    CameraPackage cam(&file, 0);
    MessageCapture log;
    QVERIFY(cam.verifyFirmware());
    QString out = dir_.filePath("not_written.bin");
    QList<CameraPackage::CAM_MDL_ID> ids{0, 5};
    QVERIFY(!cam.generateCameraModule(out, ids));
    QCOMPARE(log.critical(), QStringList{"Cannot find module with packet id = 5"});
    QVERIFY(!QFile::exists(out));
}

// Covers three states in turn: file not open, open but not yet verified, and verified but then
// cleared. The last shows that clear() withdraws the permission to generate.
void TestCameraPackage::needsOpenFileAndVerification()
{
    MessageCapture log;
    QFile closed(writeFile("camera.bin", camera_));
    CameraPackage not_open(&closed, 0);
    QVERIFY(!not_open.verifyFirmware());
    QCOMPARE(log.critical(), QStringList{"There is no camera package in upgrade package"});

    QVERIFY(closed.open(QIODevice::ReadOnly));
    CameraPackage cam(&closed, 0);
    QString out = dir_.filePath("never.bin");
    QList<CameraPackage::CAM_MDL_ID> ids{0};
    QVERIFY(!cam.generateCameraModule(out, ids));
    QVERIFY(cam.verifyFirmware());
    cam.clear();
    QVERIFY(!cam.generateCameraModule(out, ids));
    // mid(1) drops the message of the unopened file checked above. The two left come from the
    // calls before verification and after clear(); the successful verification between them must
    // add none.
    QCOMPARE(log.critical().mid(1), (QStringList{"Please open package firmware and verify first",
                                                 "Please open package firmware and verify first"}));
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(TestCameraPackage)
#include "tst_CameraPackage.moc"
