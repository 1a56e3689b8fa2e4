/*
 * Checks the address filter, the firmware directory wrapper and the package chooser by direct
 * calls, without a server, a thread or a network. The _data functions list the cases, and their
 * namesakes run one row at a time. For the choices, a row's file names are created as empty files
 * in a Store, which is wrapped in a FirmwareDir and passed to LocalPackageSelector with a name
 * prefix and the camera's status. The download choice gets a prefix that includes the version,
 * while the latest choice gets one without it and compares the versions itself.
 */
#include "httpserver/CameraLinkPeers.h"
#include "httpserver/FirmwareDir.h"
#include "httpserver/LocalPackageSelector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::CameraLinkPeers;
using kalo::pc::FirmwareDir;
using kalo::pc::LocalPackageSelector;

namespace {

// Ends with an underscore, so that a version can follow directly.
const QString kPrefix = "Pravix_kivu_2P_OA_E_Hi3516DV300_";

// A firmware directory holding empty files under the given names. The choices depend only
// on names and existence, never on contents.
struct Store
{
    // Deletes the directory when the Store goes out of scope, so the Store must outlive any lookup
    // in it.
    QTemporaryDir tmp;
    // The trailing slash lets the tests form expected paths by plain joining.
    QString dir() const { return tmp.path() + "/"; }
    void put(const QStringList& names) const
    {
        for (const QString& name : names) {
            QFile f(dir() + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
};

QString pkg(const QString& version, const QString& status)
{
    return kPrefix + version + "_" + status + ".bin";
}

} // namespace

// The decisions of the PC-side service, on their own: who may talk to it, which names are
// safe, and which local package a camera gets.
class TestServiceRules : public QObject
{
    Q_OBJECT

private slots:
    void peers_data();
    void peers();
    void safeNameParts_data();
    void safeNameParts();
    void linksOutOfTheDirectoryAreAbsent();
    void downloadChoice_data();
    void downloadChoice();
    void latestChoice_data();
    void latestChoice();
};

// A peer passes if it is loopback, if it lies in the fixed segment 88, or if its address starts
// with the prefix and the next number is between start and end, both included. With 89 and 128,
// segments 89 and 128 pass while 87 and 129 do not.
void TestServiceRules::peers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("loopback") << "127.0.0.1"
                              << "192.168." << 89 << 128 << true;
    QTest::newRow("other loopback") << "127.8.9.10"
                                    << "192.168." << 89 << 128 << true;
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "192.168." << 89 << 128 << true;
    // An IPv4 address mapped into IPv6 is judged by the IPv4 address inside it. The mapped
    // outsider further down is refused by the same rule.
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1"
                                     << "192.168." << 89 << 128 << true;
    QTest::newRow("pool first segment") << "192.168.89.10"
                                        << "192.168." << 89 << 128 << true;
    QTest::newRow("pool last segment") << "192.168.128.10"
                                       << "192.168." << 89 << 128 << true;
    QTest::newRow("mapped pool") << "::ffff:192.168.100.10"
                                 << "192.168." << 89 << 128 << true;
    QTest::newRow("fixed segment") << "192.168.88.10"
                                   << "192.168." << 89 << 128 << true;
    // The fixed segment stays allowed even when the configured prefix is a different one.
    QTest::newRow("fixed segment, other prefix") << "192.168.88.10"
                                                 << "10.7." << 1 << 5 << true;
    QTest::newRow("below the pool") << "192.168.87.10"
                                    << "192.168." << 89 << 128 << false;
    QTest::newRow("above the pool") << "192.168.129.10"
                                    << "192.168." << 89 << 128 << false;
    QTest::newRow("home network") << "192.168.1.23"
                                  << "192.168." << 89 << 128 << false;
    QTest::newRow("other prefix") << "10.0.0.5"
                                  << "192.168." << 89 << 128 << false;
    // The address begins with "10.7" but not with "10.7.", so the closing dot of the prefix
    // decides. Its third number, 3, would lie inside the range 1 to 5.
    QTest::newRow("prefix is not a substring match") << "10.71.3.4"
                                                     << "10.7." << 1 << 5 << false;
    QTest::newRow("configured prefix") << "10.7.3.10"
                                       << "10.7." << 1 << 5 << true;
    QTest::newRow("ipv6 peer") << "fe80::1"
                               << "192.168." << 89 << 128 << false;
    QTest::newRow("mapped outsider") << "::ffff:8.8.8.8"
                                     << "192.168." << 89 << 128 << false;
    // An empty text gives a null QHostAddress, which has to be refused and not taken for a local
    // peer.
    QTest::newRow("null address") << ""
                                  << "192.168." << 89 << 128 << false;
}

void TestServiceRules::peers()
{
    QFETCH(QString, address);
    QFETCH(QString, prefix);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, allowed);
    QCOMPARE(CameraLinkPeers::isAllowed(QHostAddress(address), prefix, start, end), allowed);
}

// A part is refused if it holds a slash, a backslash or two consecutive dots. The dots count
// anywhere, so "1.0..2" fails although it names no parent directory, while the single closing dot
// of "1.0." passes.
void TestServiceRules::safeNameParts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("safe");
    QTest::newRow("version") << "1.0.2.3" << true;
    QTest::newRow("product") << "Pravix_kivu_2P" << true;
    // An empty part cannot lead out of the directory, so this check lets it through.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("single dot") << "1.0." << true;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("parent inside") << "1.0..2" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("climb") << "../../etc" << false;
}

void TestServiceRules::safeNameParts()
{
    QFETCH(QString, part);
    QFETCH(bool, safe);
    QCOMPARE(FirmwareDir::isSafeNamePart(part), safe);
}

// Puts four kinds of entry under package names: a regular file, a link to a file outside, a link
// to a file inside, and a directory. holds() and list() must agree on which of them count as
// packages.
void TestServiceRules::linksOutOfTheDirectoryAreAbsent()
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
    QVERIFY(QFile::link(outside.fileName(), dir + pkg("1.0.2.3", "release")));
    QVERIFY(QFile::link(dir + pkg("1.0.2.3", "test"), dir + pkg("1.0.2.3", "debug")));
    // A directory whose name matches a package exactly, to show that the name alone is not enough.
    QVERIFY(QDir().mkpath(dir + pkg("1.0.2.4", "release")));

    const FirmwareDir fw(dir);
    QVERIFY(!fw.holds(pkg("1.0.2.3", "release")));
    QVERIFY(fw.holds(pkg("1.0.2.3", "test")));
    // A link that stays inside the directory is an ordinary entry.
    QVERIFY(fw.holds(pkg("1.0.2.3", "debug")));
    QVERIFY(!fw.holds(pkg("1.0.2.4", "release")));
    QVERIFY(!fw.holds("missing.bin"));
    QStringList listed = fw.list(kPrefix);
    // The order of list() is not part of the check, so both sides are compared sorted.
    listed.sort();
    QCOMPARE(listed, QStringList({pkg("1.0.2.3", "debug"), pkg("1.0.2.3", "test")}));
}

// The names are tried in the order release, test, debug, and the first file that exists decides. A
// release package goes to any camera, a test package to any but a release camera, and a debug
// package to a debug camera alone. If the file found is not allowed, the search stops there.
void TestServiceRules::downloadChoice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("camera");
    // The chosen file, or "-" + the last path tried when nothing fits.
    QTest::addColumn<QString>("expected");

    const QString v = "1.0.2.3";
    const QStringList all{pkg(v, "debug"), pkg(v, "test"), pkg(v, "release")};
    for (const char* camera : {"release", "test", "debug"})
        QTest::addRow("all three, camera %s", camera)
            << all << QString(camera) << pkg(v, "release");
    QTest::newRow("test and release, camera test")
        << QStringList{pkg(v, "test"), pkg(v, "release")} << "test" << pkg(v, "release");
    QTest::newRow("only test, camera release") << QStringList{pkg(v, "test")} << "release"
                                               << "-" + pkg(v, "test");
    QTest::newRow("only test, camera test")
        << QStringList{pkg(v, "test")} << "test" << pkg(v, "test");
    QTest::newRow("only test, camera debug")
        << QStringList{pkg(v, "test")} << "debug" << pkg(v, "test");
    QTest::newRow("test and debug, camera debug")
        << QStringList{pkg(v, "debug"), pkg(v, "test")} << "debug" << pkg(v, "test");
    // The search ends at the test package although a debug one exists, so the last path tried is
    // the test path.
    QTest::newRow("test and debug, camera release")
        << QStringList{pkg(v, "debug"), pkg(v, "test")} << "release"
        << "-" + pkg(v, "test");
    QTest::newRow("only debug, camera debug")
        << QStringList{pkg(v, "debug")} << "debug" << pkg(v, "debug");
    QTest::newRow("only debug, camera test") << QStringList{pkg(v, "debug")} << "test"
                                             << "-" + pkg(v, "debug");
    QTest::newRow("only debug, camera release") << QStringList{pkg(v, "debug")} << "release"
                                                << "-" + pkg(v, "debug");
    // A status that is none of the three known ones gets no debug package but, as the next row
    // shows, does get a test package.
    QTest::newRow("only debug, unknown status") << QStringList{pkg(v, "debug")} << "beta"
                                                << "-" + pkg(v, "debug");
    QTest::newRow("only test, unknown status")
        << QStringList{pkg(v, "test")} << "beta" << pkg(v, "test");
    // A download asks for one exact version, so a release package of another version is no
    // substitute.
    QTest::newRow("other version only") << QStringList{pkg("1.0.2.4", "release")} << "debug"
                                        << "-" + pkg(v, "debug");
    QTest::newRow("nothing") << QStringList{} << "release"
                             << "-" + pkg(v, "debug");
}

void TestServiceRules::downloadChoice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    Store store;
    store.put(files);
    const FirmwareDir dir(store.dir());
    // The version and its closing underscore belong to the prefix, which leaves just the status
    // and the extension to be tried.
    const auto choice = LocalPackageSelector::chooseForDownload(dir, kPrefix + "1.0.2.3_", camera);
    // The leading "-" marks a refusal. mid(1) removes it to leave the name of the last path tried.
    if (expected.startsWith('-')) {
        QVERIFY(!choice.found);
        QCOMPARE(choice.last_tried, store.dir() + expected.mid(1));
    } else {
        QVERIFY(choice.found);
        QCOMPARE(choice.fw, store.dir() + expected);
        QCOMPARE(choice.ug, store.dir() + "Ugsys_" + expected);
    }
}

// A release camera is offered release packages, a test camera also test ones, and a debug camera
// all three kinds. Among these the highest version wins, and on equal versions release goes before
// test and test before debug. An empty expected name means that nothing is offered.
void TestServiceRules::latestChoice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("expected");

    QTest::newRow("higher version wins, compared as numbers")
        << QStringList{pkg("1.0.10.0", "release"), pkg("1.0.2.3", "release")} << "release"
        << pkg("1.0.10.0", "release");
    // The same files created in the reverse order, since the result must not depend on the order
    // in which they are listed. The tie rows come in pairs for the same reason.
    QTest::newRow("same, other order")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.10.0", "release")} << "release"
        << pkg("1.0.10.0", "release");
    QTest::newRow("release camera ignores newer test and debug")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.3.0", "test"), pkg("1.0.4.0", "debug")}
        << "release" << pkg("1.0.2.3", "release");
    QTest::newRow("release camera, only test and debug")
        << QStringList{pkg("1.0.3.0", "test"), pkg("1.0.4.0", "debug")} << "release"
        << "";
    QTest::newRow("test camera takes newer test, not newer debug")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.3.0", "test"), pkg("1.0.4.0", "debug")}
        << "test" << pkg("1.0.3.0", "test");
    QTest::newRow("debug camera takes the newest of all")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.3.0", "test"), pkg("1.0.4.0", "debug")}
        << "debug" << pkg("1.0.4.0", "debug");
    QTest::newRow("tie: release beats test, test first")
        << QStringList{pkg("1.0.2.3", "test"), pkg("1.0.2.3", "release")} << "debug"
        << pkg("1.0.2.3", "release");
    QTest::newRow("tie: release beats test, release first")
        << QStringList{pkg("1.0.2.3", "release"), pkg("1.0.2.3", "test")} << "debug"
        << pkg("1.0.2.3", "release");
    QTest::newRow("tie: test beats debug, debug first")
        << QStringList{pkg("1.0.2.3", "debug"), pkg("1.0.2.3", "test")} << "debug"
        << pkg("1.0.2.3", "test");
    QTest::newRow("tie: test beats debug, test first")
        << QStringList{pkg("1.0.2.3", "test"), pkg("1.0.2.3", "debug")} << "debug"
        << pkg("1.0.2.3", "test");
    QTest::newRow("version 0 is never offered")
        << QStringList{pkg("0.0.0.0", "release")} << "release"
        << "";
    QTest::newRow("other products are not listed")
        << QStringList{"Pravix_dorn_3P_OA_E_Hi3516DV300_2.0.0.0_release.bin",
                       "Ugsys_" + pkg("3.0.0.0", "release"), pkg("1.0.2.3", "release")}
        << "release" << pkg("1.0.2.3", "release");
    QTest::newRow("empty directory") << QStringList{} << "debug"
                                     << "";
}

void TestServiceRules::latestChoice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, camera);
    QFETCH(QString, expected);
    Store store;
    store.put(files);
    const auto latest
        = LocalPackageSelector::chooseLatest(FirmwareDir(store.dir()), kPrefix, camera);
    // The result is a bare file name, whereas the download choice gives full paths. It is empty
    // when no package qualifies.
    QCOMPARE(latest.name, expected);
}

// A QCoreApplication is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestServiceRules)
#include "tst_ServiceRules.moc"
