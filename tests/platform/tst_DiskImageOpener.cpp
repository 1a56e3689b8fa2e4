// The hand-over of a downloaded application image: which sources count as safe, and that the
// image path reaches the tool as one argument, whatever characters it holds.
#include "ArgumentRecorder.h"
#include "platform/DetachedLaunch.h"
#include "platform/DiskImageOpener.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::DetachedLaunch;
using kalo::pc::DiskImageOpener;

namespace {

bool writeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("image") == 5;
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. A row
// and its test agree only through the column names given to addColumn and QFETCH, so a rename has
// to be made in both.
class TestDiskImageOpener : public QObject
{
    Q_OBJECT

private slots:
    void trustedSources_data();
    void trustedSources();
    void platformTool();
    void imagePathIsOneArgument_data();
    void imagePathIsOneArgument();
    void refusals_data();
    void refusals();
};

void TestDiskImageOpener::trustedSources_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("https") << "https://cloud.example/files/x.dmg" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://cloud.example/x.dmg" << true;
    QTest::newRow("http") << "http://cloud.example/x.dmg" << false;
    QTest::newRow("http on loopback") << "http://127.0.0.1:8080/x.dmg" << true;
    QTest::newRow("http on another loopback address") << "http://127.8.9.10/x.dmg" << true;
    QTest::newRow("http on IPv6 loopback") << "http://[::1]:8080/x.dmg" << true;
    QTest::newRow("http on localhost") << "http://localhost/x.dmg" << true;
    QTest::newRow("loopback as a name prefix") << "http://127.0.0.1.cloud.example/x" << false;
    QTest::newRow("localhost as a name prefix") << "http://localhost.cloud.example/x" << false;
    QTest::newRow("http on the link address") << "http://192.168.89.20/x.dmg" << false;
    // Loopback lifts the demand for https from http alone; another scheme to the same address
    // stays refused.
    QTest::newRow("ftp on loopback") << "ftp://127.0.0.1/x.dmg" << false;
    QTest::newRow("file") << "file:///tmp/x.dmg" << false;
    // The third slash starts the path, so the URL has the right scheme but an empty host.
    QTest::newRow("https without host") << "https:///x.dmg" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDiskImageOpener::trustedSources()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    QCOMPARE(DiskImageOpener::isTrustedSource(QUrl(url)), trusted);
}

void TestDiskImageOpener::platformTool()
{
    const DiskImageOpener opener;
#ifdef Q_OS_MACOS
    QCOMPARE(opener.program(), QString("hdiutil"));
    // The blank in the path is the point here: "/tmp/a b.dmg" must stay one list element, neither
    // split at the blank nor wrapped in quotes.
    QCOMPARE(opener.arguments("/tmp/a b.dmg"), QStringList({"attach", "/tmp/a b.dmg"}));
#else
    QCOMPARE(opener.program(), QString("xdg-open"));
    QCOMPARE(opener.arguments("/tmp/a b.dmg"), QStringList({"/tmp/a b.dmg"}));
#endif
}

void TestDiskImageOpener::imagePathIsOneArgument_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg";
    QTest::newRow("blanks") << "new version 2.dmg";
    // If a shell ever parsed this name, the $(touch x) part would create a file called x, which
    // the test looks for at its end.
    QTest::newRow("shell syntax") << "a;b $(touch x) `id` 'q' \"d\" | > &.dmg";
    QTest::newRow("leading dash") << "-rf.dmg";
    QTest::newRow("non-ASCII") << QString::fromUtf8("软件 更新.dmg");
}

void TestDiskImageOpener::imagePathIsOneArgument()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = ArgumentRecorder::write(dir.path());
    QVERIFY(!recorder.isEmpty());
    const QString image = dir.filePath(name);
    QVERIFY(writeFile(image));

    // The recorder takes the place of the platform's tool, and "attach" goes in front so that the
    // order of fixed arguments and image path is checked as well.
    const DiskImageOpener opener(recorder, {"attach"});
    DetachedLaunch launch;
    // The spy is connected before open() so that it cannot miss the signal.
    QSignalSpy judged(&launch, &DetachedLaunch::judged);
    QVERIFY(opener.open(image, QUrl("https://cloud.example/x.dmg"), launch));
    // wait() counts only signals that arrive while it runs, so judged has to be emitted after
    // open() has returned, from the event loop that wait() spins.
    QVERIFY(judged.wait(10000));
    QCOMPARE(judged.first().first().toBool(), true);
    // The recording is read once, without polling, so it has to be complete by the time judged
    // arrives.
    QCOMPARE(ArgumentRecorder::recorded(recorder), QStringList({"attach", image}));
    QVERIFY(!QFile::exists(QDir::current().filePath("x")));
}

void TestDiskImageOpener::refusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("message");

    // The file x.dmg exists in this row, which leaves the source as the one reason to refuse.
    QTest::newRow("plain http") << "http://cloud.example/x.dmg"
                                << "x.dmg"
                                << "Image not downloaded over https, not opened: "
                                   "http://cloud.example/x.dmg";
    QTest::newRow("missing image") << "https://cloud.example/x.dmg"
                                   << "missing.dmg"
                                   << "Image file not found: <dir>/missing.dmg";
    // "relative" is a marker that the test turns into the bare path x.dmg. That file exists in the
    // current directory at that moment, so the refusal comes from the path not being absolute.
    QTest::newRow("relative path") << "https://cloud.example/x.dmg"
                                   << "relative"
                                   << "Image file not found: x.dmg";
    QTest::newRow("a directory") << "https://cloud.example/x.dmg"
                                 << "."
                                 << "Image file not found: <dir>/.";
}

void TestDiskImageOpener::refusals()
{
    QFETCH(QString, url);
    QFETCH(QString, image);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = ArgumentRecorder::write(dir.path());
    QVERIFY(writeFile(dir.filePath("x.dmg")));
    const QString path = image == "relative" ? QString("x.dmg") : dir.path() + "/" + image;
    const QString current = QDir::currentPath();
    // Makes the bare x.dmg of the relative row resolve to the file just written.
    QDir::setCurrent(dir.path());

    const DiskImageOpener opener(recorder, {});
    DetachedLaunch launch;
    // The expected text must be registered before open() logs it, and the test fails if it never
    // appears. The <dir> mark is filled in here because the temporary path is known only at run
    // time.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message.replace("<dir>", dir.path())));
    const bool opened = opener.open(path, QUrl(url), launch);
    // Restored before the first check on the result: a failing QVERIFY returns at once and would
    // leave later tests in a directory that is about to be deleted.
    QDir::setCurrent(current);
    QVERIFY(!opened);
    QVERIFY(!launch.isWatching());
    QVERIFY(!QFile::exists(recorder + ".args"));
}

QTEST_GUILESS_MAIN(TestDiskImageOpener)
#include "tst_DiskImageOpener.moc"
