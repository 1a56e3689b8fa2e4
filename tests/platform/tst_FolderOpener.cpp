// Showing a folder in the file manager: the folder reaches the opener as one argument,
// whatever characters its name holds, and nothing but an existing absolute folder is handed
// over.
#include "ArgumentRecorder.h"
#include "platform/FolderOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::FolderOpener;

class TestFolderOpener : public QObject
{
    Q_OBJECT

private slots:
    void platformOpener();
    void folderIsOneArgument_data();
    void folderIsOneArgument();
    void refusals_data();
    void refusals();
};

void TestFolderOpener::platformOpener()
{
    const FolderOpener opener;
#ifdef Q_OS_MACOS
    QCOMPARE(opener.program(), QString("open"));
#elif defined(Q_OS_WIN)
    QCOMPARE(opener.program(), QString("explorer"));
#else
    QCOMPARE(opener.program(), QString("xdg-open"));
#endif
    // This stands outside the platform branches: whichever opener is chosen, the folder is its
    // single argument, with the blank kept.
    QCOMPARE(opener.arguments("/tmp/a b"), QStringList({"/tmp/a b"}));
}

void TestFolderOpener::folderIsOneArgument_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "log";
    QTest::newRow("blanks") << "my logs";
    QTest::newRow("shell syntax") << "a;b $(touch x) `id` 'q' \"d\" | > &";
    // The test joins the name to the temporary directory, so the expected argument is the full
    // path, and the dash is not its first character.
    QTest::newRow("leading dash") << "-rf";
    QTest::newRow("non-ASCII") << QString::fromUtf8("日志 文件");
}

void TestFolderOpener::folderIsOneArgument()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = ArgumentRecorder::write(dir.path());
    QVERIFY(!recorder.isEmpty());
    const QString folder = dir.filePath(name);
    QVERIFY(QDir().mkpath(folder));

    const FolderOpener opener(recorder, {"--show"});
    QVERIFY(opener.open(folder));
    // open() offers nothing to wait on here, so the recording is polled until it matches or ten
    // seconds have passed.
    QTRY_COMPARE_WITH_TIMEOUT(ArgumentRecorder::recorded(recorder), QStringList({"--show", folder}),
                              10000);
    QVERIFY(!QFile::exists(QDir::current().filePath("x")));
}

void TestFolderOpener::refusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing folder") << "<dir>/missing"
                                    << "recorder"
                                    << "Folder not found, not opened: <dir>/missing";
    // The path exists but is a file, so a check for mere existence would let it through.
    QTest::newRow("a file") << "<dir>/recorder.sh"
                            << "recorder"
                            << "Folder not found, not opened: <dir>/recorder.sh";
    // "." is an existing folder, so it is refused for being relative, though the message is the
    // same as for a missing one.
    QTest::newRow("relative path") << "."
                                   << "recorder"
                                   << "Folder not found, not opened: .";
    // The one row whose folder is acceptable: it gets as far as starting the program, and the
    // failed start must come back as false from open() itself.
    QTest::newRow("opener missing") << "<dir>"
                                    << "<dir>/no-such-opener"
                                    << "Could not start <dir>/no-such-opener on <dir>";
}

void TestFolderOpener::refusals()
{
    QFETCH(QString, folder);
    QFETCH(QString, program);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorder = ArgumentRecorder::write(dir.path());
    folder.replace("<dir>", dir.path());
    // The word "recorder" selects the working recorder script; other values are taken as paths,
    // with <dir> filled in.
    program = program == "recorder" ? recorder : program.replace("<dir>", dir.path());

    const FolderOpener opener(program, {});
    // ignoreMessage has to come before open(), and it also makes the warning compulsory: a refusal
    // that logs nothing, or another text, fails the row.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message.replace("<dir>", dir.path())));
    QVERIFY(!opener.open(folder));
}

// The guiless main supplies a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFolderOpener)
#include "tst_FolderOpener.moc"
