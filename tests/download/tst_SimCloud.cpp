/*
 * Checks how upgrade packages in a directory are chosen by file name and handed out, first by
 * calling the catalogue directly and then over HTTP. The direct tests fill a temporary directory,
 * build a catalogue on it and compare what it returns. The HTTP test starts the program named by
 * PRAVIX_CLOUD_SIM, learns its port from its output and talks to it with curl, so both must be
 * present.
 */
#include "cloud/SimCloudCatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using kalo::pc::SimCloudCatalog;

namespace {

const QString kCamera = "Pravix_kivu_2P_OA_E_Hi3516DV300_";

bool put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The stand-in's process prints "PORT <n>" once it listens.
quint16 readPort(QProcess& process)
{
    // Output can arrive in pieces, so it is gathered until the line is complete: after "PORT 80"
    // with "80\n" still to come, eol is -1 and the loop goes on. The result is 0 if the process
    // ends or ten seconds pass first.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
        const int at = out.indexOf("PORT ");
        const int eol = out.indexOf('\n', at);
        if (at >= 0 && eol > at)
            return static_cast<quint16>(out.mid(at + 5, eol - at - 5).toUInt());
    }
    return 0;
}

QByteArray curl(const QStringList& args)
{
    // Without -f, curl exits with 0 on a 404 too, so an HTTP error is no failure here. A failed
    // transfer gives an empty array, as an empty body does.
    QProcess p;
    p.start("curl", QStringList{"-s", "-m", "20"} + args);
    return p.waitForFinished(30000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

} // namespace

// The cloud stand-in: which package it offers, and its executable as the demo starts it.
class TestSimCloud : public QObject
{
    Q_OBJECT

private slots:
    void latest_data();
    void latest();
    void servesOnlyFilesOfItsDirectory();
    void executableAnswersAndServes();
};

void TestSimCloud::latest_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");

    const QStringList mixed{kCamera + "1.0.2.3_release.bin", kCamera + "1.0.3.0_test.bin",
                            kCamera + "1.0.4.0_debug.bin"};
    QTest::newRow("release querier") << mixed << "release" << kCamera + "1.0.2.3_release.bin";
    QTest::newRow("test querier") << mixed << "test" << kCamera + "1.0.3.0_test.bin";
    QTest::newRow("debug querier") << mixed << "debug" << kCamera + "1.0.4.0_debug.bin";
    QTest::newRow("versions compare as numbers")
        << QStringList{kCamera + "1.0.10.0_release.bin", kCamera + "1.0.9.0_release.bin"}
        << "release" << kCamera + "1.0.10.0_release.bin";
    QTest::newRow("tie goes to release")
        << QStringList{kCamera + "1.0.2.3_debug.bin", kCamera + "1.0.2.3_release.bin",
                       kCamera + "1.0.2.3_test.bin"}
        << "debug" << kCamera + "1.0.2.3_release.bin";
    QTest::newRow("other platform is another product")
        << QStringList{"Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg",
                       kCamera + "1.0.2.3_release.bin"}
        << "release" << kCamera + "1.0.2.3_release.bin";
    // Each name breaks the pattern in one place: a two-part version, an unknown status, another
    // suffix, a prefix before the product.
    QTest::newRow("names off the rule are ignored")
        << QStringList{kCamera + "2.0_release.bin", kCamera + "2.0.0.0_beta.bin",
                       kCamera + "2.0.0.0_release.zip", "Ugsys_" + kCamera + "2.0.0.0_release.bin"}
        << "debug"
        << "";
    QTest::newRow("nothing for a release querier")
        << QStringList{kCamera + "1.0.3.0_test.bin"} << "release"
        << "";
}

void TestSimCloud::latest()
{
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QFETCH(QString, expected);
    QTemporaryDir root;
    // Each file holds its own name, so the expected name alone yields the size and MD5 to compare.
    for (const QString& name : files)
        QVERIFY(put(root.filePath(name), name.toUtf8()));

    const SimCloudCatalog catalog(root.path());
    const SimCloudCatalog::Entry entry
        = catalog.latest("Pravix_kivu_2P", "OA_E", "Hi3516DV300", status);
    QCOMPARE(entry.name, expected);
    if (!expected.isEmpty()) {
        QCOMPARE(entry.size, qint64(expected.toUtf8().size()));
        QCOMPARE(entry.md5,
                 QString::fromLatin1(
                     QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Md5).toHex()));
    }
}

void TestSimCloud::servesOnlyFilesOfItsDirectory()
{
    QTemporaryDir tmp;
    QVERIFY(QDir().mkpath(tmp.filePath("root")));
    QVERIFY(put(tmp.filePath("secret.bin"), "secret"));
    QVERIFY(put(tmp.filePath("root/a.bin"), "a"));
    QVERIFY(QFile::link(tmp.filePath("secret.bin"), tmp.filePath("root/link.bin")));
    const SimCloudCatalog catalog(tmp.filePath("root"));
    QVERIFY(!catalog.servedPath("a.bin").isEmpty());
    QVERIFY(catalog.servedPath("../secret.bin").isEmpty());
    // The link's name lies in the directory but its target does not, so checking the name alone
    // would let it through.
    QVERIFY(catalog.servedPath("link.bin").isEmpty());
    QVERIFY(catalog.servedPath("").isEmpty());
}

void TestSimCloud::executableAnswersAndServes()
{
    QTemporaryDir root;
    const QString name = kCamera + "1.0.2.3_release.bin";
    const QByteArray package = QByteArray(200 * 1024, 'k');
    QVERIFY(put(root.filePath(name), package));

    QProcess sim;
    sim.start(qEnvironmentVariable("PRAVIX_CLOUD_SIM"), {"--root", root.path(), "--port", "0"});
    QVERIFY(sim.waitForStarted(5000));
    const quint16 port = readPort(sim);
    QVERIFY(port != 0);

    const QByteArray body = R"({"product":"Pravix_kivu_2P","branch":"OA_E",)"
                            R"("platform":"Hi3516DV300","status":"release","version":"1.0.0.0",)"
                            R"("seqid":"","latest":"true","device_info":""})";
    // If curl fails, the empty reply parses to an empty object, and the errorcode comparison below
    // fails with 0.
    const QJsonObject answer
        = QJsonDocument::fromJson(
              curl({"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body,
                    QString("http://127.0.0.1:%1/firmware/dev_query/").arg(port)}))
              .object();
    QCOMPARE(answer.value("errorcode").toInt(), 200);
    const QJsonObject pkg = answer.value("packages").toArray().first().toObject();
    QCOMPARE(pkg.value("version").toString(), QString("1.0.2.3"));
    QCOMPARE(pkg.value("status").toString(), QString("release"));
    QCOMPARE(pkg.value("pkgsize").toInt(), package.size());
    // Well inside what the downloader reads of an answer.
    QVERIFY(QJsonDocument(answer).toJson(QJsonDocument::Compact).size() < 1024);
    QVERIFY(curl({pkg.value("url").toString()}) == package);

    // A single arg() replaces only %1, so "%2f" reaches the server as an encoded slash, and curl
    // does not fold the ".." away as it would in a plain "../".
    QVERIFY(curl({"-o", "/dev/null", "-w", "%{http_code}",
                  QString("http://127.0.0.1:%1/files/..%2fsecret").arg(port)})
            == "404");

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestSimCloud)
#include "tst_SimCloud.moc"
