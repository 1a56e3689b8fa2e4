/*
 * Runs the firmware command-line tool named by the PRAVIX_FWTOOL environment variable as a child
 * process and checks its exit code, standard output and standard error. initTestCase() builds one
 * package from generated module files and makes three damaged copies; later tests reach the good
 * one through pkg_, so they depend on that step. commands() matches a table of argument lists
 * against regular expressions. The remaining tests build or derive further packages in the same
 * temporary directory and inspect them, partly by feeding them back to the tool's own verify and
 * info commands.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

namespace {

// Must agree with kProduct and with the version given to build in initTestCase(). verify checks
// the file name too, so each damaged copy keeps this exact name and differs by directory only.
const QString kName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin";
// Appended to the build and verify calls that need a matching identity. Rows testing a missing or
// different product spell the options out instead.
const QStringList kProduct{"--product", "Pravix_kivu_2P", "--branch",
                           "OA_E",      "--platform",     "Hi3516DV300"};

struct Run
{
    // Stays -1 when the tool fails to start, times out or crashes, a value no test expects.
    int code = -1;
    QString out;
    QString err;
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content, and a short write counts as failure. The file is closed on return, so
// the tool can open it right away.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Overwrites four bytes in place, low byte first whatever the host's byte order, and leaves the
// array length unchanged. The range pos to pos + 3 must already exist.
void putU32(QByteArray& bytes, int pos, uint32_t value)
{
    char le[4];
    qToLittleEndian<uint32_t>(value, le);
    bytes.replace(pos, 4, le, 4);
}

// Repeatable content that differs by seed: seeds 0, 2, 3 and 7 start with bytes 0, 14, 21 and 49.
// Without the shifted term the bytes would repeat every 256 positions. For seed 3 and i = 8 the
// sum is 269, XOR 1 gives 268, and the cast keeps the low byte, 12.
QByteArray pattern(int seed, int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed * 7) ^ (i >> 3));
    return data;
}

} // namespace

// The tool as a shell script sees it: arguments in, exit code and text out.
class TestFwTool : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails.
    void initTestCase();
    void commands_data();
    void commands();
    void deriveDefaultKeepsCameraPackets0And7();
    void deriveCopiesOtherModulesUnchanged();
    void buildNamesByTheStoreRule();
    void buildCarriesModuleFields();

private:
    Run run(const QStringList& args) const;
    QString path(const QString& rel) const { return dir_.filePath(rel); }

    // Holds every file the tests create and deletes them when the test object is destroyed.
    QTemporaryDir dir_;
    // Full path of the intact package, set once in initTestCase() and only read afterwards.
    QString pkg_;
};

Run TestFwTool::run(const QStringList& args) const
{
    QProcess p;
    p.start(qEnvironmentVariable("PRAVIX_FWTOOL"), args);
    Run r;
    // A hung tool is killed after 30 seconds and given one more second to end, so the QProcess is
    // not destroyed while its child runs. Its text is dropped and the code stays -1.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

void TestFwTool::initTestCase()
{
    QVERIFY(dir_.isValid());
    // An unset variable gives an empty path, which is not executable, so a missing tool is
    // reported here once.
    QVERIFY(QFileInfo(qEnvironmentVariable("PRAVIX_FWTOOL")).isExecutable());
    QVERIFY(writeFile(path("p0.bin"), pattern(0, 1500)));
    QVERIFY(writeFile(path("p3.bin"), pattern(3, 2500)));
    QVERIFY(writeFile(path("p7.bin"), pattern(7, 700)));
    QVERIFY(writeFile(path("m2.bin"), pattern(2, 4096)));
    QVERIFY(QDir(dir_.path()).mkpath("pkg"));
    // The output argument is a directory, so the tool picks the file name itself and prints the
    // resulting path, which is compared with kName below.
    const Run r = run(QStringList{"build", path("pkg")} + kProduct
                      + QStringList{"--version", "1.0.2.3", "--camera-module",
                                    "id=0,file=" + path("p0.bin"), "--camera-module",
                                    "id=3,file=" + path("p3.bin") + ",name=kernel",
                                    "--camera-module", "id=7,file=" + path("p7.bin"), "--module",
                                    "dev=2,file=" + path("m2.bin")});
    QCOMPARE(r.code, 0);
    pkg_ = path("pkg/" + kName);
    QCOMPARE(QDir::cleanPath(r.out.trimmed()), pkg_);

    // Broken copies under the same name, each in its own directory.
    QByteArray bytes = readAll(pkg_);
    QVERIFY(QDir(dir_.path()).mkpath("corrupt"));
    QByteArray corrupt = bytes;
    // XOR with 1 is certain to change the byte, whatever it held. The verify row for this copy
    // expects an MD5 mismatch.
    corrupt[corrupt.size() - 10] = static_cast<char>(corrupt[corrupt.size() - 10] ^ 1);
    QVERIFY(writeFile(path("corrupt/" + kName), corrupt));
    QVERIFY(QDir(dir_.path()).mkpath("short"));
    // 100 bytes are too few for a package header, which the info row relies on.
    QVERIFY(writeFile(path("short/" + kName), bytes.left(100)));
    QVERIFY(QDir(dir_.path()).mkpath("count"));
    QByteArray count = bytes;
    // The count goes in before the checksum is taken. The CRC at 0xFC covers the 252 bytes before
    // it, so it matches the altered header and the impossible module number is left as the thing
    // to reject.
    putU32(count, 0x0C, 0xFFFFFFFF);
    putU32(
        count, 0xFC,
        static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(count.constData()), 0xFC)));
    QVERIFY(writeFile(path("count/" + kName), count));
}

// Patterns are searched for anywhere in the text unless anchored, and ^$ demands a silent stream.
// Across these rows 0 is success, 1 a package or selection that fails its checks, 2 a usage error
// and 3 a file that cannot be read.
void TestFwTool::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // "{pkg}" and "{dir}" stand for the package and the test directory.
    const QString pkg = "{pkg}";
    // Leaves out --version on purpose: one row uses it as it stands to provoke that error, the
    // others append a version and then one faulty option.
    const QStringList build{"build",    "{dir}/b.bin", "--product",  "P",
                            "--branch", "B",           "--platform", "X"};
    QTest::newRow("no arguments") << QStringList{} << 2 << ""
                                  << "Usage: pravix-fwtool";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "^Usage: pravix-fwtool"
                          << "";
    QTest::newRow("help after a command") << QStringList{"verify", "--help"} << 0 << "Exit status:"
                                          << "";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                     << "unknown command frobnicate";
    QTest::newRow("unknown option")
        << (QStringList{"verify", pkg, "--colour", "red"} + kProduct) << 2 << ""
        << "^pravix-fwtool: verify: unknown option --colour";
    QTest::newRow("option without value") << QStringList{"verify", pkg, "--product"} << 2 << ""
                                          << "--product needs a value";
    QTest::newRow("verify without product")
        << QStringList{"verify", pkg, "--branch", "OA_E", "--platform", "Hi3516DV300"} << 2 << ""
        << "--product is required";
    QTest::newRow("verify two files") << (QStringList{"verify", pkg, pkg} + kProduct) << 2 << ""
                                      << "expects 1 file argument";
    // The name itself is valid, so the failure comes from opening the file and not from the name
    // check.
    QTest::newRow("verify missing file")
        << (QStringList{"verify", "{dir}/none/" + kName} + kProduct) << 3 << ""
        << "cannot open";
    QTest::newRow("verify") << (QStringList{"verify", pkg} + kProduct) << 0 << "^\\S+: OK\\n$"
                            << "^$";
    QTest::newRow("verify with --product=value")
        << QStringList{"verify", pkg, "--product=Pravix_kivu_2P", "--branch=OA_E",
                       "--platform=Hi3516DV300"}
        << 0 << ": OK"
        << "^$";
    QTest::newRow("verify verbose") << (QStringList{"verify", pkg, "--verbose"} + kProduct) << 0
                                    << "Upgrade package header info:"
                                    << "^$";
    // The package is intact, but its name carries another product than the one asked for.
    QTest::newRow("verify for another product")
        << QStringList{"verify",   pkg,    "--product",  "Pravix_dorn_2P",
                       "--branch", "OA_E", "--platform", "Hi3516DV300"}
        << 1 << "^$"
        << "^File name invalid: " + kName + "\\n.*verification failed";
    QTest::newRow("verify corrupt data")
        << (QStringList{"verify", "{dir}/corrupt/" + kName} + kProduct) << 1 << "^$"
        << "^Md5 check failed: [0-9a-f]{32}  vs [0-9a-f]{32}\\n";
    // A dot does not match a newline by default, hence (.|\n)* to span lines. The number in
    // brackets is the packet id: this module was given second, yet shows as 3.
    QTest::newRow("info") << QStringList{"info", pkg} << 0
                          << "^\\nUpgrade package header info:\\nmagic           : 0xab20ec98\\n"
                             "(.|\\n)*Camera module info\\[ 3 \\](.|\\n)*module name   : kernel"
                          << "^$";
    QTest::newRow("info of a short file")
        << QStringList{"info", "{dir}/short/" + kName} << 1 << "^$"
        << "shorter than a package header";
    // The header is still printed before the count is rejected, so both streams carry text.
    QTest::newRow("info with module number 0xFFFFFFFF")
        << QStringList{"info", "{dir}/count/" + kName} << 1 << "module number   : 4294967295"
        << "module number 4294967295 exceeds the file";
    // Packet 0 exists and 4 does not; one valid id does not save the request.
    QTest::newRow("derive a missing packet")
        << QStringList{"derive", pkg, "{dir}/x.bin", "--camera-modules", "0,4"} << 1 << "^$"
        << "Cannot find module with packet id = 4\\n(.|\\n)*derivation failed";
    QTest::newRow("derive a missing device")
        << QStringList{"derive", pkg, "{dir}/x.bin", "--devices", "1,9"} << 1 << "^$"
        << "Cannot find module with device id = 9";
    QTest::newRow("derive a corrupt package")
        << QStringList{"derive", "{dir}/corrupt/" + kName, "{dir}/x.bin"} << 1 << "^$"
        << "verification failed";
    QTest::newRow("derive with a bad list")
        << QStringList{"derive", pkg, "{dir}/x.bin", "--devices", "one"} << 2 << ""
        << "--devices";
    QTest::newRow("build without version") << build << 2 << ""
                                           << "--version is required";
    QTest::newRow("build with a bad version")
        << (build + QStringList{"--version", "1.2.3"}) << 2 << ""
        << "versions are a.b.c.d";
    QTest::newRow("build with a bad status")
        << (build + QStringList{"--version", "1.2.3.4", "--status", "beta"}) << 2 << ""
        << "--status";
    // The product name has 24 characters, over the limit of 15; Pravix_kivu_2P with 14 fits.
    QTest::newRow("build with a long product")
        << QStringList{"build",     "{dir}/b.bin", "--product",  "Pravix_kivu_2P_long_name",
                       "--branch",  "B",           "--platform", "X",
                       "--version", "1.2.3.4"}
        << 2 << ""
        << "product longer than 15 characters";
    QTest::newRow("build with a missing module file")
        << (build + QStringList{"--version", "1.2.3.4", "--module", "dev=2,file={dir}/nope.bin"})
        << 3 << ""
        << "cannot read module data";
    QTest::newRow("build with a camera module lacking its file")
        << (build + QStringList{"--version", "1.2.3.4", "--camera-module", "id=0"}) << 2 << ""
        << "needs id= and file=";
    // No file x is set up, yet the expected code is 2 and not 3: field names are judged before
    // module data is read.
    QTest::newRow("build with an unknown field")
        << (build + QStringList{"--version", "1.2.3.4", "--module", "dev=2,file=x,colour=red"}) << 2
        << ""
        << "unknown field colour";
    // Device 1 cannot be given through --module once camera modules are present.
    QTest::newRow("build with two camera modules")
        << (build
            + QStringList{"--version", "1.2.3.4", "--camera-module", "id=0,file={dir}/p0.bin",
                          "--module", "dev=1,file={dir}/m2.bin"})
        << 2 << ""
        << "conflicts with --camera-module";
}

void TestFwTool::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Placeholders may sit inside an argument, as in file={dir}/p0.bin, so they are replaced as
    // substrings.
    for (QString& a : args)
        a.replace("{pkg}", pkg_).replace("{dir}", dir_.path());
    const Run r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(QRegularExpression(out).match(r.out).hasMatch(), qPrintable(r.out));
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
}

void TestFwTool::deriveDefaultKeepsCameraPackets0And7()
{
    QVERIFY(QDir(dir_.path()).mkpath("derive"));
    const Run r = run({"derive", pkg_, path("derive")});
    QCOMPARE(r.code, 0);
    const QString out = path("derive/Ugsys_" + kName);
    QCOMPARE(QDir::cleanPath(r.out.trimmed()), out);

    QVERIFY(QDir(dir_.path()).mkpath("derive/check"));
    // The derived file has the prefix Ugsys_, so it is copied back under kName to satisfy verify's
    // name check.
    QVERIFY(QFile::copy(out, path("derive/check/" + kName)));
    QCOMPARE(run(QStringList{"verify", path("derive/check/" + kName)} + kProduct).code, 0);
    const Run info = run({"info", out});
    QCOMPARE(info.code, 0);
    // The count is 1 although two packets remain: camera packets share one module, and the dev=2
    // module is left out by default.
    QVERIFY(info.out.contains("module number   : 1\n"));
    QVERIFY(info.out.contains("Camera module info[ 0 ]"));
    QVERIFY(info.out.contains("Camera module info[ 7 ]"));
    QVERIFY(!info.out.contains("Camera module info[ 3 ]"));
}

void TestFwTool::deriveCopiesOtherModulesUnchanged()
{
    const QString out = path("m2_only.bin");
    const Run r = run({"derive", pkg_, out, "--devices", "2", "--camera-modules", ""});
    QCOMPARE(r.code, 0);
    const QByteArray bytes = readAll(out);
    // Only the 512 bytes ahead of the data and the 4096 bytes of m2.bin are left, 4608 in total,
    // so no camera data came along.
    QCOMPARE(bytes.size(), 512 + 4096);
    QCOMPARE(bytes.mid(512), readAll(path("m2.bin")));
}

void TestFwTool::buildNamesByTheStoreRule()
{
    QVERIFY(QDir(dir_.path()).mkpath("named"));
    const Run r = run(QStringList{"build", path("named")} + kProduct
                      + QStringList{"--version", "0x01020304", "--status", "test", "--module",
                                    "dev=2,file=" + path("m2.bin")});
    QCOMPARE(r.code, 0);
    const QString expected = path("named/Pravix_kivu_2P_OA_E_Hi3516DV300_1.2.3.4_test.bin");
    QCOMPARE(QDir::cleanPath(r.out.trimmed()), expected);
    QCOMPARE(run(QStringList{"verify", expected} + kProduct).code, 0);
}

void TestFwTool::buildCarriesModuleFields()
{
    const QString out = path("fields/" + kName);
    QVERIFY(QDir(dir_.path()).mkpath("fields"));
    const Run r
        = run(QStringList{"build", out} + kProduct
              + QStringList{"--version", "1.0.2.3", "--fallback-version", "1.0.1.0",
                            "--device-type", "kivu", "--camera-version", "2.0.0.1",
                            "--unite-version", "0x33", "--camera-module",
                            "id=0,file=" + path("p0.bin")
                                + ",name=boot,version=1.1.1.1,flash-start=0x1000,flash-size=4096,"
                                  "ram-start=16,ram-size=32,flag=0x5",
                            "--module",
                            "dev=4,file=" + path("m2.bin") + ",name=lens,version=3.0.0.0,force=1"});
    QCOMPARE(r.code, 0);
    const Run info = run({"info", out});
    QCOMPARE(info.code, 0);
    for (const char* line :
         {"fallback version: 0x01000100", "device type     : kivu", "version    : 0x02000001",
          "unite version: 0x00000033", "module name   : boot", "module versoin: 0x01010101",
          "flash start   : 4096", "flash size    : 4096", "ram start     : 16",
          "ram size      : 32", "contrl flag   : 0x00000005", "name       : lens", "force flag : 1",
          "version    : 0x03000000"})
        QVERIFY2(info.out.contains(QString(line) + "\n"), line);
}

// Provides a QCoreApplication without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestFwTool)
#include "tst_FwTool.moc"
