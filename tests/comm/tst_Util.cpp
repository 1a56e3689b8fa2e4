/*
 * Checks checksums, version conversion, local IPv4 listing and event-loop delays, comparing them
 * with fixed values or with results worked out separately here. The executable has two roles.
 * Normally main hands a TestUtil object to QtTest, which runs its slots. When the variable named
 * by kNamespaceChild is set, main prints two address lines and exits instead. The network test
 * starts this same executable in that second role and compares what it prints, so the output
 * format in main and the expected text in that test must change together.
 */
#include "comm/Util.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <ctime>

#include <zlib.h>

using kalo::pc::Util;

namespace {

// Only the presence of this environment variable counts, not its value. The network test sets it
// for its child process, and main reads it before any test runs.
constexpr char kNamespaceChild[] = "PRAVIX_UTIL_NETNS_CHILD";

// Independent references: zlib for CRC-32 and a table-free CRC-16/USB, so that a wrong
// table cannot agree with itself.
unsigned int zlibCrc32(const QByteArray& data)
{
    return static_cast<unsigned int>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Bit-by-bit CRC with the register starting at 0xFFFF and inverted at the end, so empty input
// gives 0. The mask drops the upper bits that the inversion sets in the wider unsigned int.
unsigned short bitwiseCrc16Usb(const QByteArray& data)
{
    unsigned int crc = 0xFFFF;
    for (const char ch : data) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<unsigned short>(~crc & 0xFFFF);
}

// The pointer aims into the array's own storage, so the array must outlive its use and stay
// unmodified meanwhile.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// More than one 2048-byte chunk, with content that differs per position.
QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    // The i / 7 term matters: i * 131 alone repeats every 256 bytes, which would make all
    // 2048-byte chunks identical and hide a chunk that was read twice or out of order. With it,
    // bytes 2048 apart differ by 36 or 37 modulo 256.
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

} // namespace

// QtTest calls each private slot as a test, and a slot ending in _data supplies the rows for the
// slot with the same base name. Because the class is declared in a .cpp file, its moc output has
// to be included at the end.
class TestUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables()
    {
        QCOMPARE(Util::crc32_tab[1], 0x77073096u);
        // Entry 128 equals the reflected polynomial itself: seven shifts bring 0x80 down to 1, and
        // the eighth step shifts that out and XORs in the polynomial.
        QCOMPARE(Util::crc32_tab[128], 0xEDB88320u);
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int c16 = i;
            for (int k = 0; k < 8; ++k)
                c16 = (c16 & 1) ? (c16 >> 1) ^ 0xA001 : c16 >> 1;
            // The high table holds the low byte of the reflected 16-bit entry and the low table
            // its upper byte. For i = 1 the entry is 0xC0C1, so the high table has 0xC1 and the
            // low table 0xC0.
            QCOMPARE(unsigned(Util::crc16_high_tab[i]), c16 & 0xFF);
            QCOMPARE(unsigned(Util::crc16_low_tab[i]), c16 >> 8);

            unsigned int c8 = i;
            // Unlike the 16-bit loop, this one runs from the top bit down, so it shifts left and
            // masks to 8 bits. For i = 1, seven shifts reach 0x80 and the eighth yields 0x07.
            for (int k = 0; k < 8; ++k)
                c8 = (c8 & 0x80) ? ((c8 << 1) ^ 0x07) & 0xFF : (c8 << 1) & 0xFF;
            // The camera's table differs from the generated one in this single entry.
            QCOMPARE(unsigned(Util::crc8_table[i]), i == 0x47 ? 0x0Du : c8);
        }
    }

    void checksums_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<unsigned int>("crc32");
        QTest::addColumn<unsigned int>("crc16");
        QTest::addColumn<unsigned int>("crc8");
        QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u << 0xA8B6u << 0x5Fu;
        QTest::newRow("123456789") << QByteArray("123456789") << 0xCBF43926u << 0xB4C8u << 0xF4u;
        // CRC-8/SMBUS would give 0xD2 here; the frames carry the stored table's 0x0D.
        QTest::newRow("byte 0x47") << QByteArray("G") << 0x3ABA3BBEu << 0x8D00u << 0x0Du;
        // The length is passed explicitly because the data starts with a zero byte, at which a
        // plain C string would end. That byte leaves the CRC-8 register at 0, so the result
        // matches the single 0x47 row.
        QTest::newRow("0x47 after a step")
            << QByteArray("\x00G", 2) << 0xA961C6CCu << 0x7DBEu << 0x0Du;
        QTest::newRow("0x47 then more") << QByteArray("Gabc") << 0xEDE22748u << 0xF8D3u << 0xCEu;
        QTest::newRow("zero length") << QByteArray() << 0u << 0u << 0u;
    }
    void checksums()
    {
        QFETCH(QByteArray, data);
        QFETCH(unsigned int, crc32);
        QFETCH(unsigned int, crc16);
        QFETCH(unsigned int, crc8);
        const auto len = static_cast<unsigned int>(data.size());
        QCOMPARE(Util::crc32ForBuf(data.constData(), len), crc32);
        QCOMPARE(unsigned(Util::crc16ForBuf(bytes(data), len)), crc16);
        QCOMPARE(unsigned(Util::crc8ForBuf(bytes(data), len)), crc8);
    }

    void checksumsAgainstReferences()
    {
        const QByteArray data = patterned(10000);
        QCOMPARE(Util::crc32ForBuf(data.constData(), data.size()), zlibCrc32(data));
        QCOMPARE(Util::crc16ForBuf(bytes(data), data.size()), bitwiseCrc16Usb(data));

        // Feeding the register piecewise must give what one call gives.
        unsigned int crc = Util::crc32Init();
        // 777 does not divide 10000, so twelve full pieces are followed by a last one of 676
        // bytes, which the min limits to the data that remains.
        for (int pos = 0; pos < data.size(); pos += 777)
            crc = Util::crc32Update(data.constData() + pos,
                                    unsigned(std::min(777, int(data.size()) - pos)), crc);
        QCOMPARE(Util::crc32Final(crc), zlibCrc32(data));
    }

    void crc32UpdateZeroLength()
    {
        // With length 0 the register comes back unchanged and a null pointer is accepted. Init
        // starts from all ones and Final inverts every bit.
        QCOMPARE(Util::crc32Update(nullptr, 0, 0x12345678u), 0x12345678u);
        QCOMPARE(Util::crc32Update("abc", 0, Util::crc32Init()), 0xFFFFFFFFu);
        QCOMPARE(Util::crc32Final(0x12345678u), 0xEDCBA987u);
    }

    void verStrToUint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned int>("value");
        QTest::newRow("empty") << "" << 0u;
        // An empty part counts as 0 but still takes up a byte position.
        QTest::newRow("empty middle part") << "1..2" << 0x010002u;
        // Parts fill the value from the low end, so a short version is not padded on the right:
        // "1.2" gives 0x0102, not 0x01020000.
        QTest::newRow("two parts") << "1.2" << 0x0102u;
        QTest::newRow("four parts") << "1.2.3.4" << 0x01020304u;
        // Each further part shifts the value left by 8 bits, so a fifth one pushes the first out
        // of the 32 bits.
        QTest::newRow("five parts wrap") << "1.2.3.4.5" << 0x02030405u;
        // Parts are added, not ORed: 1 becomes 0x100, plus 256 is 0x200, and two more shifts give
        // 0x02000000. An OR would lose the carry and give 0x01000000.
        QTest::newRow("part over 255 carries") << "1.256.0.0" << 0x02000000u;
        QTest::newRow("own version") << "0.1.20.1" << 70657u;
        QTest::newRow("largest") << "255.255.255.255" << 0xFFFFFFFFu;
        QTest::newRow("non-numeric part") << "1.x.3" << 0x010003u;
        QTest::newRow("hex is not decimal") << "0x10.1" << 0x01u;
    }
    void verStrToUint()
    {
        QFETCH(QString, text);
        QFETCH(unsigned int, value);
        QCOMPARE(Util::verStrToUint(text), value);
    }

    void verUintToStr_data()
    {
        QTest::addColumn<unsigned int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0.0.0.0";
        QTest::newRow("all ones") << 0xFFFFFFFFu << "255.255.255.255";
        QTest::newRow("bytes in order") << 0x01020304u << "1.2.3.4";
        QTest::newRow("own version") << 70657u << "0.1.20.1";
    }
    void verUintToStr()
    {
        QFETCH(unsigned int, value);
        QFETCH(QString, text);
        QCOMPARE(Util::verUintToStr(value), text);
        // The text always has four parts, each within 0 to 255, so converting it back must restore
        // the exact value.
        QCOMPARE(Util::verStrToUint(text), value);
    }

    void crc32ForFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<unsigned int>("offset");
        QTest::addColumn<unsigned int>("len");
        QTest::addColumn<unsigned int>("expected");
        const QByteArray big = patterned(5000);
        QTest::newRow("empty file") << QByteArray() << 0u << 0u << 0u;
        // For the CRC, length 0 means the whole file, whereas md5ForFile takes length 0 as no data
        // at all.
        QTest::newRow("abc whole") << QByteArray("abc") << 0u << 0u << 0x352441C2u;
        QTest::newRow("abc from 1") << QByteArray("abc") << 1u << 2u << zlibCrc32("bc");
        QTest::newRow("multi-chunk whole") << big << 0u << 0u << zlibCrc32(big);
        // 4097 is two full 2048-byte chunks plus one byte, so the last read has to stop short
        // although the file goes on.
        QTest::newRow("multi-chunk region")
            << big << 100u << 4097u << zlibCrc32(big.mid(100, 4097));
    }
    void crc32ForFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(unsigned int, offset);
        QFETCH(unsigned int, len);
        QFETCH(unsigned int, expected);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();

        // The device is handed over closed, so the function must open it itself and leave it
        // closed again.
        QCOMPARE(Util::crc32ForFile(&file, offset, len), expected);
        QVERIFY(!file.isOpen());

        // A device the caller opened stays open; the position it had does not matter.
        QVERIFY(file.open());
        // Parked at the end, a read that did not seek to the offset first would find no data.
        file.seek(file.size());
        QCOMPARE(Util::crc32ForFile(&file, offset, len), expected);
        QVERIFY(file.isOpen());
    }

    void md5ForFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<unsigned int>("offset");
        QTest::addColumn<int>("len");
        const QByteArray big = patterned(5000);
        QTest::newRow("abc") << QByteArray("abc") << 0u << 3;
        QTest::newRow("bc") << QByteArray("abc") << 1u << 2;
        QTest::newRow("empty file") << QByteArray() << 0u << 0;
        QTest::newRow("multi-chunk") << big << 0u << 5000;
        // 903 + 4097 is exactly 5000. Every row's region ends at the end of the content, so the
        // calls with and without a length must hash the same bytes.
        QTest::newRow("multi-chunk tail") << big << 903u << 4097;
    }
    void md5ForFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(unsigned int, offset);
        QFETCH(int, len);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(content);
        file.close();

        const QByteArray tail = content.mid(int(offset));
        QCOMPARE(Util::md5ForFile(&file, offset), md5(tail));
        QVERIFY(!file.isOpen());
        QCOMPARE(Util::md5ForFile(&file, offset, len), md5(content.mid(int(offset), len)));
        QVERIFY(!file.isOpen());
        // An explicit length of zero or less hashes nothing, giving the MD5 of empty input rather
        // than falling back to the rest of the file.
        QCOMPARE(Util::md5ForFile(&file, offset, 0), md5(QByteArray()));
        QCOMPARE(Util::md5ForFile(&file, offset, -5), md5(QByteArray()));
    }

    void md5ForFileCombinesRegions()
    {
        const QByteArray content = patterned(6000);
        QBuffer buffer;
        buffer.setData(content);
        QCryptographicHash hash(QCryptographicHash::Md5);
        // This overload adds to the caller's hash without finishing it, so successive regions act
        // as one joined input and their order matters.
        Util::md5ForFile(&buffer, 0, 256, hash);
        Util::md5ForFile(&buffer, 3000, 2500, hash);
        QVERIFY(!buffer.isOpen());
        QCOMPARE(hash.result(), md5(content.left(256) + content.mid(3000, 2500)));
    }

    void deviceThatCannotOpen()
    {
        // The parent directory does not exist, so opening fails. The results are then the same as
        // for an empty file, and a caller cannot tell the two apart by them.
        QFile missing(QDir::temp().filePath("pravix-no-such-dir/no-such-file"));
        QCOMPARE(Util::crc32ForFile(&missing, 0, 0), 0u);
        QCOMPARE(Util::md5ForFile(&missing, 0), md5(QByteArray()));
        QCOMPARE(Util::md5ForFile(&missing, 0, 10), md5(QByteArray()));
    }

    void ipSegsOfList()
    {
        const QList<QString> ips{"127.0.0.1", "192.168.89.20", "192.168.89.21"};
        // The last part of each address is cut off, while order and duplicates are kept, so two
        // hosts on one network yield two equal entries.
        const QList<QString> expected{"127.0.0", "192.168.89", "192.168.89"};
        QCOMPARE(Util::getLocalIpSegs(ips), expected);
    }

    // Runs this executable again inside a private network namespace whose only link is
    // loopback with one extra IPv4 and one IPv6 address, so the real interface walk is
    // checked against a machine whose addresses the test knows.
    void localAddressesOfThisMachine()
    {
        // A trial run of a harmless command shows whether user and network namespaces are
        // permitted. Where they are not, or unshare cannot start, the test is skipped instead of
        // failing.
        QProcess probe;
        probe.start("unshare", {"-rn", "true"});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0)
            QSKIP("cannot create a private network namespace here");

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kNamespaceChild, "1");
        child.setProcessEnvironment(env);
        // The path following the script becomes $0 in the shell, so it needs no quoting inside the
        // script text. The exec replaces the shell, so exit code and output come straight from
        // this executable. Being mapped to root in the namespace is what lets the ip commands
        // change the interface.
        child.start("unshare", {"-rn", "sh", "-c",
                                "ip link set lo up && ip addr add 192.168.89.20/24 dev lo"
                                " && ip -6 addr add fd00:89::20/64 dev lo && exec \"$0\"",
                                QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 errors.constData());
        // Loopback is included and the added IPv6 address must not appear.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
                 QString("127.0.0.1,192.168.89.20\n127.0.0,192.168.89\n"));
    }

    void delayRunsTheEventLoop()
    {
        bool fired = false;
        QTimer::singleShot(20, this, [&fired] { fired = true; });
        QElapsedTimer timer;
        timer.start();
        Util::delayMs(100, 10);
        QVERIFY(fired);
        QVERIFY(timer.elapsed() >= 100);
    }

    // A delay idles in the event dispatcher; a spin would burn a core for seconds during the
    // long waits of an upgrade.
    void delaySleepsInsteadOfSpinning()
    {
        const std::clock_t cpuBefore = std::clock();
        Util::delayMs(500, 100);
        const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        // A busy wait would use close to the full 500 ms of processor time, so the 150 ms limit
        // separates it from sleeping while leaving room for a slow machine.
        QVERIFY2(cpuMs < 150.0, qPrintable(QString::number(cpuMs)));
    }

    void delayZeroReturns()
    {
        bool fired = false;
        QTimer::singleShot(200, this, [&fired] { fired = true; });
        Util::delayMs(0, 100);
        QVERIFY(!fired);
    }
};

// Inside the namespace the executable only reports what the address walk sees.
int main(int argc, char** argv)
{
    // The application object must exist first: timers, child processes and applicationFilePath
    // depend on it in both roles.
    QCoreApplication app(argc, argv);
    // Branching before QtTest starts keeps its log off standard output, which the parent compares
    // exactly, and stops the child from running the tests and launching itself again.
    if (qEnvironmentVariableIsSet(kNamespaceChild)) {
        QTextStream out(stdout);
        out << QStringList(Util::getLocalIpList()).join(',') << '\n'
            << QStringList(Util::getLocalIpSegs()).join(',') << '\n';
        return 0;
    }
    TestUtil test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Util.moc"
