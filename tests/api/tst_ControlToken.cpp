/*
 * Checks how a control token is created, reloaded, refused and compared, using real files in
 * temporary directories. The first test loads a missing path twice, so the second call has to
 * return what the first one stored. The refusal test puts something unsuitable at the path and
 * expects an empty result with one warning. Qt Test runs a slot once for each row its _data slot
 * adds.
 */
#include "LogCapture.h"
#include "api/ControlToken.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using kalo::pc::ControlToken;

class TestControlToken : public QObject
{
    Q_OBJECT

private slots:
    void createdOwnerOnlyAndKept();
    void refusesWhatItDidNotMake_data();
    void refusesWhatItDidNotMake();
    void matches_data();
    void matches();
};

void TestControlToken::createdOwnerOnlyAndKept()
{
    QTemporaryDir dir;
    // The config directory does not exist yet, so loadOrCreate has to make it as well as the file.
    const QString path = dir.filePath("config/control_token");
    const QByteArray first = ControlToken::loadOrCreate(path);
    QVERIFY(ControlToken::isWellFormed(first));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    QCOMPARE(ControlToken::loadOrCreate(path), first);

    // Two files made apart hold tokens made apart.
    QTemporaryDir other;
    QVERIFY(ControlToken::loadOrCreate(other.filePath("control_token")) != first);
}

void TestControlToken::refusesWhatItDidNotMake_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("readable by others") << "readable";
    QTest::newRow("no token inside") << "garbage";
    QTest::newRow("a directory") << "directory";
}

void TestControlToken::refusesWhatItDidNotMake()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("control_token");
    const QByteArray valid = "0123456789abcdef0123456789abcdef\n";
    // The explicit chmod sets the exact mode, which open alone would leave to the umask.
    const auto writeFile = [](const QString& file, const QByteArray& bytes, int mode) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    };
    if (kind == "link") {
        // A link planted where the token goes: neither read through nor written through.
        writeFile(dir.filePath("elsewhere"), valid, 0600);
        QVERIFY(QFile::link(dir.filePath("elsewhere"), path));
    } else if (kind == "readable") {
        // The content is valid here, so only the mode can cause the refusal.
        writeFile(path, valid, 0644);
    } else if (kind == "garbage") {
        // The mode is right here, so only the content can cause the refusal.
        writeFile(path, QByteArray(4096, 'z'), 0600);
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    LogCapture log;
    QVERIFY(ControlToken::loadOrCreate(path).isEmpty());
    QCOMPARE(log.count(QtWarningMsg, "control token"), 1);
    // The target must still hold its 33 bytes, 32 digits and a newline.
    if (kind == "link")
        QCOMPARE(QFile(dir.filePath("elsewhere")).size(), qint64(valid.size()));
}

void TestControlToken::matches_data()
{
    QTest::addColumn<QByteArray>("presented");
    QTest::addColumn<bool>("match");
    const QByteArray token = "0123456789abcdef0123456789abcdef";
    QTest::newRow("same") << token << true;
    QTest::newRow("last digit differs") << QByteArray("0123456789abcdef0123456789abcdee") << false;
    QTest::newRow("first digit differs") << QByteArray("1123456789abcdef0123456789abcdef") << false;
    QTest::newRow("prefix") << token.left(31) << false;
    QTest::newRow("longer") << token + "0" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestControlToken::matches()
{
    QFETCH(QByteArray, presented);
    QFETCH(bool, match);
    QCOMPARE(ControlToken::matches(presented, "0123456789abcdef0123456789abcdef"), match);
    // An empty expected token matches nothing, not even the empty value presented by the last row.
    QVERIFY(!ControlToken::matches(presented, QByteArray()));
}

QTEST_GUILESS_MAIN(TestControlToken)
#include "tst_ControlToken.moc"
