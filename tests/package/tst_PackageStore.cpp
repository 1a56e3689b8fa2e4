/*
 * Checks how package names are parsed and built, and how a store over one directory lists,
 * chooses, removes and derives packages. The name tests work on strings alone. The store tests
 * fill a temporary directory, put a PackageStore over it and compare the answer, the files left
 * behind or the captured log messages. A slot whose name ends in _data fills a table, and Qt Test
 * runs the slot of the same name once per row, fetching the columns by name. Test functions share
 * no files: each builds its own directory, which goes away with the function.
 */
#include "MessageCapture.h"
#include "PackageImage.h"
#include "package/PackageName.h"
#include "package/PackageStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::PackageName;
using kalo::pc::PackageStore;

// Lets the enum travel through a QVariant, which is how Qt Test stores a table column. It has to
// stand at global scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(PackageStore::Derivation)

namespace {

// Product, branch and platform joined by underscores, with a closing one, so a version can follow
// directly. namesAreBuiltAsTheyAreRead() checks that PackageName builds this same string.
const QString kPrefix = "Pravix_kivu_2P_OA_E_Hi3516DV300_";

// Neither argument is checked, so the tables can also build names the grammar must refuse, such as
// a version of "1.0.2" or a status of "beta".
QString pkg(const QString& version, const QString& status)
{
    return kPrefix + version + "_" + status + ".bin";
}

// A firmware directory; the naming rules look at names and existence only, so most cases
// fill it with empty files.
struct Store
{
    // Deletes the directory and its contents when the Store goes out of scope, so a Store has to
    // outlive the PackageStore calls made on its path.
    QTemporaryDir tmp;
    // Ends in a slash, so callers can append a bare file name to get a path.
    QString dir() const { return tmp.path() + "/"; }
    void put(const QStringList& names) const
    {
        // A trailing slash asks for a directory instead of a file, which is how a table of plain
        // strings can describe both. A failed check returns from put() alone: the failure is
        // recorded, but the calling test runs on.
        for (const QString& name : names) {
            if (name.endsWith('/')) {
                QVERIFY(QDir().mkpath(dir() + name));
                continue;
            }
            QFile f(dir() + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // Every entry, hidden ones included, so that a half-made file would show.
    QStringList entries() const
    {
        // Directories are left out, so a test that cares about one must look for it separately.
        // System brings in links whose target is missing. The result is sorted by name, and
        // expected lists must be in that order too.
        return QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The package-name grammar and the store's rules: which names are present, which package
// a camera gets, and the per-device companion.
class TestPackageStore : public QObject
{
    Q_OBJECT

private slots:
    void grammar_data();
    void grammar();
    void namesAreBuiltAsTheyAreRead();

    void safeNameParts_data();
    void safeNameParts();
    void linksOutOfTheDirectoryAreAbsent();
    void removeStaysInTheDirectory();
    void leftoversRemovedAtStart();

    void newest_data();
    void newest();
    void downloadChoice_data();
    void downloadChoice();

    void ensureCompanion_data();
    void ensureCompanion();
    void presentCompanionIsKept();
};

void TestPackageStore::grammar_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("version");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("status");

    for (const char* status : {"release", "test", "debug"})
        QTest::addRow("%s", status)
            << pkg("1.0.2.3", status) << true << "1.0.2.3" << 0x01000203u << QString(status);
    // 255 is the largest part that fits its byte. Here 10 becomes 0x0A and 255 becomes 0xFF,
    // giving 0x01000AFF.
    QTest::newRow("parts compare as numbers")
        << pkg("1.0.10.255", "test") << true << "1.0.10.255" << 0x01000AFFu << "test";
    // Zero is a valid version, so a number of 0 does not by itself mean that parsing failed:
    // isValid() tells the two apart.
    QTest::newRow("version 0") << pkg("0.0.0.0", "release") << true << "0.0.0.0" << 0u << "release";
    QTest::newRow("no extension") << kPrefix + "1.0.2.3_debug" << true << "1.0.2.3" << 0x01000203u
                                  << "debug";
    QTest::newRow("software image")
        << kPrefix + "2.1.0.0_release.dmg" << true << "2.1.0.0" << 0x02010000u << "release";
    // Text between the status and the extension is accepted and does not become part of the
    // status.
    QTest::newRow("more after the status")
        << kPrefix + "1.0.2.3_release_signed.bin" << true << "1.0.2.3" << 0x01000203u << "release";

    // A refused name must also leave the other fields empty and the number 0, so nothing
    // half-parsed can be used by mistake.
    const auto bad = [](const char* row, const QString& name) {
        QTest::newRow(row) << name << false << QString() << 0u << QString();
    };
    // The companion's name begins with "Ugsys_", so it does not start with the prefix. This keeps
    // companions from being offered as packages themselves.
    bad("companion", PackageName::companionOf(pkg("1.0.2.3", "release")));
    bad("other product", "Pravix_dorn_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin");
    bad("prefix is case-sensitive", "pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin");
    bad("three version parts", pkg("1.0.2", "release"));
    bad("five version parts", pkg("1.0.2.3.4", "release"));
    bad("empty version part", pkg("1..2.3", "release"));
    bad("letter in the version", pkg("1.0.2.x", "release"));
    bad("version part above 255", pkg("1.0.256.0", "release"));
    // "+2" has a numeric value, but a version part has to consist of digits.
    bad("signed version part", pkg("1.0.+2.3", "release"));
    bad("no version", kPrefix + "latest_release.bin");
    bad("unknown status", pkg("1.0.2.3", "beta"));
    bad("status is case-sensitive", pkg("1.0.2.3", "Release"));
    bad("no status", kPrefix + "1.0.2.3.bin");
    bad("empty status", kPrefix + "1.0.2.3_.bin");
    bad("prefix alone", kPrefix);
}

void TestPackageStore::grammar()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, version);
    QFETCH(uint, number);
    QFETCH(QString, status);
    const PackageName parsed = PackageName::parse(name, kPrefix);
    QCOMPARE(parsed.isValid(), valid);
    QCOMPARE(parsed.name(), valid ? name : QString());
    QCOMPARE(parsed.version(), version);
    QCOMPARE(parsed.versionNumber(), number);
    QCOMPARE(parsed.status(), status);
    // The companion name is compared for valid rows only, as a refused name has no file to
    // accompany.
    if (valid)
        QCOMPARE(parsed.companion(), "Ugsys_" + name);
}

// Writing and reading must agree: the prefix built from the info object equals the one built from
// its three parts, and a name made by fileName() parses back into the same version and status.
void TestPackageStore::namesAreBuiltAsTheyAreRead()
{
    QCOMPARE(PackageName::prefixOf(PackageImage::standardInfo()), kPrefix);
    QCOMPARE(PackageName::prefix("Pravix_kivu_2P", "OA_E", "Hi3516DV300"), kPrefix);
    const QString name = PackageName::fileName(kPrefix, "1.0.2.3", "test");
    QCOMPARE(name, pkg("1.0.2.3", "test"));
    const PackageName parsed = PackageName::parse(name, kPrefix);
    QCOMPARE(parsed.version(), QString("1.0.2.3"));
    QCOMPARE(parsed.status(), QString("test"));
    QCOMPARE(PackageName::companionOf(name), "Ugsys_" + name);
    // Every string starts with the empty string, so an empty prefix needs its own refusal, or it
    // would match names of any product.
    QVERIFY(!PackageName::parse(name, QString()).isValid());
}

// A part is refused for a slash, a backslash, a NUL or two dots in a row. One dot is fine, since
// versions contain them, and the empty part is accepted, so a caller that needs text has to check
// for that itself.
void TestPackageStore::safeNameParts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("safe");
    QTest::newRow("version") << "1.0.2.3" << true;
    QTest::newRow("product") << "Pravix_kivu_2P" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("single dot") << "1.0." << true;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("parent inside") << "1.0..2" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("climb") << "../../etc" << false;
    // The explicit length of 8 counts the NUL and the three letters after it. Without it the
    // string would end at "prod", and the row would test a harmless name.
    QTest::newRow("NUL") << QString::fromLatin1("prod\0uct", 8) << false;
}

void TestPackageStore::safeNameParts()
{
    QFETCH(QString, part);
    QFETCH(bool, safe);
    QCOMPARE(PackageStore::isSafeNamePart(part), safe);
}

// Sets up four entries that all have valid names: a link leaving the directory, a plain file, a
// link to that file and a directory. holds(), names() and newest() must agree that just the second
// and third are present.
void TestPackageStore::linksOutOfTheDirectoryAreAbsent()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/firmware/";
    QVERIFY(QDir().mkpath(dir));
    QFile outside(tmp.path() + "/secret.bin");
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    QFile inside(dir + pkg("1.0.2.3", "test"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    // QFile::link takes the target first and the name of the link second.
    QVERIFY(QFile::link(outside.fileName(), dir + pkg("1.0.2.3", "release")));
    QVERIFY(QFile::link(dir + pkg("1.0.2.3", "test"), dir + pkg("1.0.2.3", "debug")));
    // A directory with a higher version than the files. If it counted as a package, newest() below
    // would return it.
    QVERIFY(QDir().mkpath(dir + pkg("1.0.2.4", "release")));

    const PackageStore fw(dir);
    QVERIFY(!fw.holds(pkg("1.0.2.3", "release")));
    QVERIFY(fw.holds(pkg("1.0.2.3", "test")));
    // A link that stays inside the directory is an ordinary entry.
    QVERIFY(fw.holds(pkg("1.0.2.3", "debug")));
    QVERIFY(!fw.holds(pkg("1.0.2.4", "release")));
    QVERIFY(!fw.holds("missing.bin"));
    QStringList listed = fw.names(kPrefix);
    // names() is compared without relying on the order in which it lists the entries.
    listed.sort();
    QCOMPARE(listed, QStringList({pkg("1.0.2.3", "debug"), pkg("1.0.2.3", "test")}));
    // The link out is no package, however new its name says it is.
    QCOMPARE(fw.newest(kPrefix, "debug").name(), pkg("1.0.2.3", "test"));
    // The same directory named without its slash.
    QCOMPARE(PackageStore(tmp.path() + "/firmware").filePath("x"), dir + "x");
}

// The file sits one level above the store, so "../" plus its name would reach it if the name were
// simply appended to the directory. Both removal calls must leave it alone.
void TestPackageStore::removeStaysInTheDirectory()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/firmware/";
    QVERIFY(QDir().mkpath(dir));
    const QString neighbour = tmp.path() + "/" + pkg("1.0.2.3", "release");
    QFile f(neighbour);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const PackageStore store(dir);
    MessageCapture log;
    store.remove("../" + pkg("1.0.2.3", "release"));
    store.removeWithCompanion("../" + pkg("1.0.2.3", "release"));
    QVERIFY(QFile::exists(neighbour));
    // Two calls give three critical messages, so a refusal is reported and not passed over in
    // silence. The capture has to exist before the calls to see them.
    QCOMPARE(log.critical().size(), 3);
}

// What each writer leaves when its run is killed, beside names that look alike but are
// packages, the user's files or directories.
void TestPackageStore::leftoversRemovedAtStart()
{
    Store fw;
    const QString package = pkg("1.0.2.3", "release");
    // Each name here misses part of the pattern of a leftover: the hidden ones do not end in
    // ".part" or ".part.cam_temp", and the ones with such an ending do not start with a dot.
    QStringList kept{
        "." + package + ".d", ".hidden",       package, PackageName::companionOf(package),
        package + ".part",    "notes.cam_temp"};
    // entries() returns its names sorted, so the expected list is sorted before the comparison.
    kept.sort();
    // A directory whose name fits the pattern of a leftover. entries() does not list directories,
    // so it is checked on its own further down.
    fw.put(kept + QStringList{".d.part/"});
    // The four leftovers: a dot, the package name, a tag and ".part", one of them with ".cam_temp"
    // added. They account for the count of 4 and the text of the log message.
    fw.put({"." + package + ".9f3a.part", "." + package + ".9f3a.part.cam_temp",
            "." + package + ".download.part", "." + package + ".import.part"});
    const PackageStore store(fw.dir());

    MessageCapture log;
    QCOMPARE(store.removeLeftovers(), 4);
    QCOMPARE(log.debug().size(), 1);
    QVERIFY(log.debug().first().contains("Removed 4 partial files"));
    QCOMPARE(fw.entries(), kept);
    QVERIFY(QFileInfo(fw.dir() + ".d.part").isDir());
    // A second run finds nothing and says nothing: the number of debug messages stays at 1.
    QCOMPARE(store.removeLeftovers(), 0);
    QCOMPARE(log.debug().size(), 1);
}

// The camera's status limits the candidates: release sees releases, test sees releases and tests,
// debug or an empty status sees all three. Among those the highest version wins, and on a tie
// release comes before test and test before debug.
void TestPackageStore::newest_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<uint>("version");

    QTest::newRow("higher version wins, compared as numbers")
        << QStringList{pkg("1.0.10.0", "release"), pkg("1.0.2.3", "release")} << "release"
        << pkg("1.0.10.0", "release") << 0x01000A00u;
    // The same two files created in the other order, since the answer must not depend on which one
    // is met first.
    QTest::newRow("same, other order")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.10.0", "release")} << "release"
        << pkg("1.0.10.0", "release") << 0x01000A00u;
    const QStringList three{pkg("1.0.2.3", "release"), pkg("1.0.3.0", "test"),
                            pkg("1.0.4.0", "debug")};
    QTest::newRow("release camera ignores newer test and debug")
        << three << "release" << pkg("1.0.2.3", "release") << 0x01000203u;
    // An empty name and version 0 stand for no suitable package, even though newer files of other
    // statuses are there.
    QTest::newRow("release camera, only test and debug")
        << QStringList{pkg("1.0.3.0", "test"), pkg("1.0.4.0", "debug")} << "release"
        << "" << 0u;
    QTest::newRow("test camera takes newer test, not newer debug")
        << three << "test" << pkg("1.0.3.0", "test") << 0x01000300u;
    QTest::newRow("debug camera takes the newest of all")
        << three << "debug" << pkg("1.0.4.0", "debug") << 0x01000400u;
    QTest::newRow("no camera status takes the newest of all")
        << three << "" << pkg("1.0.4.0", "debug") << 0x01000400u;
    QTest::newRow("tie: release beats test, test first")
        << QStringList{pkg("1.0.2.3", "test"), pkg("1.0.2.3", "release")} << "debug"
        << pkg("1.0.2.3", "release") << 0x01000203u;
    QTest::newRow("tie: release beats test, release first")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.2.3", "test")} << "debug"
        << pkg("1.0.2.3", "release") << 0x01000203u;
    QTest::newRow("tie: test beats debug, debug first")
        << QStringList{pkg("1.0.2.3", "debug"), pkg("1.0.2.3", "test")} << "debug"
        << pkg("1.0.2.3", "test") << 0x01000203u;
    QTest::newRow("tie: test beats debug, test first")
        << QStringList{pkg("1.0.2.3", "test"), pkg("1.0.2.3", "debug")} << "debug"
        << pkg("1.0.2.3", "test") << 0x01000203u;
    // Version 0 is what the service refuses to offer; the windows still show a release.
    QTest::newRow("version 0 release alone")
        << QStringList{pkg("0.0.0.0", "release")} << "release" << pkg("0.0.0.0", "release") << 0u;
    // Version 0 counts for a release but not for a test or debug package, even where the camera's
    // status would admit it.
    QTest::newRow("version 0 test alone") << QStringList{pkg("0.0.0.0", "test")} << ""
                                          << "" << 0u;
    QTest::newRow("version 0 debug alone") << QStringList{pkg("0.0.0.0", "debug")} << "debug"
                                           << "" << 0u;
    QTest::newRow("version 0 below any other")
        << QStringList{pkg("0.0.0.0", "release"), pkg("0.0.0.1", "debug")} << ""
        << pkg("0.0.0.1", "debug") << 1u;
    QTest::newRow("other products and companions are not listed")
        << QStringList{"Pravix_dorn_3P_OA_E_Hi3516DV300_2.0.0.0_release.bin",
                       "Ugsys_" + pkg("3.0.0.0", "release"), pkg("1.0.2.3", "release")}
        << "release" << pkg("1.0.2.3", "release") << 0x01000203u;
    // The three bad names fail on the version text, the status and the range of a part. They are
    // passed over without spoiling the search for the good one.
    QTest::newRow("names off the grammar are skipped")
        << QStringList{kPrefix + "latest_release.bin", pkg("9.0.0.0", "beta"),
                       pkg("1.0.256.0", "release"), pkg("1.0.2.3", "debug")}
        << "" << pkg("1.0.2.3", "debug") << 0x01000203u;
    QTest::newRow("directories are skipped")
        << QStringList{pkg("9.9.9.9", "release") + "/", pkg("1.0.2.3", "test")} << ""
        << pkg("1.0.2.3", "test") << 0x01000203u;
    QTest::newRow("empty directory") << QStringList{} << "debug"
                                     << "" << 0u;
}

void TestPackageStore::newest()
{
    QFETCH(QStringList, files);
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    QFETCH(uint, version);
    Store store;
    store.put(files);
    // The version alone cannot tell "nothing found" from a version 0 release, so the name is
    // compared as well.
    const PackageName latest = PackageStore(store.dir()).newest(kPrefix, camera);
    QCOMPARE(latest.name(), expected);
    QCOMPARE(latest.versionNumber(), version);
}

// The version is fixed here and the status is searched in the order release, test, debug. The
// search stops at the first file present, and only then is that file held against the camera's
// status.
void TestPackageStore::downloadChoice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("camera");
    // The chosen file, or "-" + the last name tried when nothing fits.
    QTest::addColumn<QString>("expected");

    const QString v = "1.0.2.3";
    const QStringList all{pkg(v, "debug"), pkg(v, "test"), pkg(v, "release")};
    for (const char* camera : {"release", "test", "debug"})
        QTest::addRow("all three, camera %s", camera)
            << all << QString(camera) << pkg(v, "release");
    QTest::newRow("test and release, camera test")
        << QStringList{pkg(v, "test"), pkg(v, "release")} << "test" << pkg(v, "release");
    // The test file is present but does not suit a release camera. The search ends there, so the
    // last name tried is the test package and not the debug one.
    QTest::newRow("only test, camera release") << QStringList{pkg(v, "test")} << "release"
                                               << "-" + pkg(v, "test");
    QTest::newRow("only test, camera test")
        << QStringList{pkg(v, "test")} << "test" << pkg(v, "test");
    QTest::newRow("only test, camera debug")
        << QStringList{pkg(v, "test")} << "debug" << pkg(v, "test");
    QTest::newRow("test and debug, camera debug")
        << QStringList{pkg(v, "debug"), pkg(v, "test")} << "debug" << pkg(v, "test");
    QTest::newRow("test and debug, camera release")
        << QStringList{pkg(v, "debug"), pkg(v, "test")} << "release"
        << "-" + pkg(v, "test");
    QTest::newRow("only debug, camera debug")
        << QStringList{pkg(v, "debug")} << "debug" << pkg(v, "debug");
    QTest::newRow("only debug, camera test") << QStringList{pkg(v, "debug")} << "test"
                                             << "-" + pkg(v, "debug");
    QTest::newRow("only debug, camera release") << QStringList{pkg(v, "debug")} << "release"
                                                << "-" + pkg(v, "debug");
    // A debug package goes to a debug camera alone, so an unknown status is refused. The next row
    // shows that a test package is given to an unknown status, since only a release camera is
    // barred from it.
    QTest::newRow("only debug, unknown status") << QStringList{pkg(v, "debug")} << "beta"
                                                << "-" + pkg(v, "debug");
    QTest::newRow("only test, unknown status")
        << QStringList{pkg(v, "test")} << "beta" << pkg(v, "test");
    QTest::newRow("other version only") << QStringList{pkg("1.0.2.4", "release")} << "debug"
                                        << "-" + pkg(v, "debug");
    QTest::newRow("nothing") << QStringList{} << "release"
                             << "-" + pkg(v, "debug");
}

void TestPackageStore::downloadChoice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    Store store;
    store.put(files);
    const auto choice = PackageStore(store.dir()).chooseForDownload(kPrefix, "1.0.2.3", camera);
    if (expected.startsWith('-')) {
        QVERIFY(!choice.found);
        // last_tried holds a full path, while the name of a chosen file is bare. mid(1) drops the
        // "-" that marks the row as a refusal.
        QCOMPARE(choice.last_tried, store.dir() + expected.mid(1));
    } else {
        QVERIFY(choice.found);
        QCOMPARE(choice.name, expected);
    }
}

// The setup words are matched by hand in ensureCompanion(). "intact" has no branch there and
// leaves the standard package unchanged.
void TestPackageStore::ensureCompanion_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<PackageStore::Derivation>("result");

    QTest::newRow("absent companion is derived") << "intact" << PackageStore::Derived;
    QTest::newRow("broken package") << "broken" << PackageStore::SourceInvalid;
    QTest::newRow("package without packet 7") << "no packet 7" << PackageStore::GenerateFailed;
    QTest::newRow("companion linked out of the store") << "link out" << PackageStore::Derived;
}

void TestPackageStore::ensureCompanion()
{
    QFETCH(QString, setup);
    QFETCH(PackageStore::Derivation, result);
    Store store;
    const QString name = PackageImage::standardName();
    PackageImage image = PackageImage::standard();
    QVERIFY(!image.bytes.isEmpty());
    if (setup == "broken") {
        // The byte is changed without renewing the checksums, so the package fails verification
        // and the result is SourceInvalid.
        image.flip(image.packetPos(2) + 10);
    } else if (setup == "no packet 7") {
        // Packet 7 is relabelled as 5, then the checksums are renewed from the changed header
        // outwards. The package therefore still verifies, and the failure comes from the missing
        // packet, as GenerateFailed.
        image.setU32(image.camModuleHeader(2) + PackageImage::kPacketId, 5);
        image.sealInfoCrc(image.camModuleHeader(2));
        image.sealAboveCamera();
    }
    QVERIFY(image.write(store.dir() + name));
    // Lies beside the store's directory, not in it, and borrows its unique name so that parallel
    // runs do not collide. The temporary directory does not clean it up, hence the removal further
    // down.
    const QString victim
        = store.tmp.path() + "/../victim-" + QFileInfo(store.tmp.path()).fileName();
    if (setup == "link out") {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("must stay");
        v.close();
        // The companion's name now exists but leads out of the store, so it counts as absent and a
        // companion has to be derived.
        QVERIFY(QFile::link(victim, store.dir() + PackageName::companionOf(name)));
    }

    const PackageStore fw(store.dir());
    MessageCapture log;
    QCOMPARE(fw.ensureCompanion(name, PackageImage::standardInfo()), result);
    if (result != PackageStore::Derived) {
        // Nothing half-made is left behind, under any name.
        QCOMPARE(store.entries(), QStringList{name});
        return;
    }
    QCOMPARE(store.entries(), QStringList({name, PackageName::companionOf(name)}));
    const QByteArray derived = readAll(store.dir() + PackageName::companionOf(name));
    // The expected bytes are worked out separately by PackageImage for device 1 with packets 0 and
    // 7.
    QVERIFY(derived == image.referenceDerived({1}, {0, 7}));
    if (setup == "link out") {
        // The new companion replaced the link. Had the bytes been written through it, they would
        // have landed in the file outside.
        QCOMPARE(readAll(victim), QByteArray("must stay"));
        QFile::remove(victim);
    }
    // Derived once: the next request finds it.
    QCOMPARE(fw.ensureCompanion(name, PackageImage::standardInfo()), PackageStore::Present);
}

// The existing companion is not a package at all, yet the answer is Present and its text survives.
// Presence is what counts: the content is not compared with the source.
void TestPackageStore::presentCompanionIsKept()
{
    Store store;
    const QString name = PackageImage::standardName();
    QVERIFY(PackageImage::standard().write(store.dir() + name));
    const QString companion = store.dir() + PackageName::companionOf(name);
    QFile f(companion);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("made earlier");
    f.close();
    QCOMPARE(PackageStore(store.dir()).ensureCompanion(name, PackageImage::standardInfo()),
             PackageStore::Present);
    QCOMPARE(readAll(companion), QByteArray("made earlier"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPackageStore)
#include "tst_PackageStore.moc"
