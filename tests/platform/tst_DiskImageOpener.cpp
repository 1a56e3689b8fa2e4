// The hand-over of a downloaded application image: which sources count as safe, and that the
// image path reaches the tool as one argument, whatever characters it holds.
#include "platform/DiskImageOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::DiskImageOpener;

namespace {

// A stand-in for the tool: writes each argument it was given, NUL-terminated, to a file.
QString writeRecorder(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("recorder.sh");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The arguments go to a .tmp file that is renamed at the end, so a test polling for the .args
    // file finds either nothing or the complete list, not half of it.
    script.write("#!/bin/sh\n"
                 "out=\"$0.args\"\n"
                 ": > \"$out.tmp\"\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                 "mv \"$out.tmp\" \"$out\"\n");
    // Closing flushes the text and releases the write handle. A script still open for writing can
    // be refused by the system when it is started.
    script.close();
    // Without the execute bit the script could not be started as a program in place of the real
    // tool.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Reads back what the recorder wrote. Until the script has renamed its output there is no file and
// the list is empty, which lets a caller poll this function.
QStringList recordedArguments(const QString& recorder)
{
    QFile file(recorder + ".args");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> fields = file.readAll().split('\0');
    // Arguments are NUL-terminated rather than NUL-separated, so split() yields one empty piece at
    // the end. For "attach" and one path it returns three fields and the third is dropped; for an
    // empty file it returns a single empty field, so removeLast() still has something to remove.
    fields.removeLast();
    QStringList args;
    for (const QByteArray& field : fields)
        args << QString::fromUtf8(field);
    return args;
}

bool writeFile(const QString& path)
{
    QFile file(path);
    // 5 is the length of "image", so a short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write("image") == 5;
}

} // namespace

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
    // The host starts with a loopback address but is an ordinary domain name. A check that
    // compared only the beginning of the host would accept it.
    QTest::newRow("loopback as a name prefix") << "http://127.0.0.1.cloud.example/x" << false;
    QTest::newRow("localhost as a name prefix") << "http://localhost.cloud.example/x" << false;
    QTest::newRow("http on the link address") << "http://192.168.89.20/x.dmg" << false;
    QTest::newRow("ftp on loopback") << "ftp://127.0.0.1/x.dmg" << false;
    QTest::newRow("file") << "file:///tmp/x.dmg" << false;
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
    // The blank in the path must stay inside one list element, without quotes or escapes around
    // it.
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
    // If a shell ever interpreted this name, the $(touch x) in it would leave a file named x in
    // the working directory. The test looks for that file at its end.
    QTest::newRow("shell syntax") << "a;b $(touch x) `id` 'q' \"d\" | > &.dmg";
    QTest::newRow("leading dash") << "-rf.dmg";
    QTest::newRow("non-ASCII") << QString::fromUtf8("软件 更新.dmg");
}

void TestDiskImageOpener::imagePathIsOneArgument()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = writeRecorder(dir);
    QVERIFY(!recorder.isEmpty());
    const QString image = dir.filePath(name);
    QVERIFY(writeFile(image));

    // The recorder takes the place of the platform's tool, and "attach" is a fixed argument
    // expected ahead of the image path.
    const DiskImageOpener opener(recorder, {"attach"});
    QVERIFY(opener.open(image, QUrl("https://cloud.example/x.dmg")));
    // open() may return before the recorder has finished, so its output is polled for up to ten
    // seconds. Comparing the whole list also catches a path split in two or an extra argument.
    QTRY_COMPARE_WITH_TIMEOUT(recordedArguments(recorder), QStringList({"attach", image}), 10000);
    QVERIFY(!QFile::exists(QDir::current().filePath("x")));
}

// The temporary directory does not exist yet when these rows are built, so messages carry <dir>,
// which the test replaces with the real path.
void TestDiskImageOpener::refusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("message");

    QTest::newRow("plain http") << "http://cloud.example/x.dmg"
                                << "x.dmg"
                                << "Image not downloaded over https, not opened: "
                                   "http://cloud.example/x.dmg";
    QTest::newRow("missing image") << "https://cloud.example/x.dmg"
                                   << "missing.dmg"
                                   << "Image file not found: <dir>/missing.dmg";
    // "relative" is a marker, not a file name: the test turns it into the bare path x.dmg. That
    // file exists in the working directory at that moment, so the refusal comes from the path
    // being relative.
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
    const QString recorder = writeRecorder(dir);
    // The image is there in every row, so the plain http row can fail only because of its source.
    QVERIFY(writeFile(dir.filePath("x.dmg")));
    const QString path = image == "relative" ? QString("x.dmg") : dir.path() + "/" + image;
    const QString current = QDir::currentPath();
    QDir::setCurrent(dir.path());

    const DiskImageOpener opener(recorder, {});
    // This has to be set up before open() is called. Qt also fails the test if the announced
    // message never arrives, so the exact text is checked here.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message.replace("<dir>", dir.path())));
    const bool opened = opener.open(path, QUrl(url));
    // The working directory is restored before the check, because a failing QVERIFY returns at
    // once and would leave later tests in a directory that is about to be deleted.
    QDir::setCurrent(current);
    QVERIFY(!opened);
}

QTEST_GUILESS_MAIN(TestDiskImageOpener)
#include "tst_DiskImageOpener.moc"
