#include "PackageFuzzHarness.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Every input the fuzzer was seeded with (and every crash it found, once added to the
// corpus) runs through the same harness here, so a fixed fault stays fixed.
class TestPackageCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestPackageCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(qEnvironmentVariable("PRAVIX_SOURCE_DIR") + "/fuzz/package/corpus");
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(!names.isEmpty(), qPrintable(corpus.path()));
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void TestPackageCorpus::replay()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray input = f.readAll();
    const PackageFuzz::Outcome outcome = PackageFuzz::run(
        reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
    // Seeds named ok_* are sound packages: they keep the corpus reaching derivation.
    if (QFileInfo(path).fileName().startsWith("ok_")) {
        QVERIFY(outcome.verified);
        QVERIFY(outcome.derived > 0);
    } else {
        QVERIFY(!outcome.verified);
    }
}

QTEST_GUILESS_MAIN(TestPackageCorpus)
#include "tst_PackageCorpus.moc"
