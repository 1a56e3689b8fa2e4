/*
 * Tests the local firmware store through its single shared instance: which package it reports as
 * the newest, and which files its delete calls leave behind. The store takes both the selected
 * product and its directory from GlobalParams, so every result depends on that process-wide state,
 * and init sets both before each test. A test then fills the directory with populate, calls the
 * store, and compares the returned name or the files that remain. The settings found at the start
 * are saved before the first test and put back after the last.
 */
#include "comm/GlobalParams.h"
#include "package/FirmwareManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::FirmwareManager;
using kalo::pc::GlobalParams;

namespace {

const QString kKivu = "Pravix_kivu_2P_OA_E_Hi3516DV300_";
const QString kDorn = "Pravix_dorn_2P_OA_E_Hi3516DV300_";

// Only the product varies, so two infos differ in exactly the part that separates kKivu from
// kDorn.
QJsonObject productInfo(const QString& product)
{
    QJsonObject info;
    info.insert("product", product);
    info.insert("branch", "OA_E");
    info.insert("platform", "Hi3516DV300");
    info.insert("status", "release");
    info.insert("version", "1.0.0.0");
    return info;
}

} // namespace

// The store works on the firmware directory that the settings name relative to the
// executable; each test points it at a fresh temporary directory.
class TestFirmwareManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void latest_data();
    void latest();
    void latestSizeAndVersion();
    void deleteOldKeepsNewestWithItsDerivedFile();
    void deleteAllExcept_data();
    void deleteAllExcept();
    void deleteFirmwareRemovesOneFile();
    void followsTheSelectedProduct();
    void createsMissingDirectory();

private:
    // Changes only the setting; the directory itself need not exist, which createsMissingDirectory
    // relies on.
    void useDirectory(const QString& path);
    // Creates the files (a trailing "/" makes a directory), each with its index + 1 bytes.
    void populate(const QStringList& names);
    // Plain files only, sorted by name, so expected lists must be sorted before they are compared.
    QStringList remaining() const;

    QTemporaryDir root_;
    QString dir_;
    // Raised before use, so the first directory is "case1". QtTest runs init for each data row
    // too, which gives every row an empty directory of its own.
    int case_ = 0;
    // The settings as they were before the first test, for cleanupTestCase to put back.
    QJsonObject saved_info_;
    QString saved_dir_;
};

// Must read the settings before init runs for the first time, since init overwrites them.
void TestFirmwareManager::initTestCase()
{
    QVERIFY(root_.isValid());
    GlobalParams& params = GlobalParams::get();
    saved_info_ = params.getProductInfo();
    saved_dir_ = params.firmware_dir;
}

void TestFirmwareManager::cleanupTestCase()
{
    GlobalParams::get().setProductInfo(saved_info_);
    GlobalParams::get().firmware_dir = saved_dir_;
}

void TestFirmwareManager::init()
{
    GlobalParams::get().setProductInfo(productInfo("Pravix_kivu_2P"));
    dir_ = root_.filePath(QString("case%1").arg(++case_));
    QVERIFY(QDir().mkpath(dir_));
    useDirectory(dir_);
}

// Turns an absolute path into the form the setting uses, relative to the executable and wrapped in
// slashes. With the executable in /opt/app, the path /tmp/x becomes "/../../tmp/x/".
void TestFirmwareManager::useDirectory(const QString& path)
{
    const QString rel = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path);
    GlobalParams::get().firmware_dir = "/" + rel + "/";
}

// The size marks which file was picked: the third name in the list gets 3 bytes. A directory entry
// uses up its index as well.
void TestFirmwareManager::populate(const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].endsWith('/')) {
            QVERIFY(QDir(dir_).mkpath(names[i]));
            continue;
        }
        QFile f(dir_ + "/" + names[i]);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(i + 1, 'x'));
    }
}

QStringList TestFirmwareManager::remaining() const
{
    return QDir(dir_).entryList(QDir::Files, QDir::Name);
}

// Each row lists the files in the store and the one name expected back; an empty string means that
// no package qualifies. The pairs in swapped order show that the result does not hang on the order
// in which files were created.
void TestFirmwareManager::latest_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    const QString rel = kKivu + "1.0.2.3_release.bin";
    const QString test = kKivu + "1.0.2.3_test.bin";
    const QString dbg = kKivu + "1.0.2.3_debug.bin";
    QTest::newRow("empty store") << QStringList{} << QString();
    QTest::newRow("one package") << QStringList{dbg} << dbg;
    QTest::newRow("release beats test") << QStringList{test, rel} << rel;
    QTest::newRow("release beats test, other order") << QStringList{rel, test} << rel;
    QTest::newRow("test beats debug") << QStringList{dbg, test} << test;
    QTest::newRow("test beats debug, other order") << QStringList{test, dbg} << test;
    QTest::newRow("release beats all") << QStringList{dbg, rel, test} << rel;
    QTest::newRow("higher version whatever the status")
        << QStringList{rel, kKivu + "1.0.10.0_debug.bin"} << kKivu + "1.0.10.0_debug.bin";
    QTest::newRow("parts compare as numbers")
        << QStringList{kKivu + "1.0.9.0_release.bin", kKivu + "1.0.10.0_test.bin"}
        << kKivu + "1.0.10.0_test.bin";
    QTest::newRow("other product ignored")
        << QStringList{kDorn + "9.0.0.0_release.bin", dbg} << dbg;
    QTest::newRow("derived files ignored")
        << QStringList{"Ugsys_" + kKivu + "9.0.0.0_release.bin", test} << test;
    QTest::newRow("names without a version skipped")
        << QStringList{kKivu + "latest_release.bin", dbg} << dbg;
    QTest::newRow("directories ignored")
        << QStringList{kKivu + "9.9.9.9_release.bin/", test} << test;
    // The lowest possible version is a boundary: a release with it is still reported, while the
    // next row expects a test package with it to give an empty name.
    QTest::newRow("0.0.0.0 release alone")
        << QStringList{kKivu + "0.0.0.0_release.bin"} << kKivu + "0.0.0.0_release.bin";
    QTest::newRow("0.0.0.0 test alone") << QStringList{kKivu + "0.0.0.0_test.bin"} << QString();
}

void TestFirmwareManager::latest()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    populate(files);
    QCOMPARE(FirmwareManager::get().getLocalLatestFwName(), expected);
}

void TestFirmwareManager::latestSizeAndVersion()
{
    FirmwareManager& fm = FirmwareManager::get();
    QVERIFY(fm.getLocalLatestFwVersion().isNull());
    // An empty store has no package to measure, not the size of its directory.
    QCOMPARE(fm.getLocalLatestFwSize(), qint64(0));
    populate(
        {kKivu + "1.0.2.3_release.bin", kKivu + "1.0.10.0_debug.bin", kKivu + "1.0.4.0_test.bin"});
    QCOMPARE(FirmwareManager::get().getLocalLatestFwSize(), qint64(2));
    QCOMPARE(FirmwareManager::get().getLocalLatestFwVersion(), QString("1.0.10.0"));
    QCOMPARE(&FirmwareManager::get(), &fm);
}

// The newest package of the selected product is b, although it is a debug build. Its derived file
// stays with it, those of a and c go with their sources, and the other product's pair is left
// alone.
void TestFirmwareManager::deleteOldKeepsNewestWithItsDerivedFile()
{
    const QString a = kKivu + "1.0.2.3_release.bin";
    const QString b = kKivu + "1.0.3.0_debug.bin";
    const QString c = kKivu + "1.0.1.0_test.bin";
    const QString other = kDorn + "1.0.0.0_release.bin";
    populate({a, "Ugsys_" + a, b, "Ugsys_" + b, c, "Ugsys_" + c, other, "Ugsys_" + other});
    FirmwareManager::get().deleteOldFirmware();
    QStringList expected{b, "Ugsys_" + b, other, "Ugsys_" + other};
    expected.sort();
    QCOMPARE(remaining(), expected);
}

void TestFirmwareManager::deleteAllExcept_data()
{
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("expected");
    const QString a = kKivu + "1.0.2.3_release.bin";
    QStringList untouched{"notes.txt", kDorn + "1.0.0.0_release.bin"};
    QTest::newRow("all") << QString() << untouched;
    QTest::newRow("keep one") << a << (QStringList{a, "Ugsys_" + a} + untouched);
    // The upper-case name matches no file, so nothing is spared and the result equals that of
    // deleting all.
    QTest::newRow("keep needs the exact name") << a.toUpper() << untouched;
}

void TestFirmwareManager::deleteAllExcept()
{
    QFETCH(QString, keep);
    QFETCH(QStringList, expected);
    const QString a = kKivu + "1.0.2.3_release.bin";
    const QString b = kKivu + "1.0.3.0_debug.bin";
    populate({a, "Ugsys_" + a, b, "Ugsys_" + b, "notes.txt", kDorn + "1.0.0.0_release.bin"});
    // An empty keep selects the call without an exception, so one table covers both delete calls.
    if (keep.isEmpty())
        FirmwareManager::get().deleteAllFirmware();
    else
        FirmwareManager::get().deleteAllFirmwareExcept(keep);
    expected.sort();
    QCOMPARE(remaining(), expected);
}

// Deleting the derived file leaves its source in place, and a name that does not exist changes
// nothing.
void TestFirmwareManager::deleteFirmwareRemovesOneFile()
{
    const QString a = kKivu + "1.0.2.3_release.bin";
    populate({a, "Ugsys_" + a});
    FirmwareManager::get().deleteFirmware("Ugsys_" + a);
    FirmwareManager::get().deleteFirmware("absent.bin");
    QCOMPARE(remaining(), QStringList{a});
}

// The same instance must notice a product change made through GlobalParams between two calls, for
// the lookup and for the deletion alike.
void TestFirmwareManager::followsTheSelectedProduct()
{
    populate({kKivu + "1.0.2.3_release.bin", kDorn + "1.0.0.1_debug.bin"});
    QCOMPARE(FirmwareManager::get().getLocalLatestFwName(), kKivu + "1.0.2.3_release.bin");
    GlobalParams::get().setProductInfo(productInfo("Pravix_dorn_2P"));
    QCOMPARE(FirmwareManager::get().getLocalLatestFwName(), kDorn + "1.0.0.1_debug.bin");
    FirmwareManager::get().deleteAllFirmware();
    QCOMPARE(remaining(), QStringList{kKivu + "1.0.2.3_release.bin"});
}

// Asking for the newest name is what creates the directory, including its missing parents a and b.
// The check before the call proves that useDirectory did not create it.
void TestFirmwareManager::createsMissingDirectory()
{
    const QString nested = dir_ + "/a/b/firmware";
    useDirectory(nested);
    QVERIFY(!QDir(nested).exists());
    QCOMPARE(FirmwareManager::get().getLocalLatestFwName(), QString());
    QVERIFY(QDir(nested).exists());
}

QTEST_GUILESS_MAIN(TestFirmwareManager)
#include "tst_FirmwareManager.moc"
