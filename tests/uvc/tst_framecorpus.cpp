#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdint>

// The fuzz target's own checks; a violated one aborts, which fails this test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Replays the frame receive check's seed corpus (and every input the fuzzer once found and
// that was added there) in an ordinary build, so each case stays fixed.
class TestFrameCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestFrameCorpus::replay_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(qEnvironmentVariable("PRAVIX_SOURCE_DIR")
                      + QStringLiteral("/fuzz/uvc/corpus"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(corpus.path()));
    for (const QString& file : files) {
        QTest::newRow(qPrintable(file)) << corpus.filePath(file);
    }
}

void TestFrameCorpus::replay()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                    static_cast<size_t>(bytes.size())),
             0);
}

QTEST_APPLESS_MAIN(TestFrameCorpus)
#include "tst_framecorpus.moc"
