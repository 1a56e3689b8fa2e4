#include "MessageCapture.h"
#include "package/FileDigestCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::FileDigestCache;

namespace {

QByteArray md5Of(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

bool write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// New bytes of the same size behind the old modification time: only a cache that did not
// read the file again still names the old bytes.
bool replaceKeepingStamp(const QString& path, const QByteArray& data)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!write(path, data))
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadWrite)
           && f.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

// Which files the cache reads again: a few newest entries kept, each only while its file keeps
// its size and time.
class TestFileDigestCache : public QObject
{
    Q_OBJECT

private slots:
    void readsAgainOnlyWhenNeeded_data();
    void readsAgainOnlyWhenNeeded();
    void unreadableFileHasNoDigest();
};

void TestFileDigestCache::readsAgainOnlyWhenNeeded_data()
{
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("read_again");
    QTest::newRow("asked again") << 0 << false;
    QTest::newRow("kept among the newest") << 1 << false;
    QTest::newRow("pushed out by newer files") << 2 << true;
}

void TestFileDigestCache::readsAgainOnlyWhenNeeded()
{
    QFETCH(int, others);
    QFETCH(bool, read_again);
    QTemporaryDir dir;
    FileDigestCache cache(2);
    const QString path = dir.filePath("package.bin");
    const QByteArray first(4096, 'a');
    const QByteArray second(4096, 'b');
    QVERIFY(write(path, first));
    QCOMPARE(cache.md5(path), md5Of(first));
    for (int k = 0; k < others; ++k) {
        const QString other = dir.filePath(QString("other%1.bin").arg(k));
        QVERIFY(write(other, QByteArray::number(k)));
        QCOMPARE(cache.md5(other), md5Of(QByteArray::number(k)));
    }
    QVERIFY(replaceKeepingStamp(path, second));
    QCOMPARE(cache.md5(path), md5Of(read_again ? second : first));
}

void TestFileDigestCache::unreadableFileHasNoDigest()
{
    QTemporaryDir dir;
    FileDigestCache cache;
    const QString path = dir.filePath("package.bin");
    QVERIFY(write(path, "bytes"));
    QCOMPARE(cache.md5(path), md5Of("bytes"));
    QVERIFY(QFile::remove(path));
    MessageCapture log;
    QVERIFY(cache.md5(path).isEmpty());
    QCOMPARE(log.critical().size(), 1);
    // Back under the same name: read afresh, not taken from the entry of the file that went.
    QVERIFY(write(path, "other"));
    QCOMPARE(cache.md5(path), md5Of("other"));
}

QTEST_GUILESS_MAIN(TestFileDigestCache)
#include "tst_FileDigestCache.moc"
