/*
 * Tests the Video4Linux camera link, its node listing and its link provider without a camera.
 * Table rows for the listing and the provider carry a function that builds a small sysfs and /dev
 * in a temporary directory; the test runs it on a new FakeSystem, points the code at those two
 * roots and compares what comes back. The other tests need no tree: they check how errno values
 * map to link codes, that each code has its own wording, and what a link that did not open
 * answers. The provider's refusal texts depend on that same errno mapping.
 */
#include "LogCapture.h"

#include "uvc/V4l2CameraLink.h"
#include "uvc/V4l2LinkProvider.h"
#include "uvc/V4l2Nodes.h"

#include <QtTest>

#include <cerrno>
#include <functional>

using kalo::pc::CameraLink;
using kalo::pc::V4l2CameraLink;
using kalo::pc::V4l2LinkProvider;
using kalo::pc::V4l2Nodes;

namespace {

// A sysfs and /dev of our own, laid out like the kernel's: the class entry links to the node's
// directory inside the USB interface, whose `device` link leads back to the interface.
class FakeSystem
{
public:
    QString sysfs() const { return dir_.path() + QStringLiteral("/sys"); }
    QString dev() const { return dir_.path() + QStringLiteral("/dev"); }

    // usb_name such as "1-2.3"; attributes of the USB device, overridable one by one.
    QString addUsbDevice(const QString& usb_name, const QString& devnum,
                         const QMap<QString, QString>& changes = {})
    {
        const QString usb_dir = sysfs() + QStringLiteral("/devices/pci0000:00/usb1/") + usb_name;
        // The defaults describe the device that kCamera stands for, while bus and address come
        // from the arguments: "2-4" gives busnum 2.
        QMap<QString, QString> attrs{{"busnum", usb_name.section('-', 0, 0)},
                                     {"devnum", devnum},
                                     {"idVendor", "2e7e"},
                                     {"idProduct", "0801"},
                                     {"bDeviceClass", "ef"},
                                     {"bDeviceSubClass", "02"}};
        // Changes are laid over the defaults before any file is written, so a row names just the
        // attribute it bends.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            attrs[it.key()] = it.value();
        }
        // Creating the interface directory also creates the device directory above it, which must
        // exist before the attribute files can be opened.
        QDir().mkpath(usb_dir + QLatin1Char('/') + usb_name + QStringLiteral(":1.0"));
        for (auto it = attrs.cbegin(); it != attrs.cend(); ++it) {
            // A null value leaves the attribute file out altogether; an empty but non-null one
            // would still write a file holding just a newline.
            if (!it.value().isNull()) {
                write(usb_dir + QLatin1Char('/') + it.key(), it.value().toLatin1() + '\n');
            }
        }
        return usb_dir;
    }

    // A node inside interface directory `interface_dir`, listed in the class as `class_name`.
    void addNode(const QString& node, const QString& interface_dir, int index,
                 QString class_name = {})
    {
        const QString node_dir = interface_dir + QStringLiteral("/video4linux/") + node;
        QDir().mkpath(node_dir);
        write(node_dir + QStringLiteral("/index"), QByteArray::number(index) + '\n');
        // A relative link is resolved from the directory that holds it: three steps up from
        // video4linux/video0 reach the USB device, and the interface's own name leads back down
        // into the interface.
        QFile::link(QStringLiteral("../../../") + QFileInfo(interface_dir).fileName(),
                    node_dir + QStringLiteral("/device"));
        QDir().mkpath(sysfs() + QStringLiteral("/class/video4linux"));
        // The class entry may be named differently from the node's directory, which lets a row
        // test the filter on entry names alone.
        QFile::link(node_dir, sysfs() + QStringLiteral("/class/video4linux/")
                                  + (class_name.isEmpty() ? node : class_name));
    }

    // Index 0 makes the node a capture node; the row with a metadata node gives that one index 1.
    void addCamera(const QString& usb_name, const QString& devnum, const QString& node)
    {
        const QString usb_dir = addUsbDevice(usb_name, devnum);
        addNode(node, usb_dir + QLatin1Char('/') + usb_name + QStringLiteral(":1.0"), 0);
    }

    // Static, so a row can also place files outside the USB tree. A failed QVERIFY returns from
    // this function alone: the test is marked as failed, but the caller carries on building.
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private:
    // The directory and its contents are removed when the FakeSystem goes out of scope, so one row
    // cannot see another's files.
    QTemporaryDir dir_;
};

using Build = std::function<void(FakeSystem&)>;

// One line per node, such as "video0 bus 1 port 3 address 7 2e7e:0801", so that rows compare as
// plain strings and a failure shows every value. The ids are padded to four hex digits; without
// that, 0x0801 would read 801.
QString describe(const V4l2Nodes::Node& node)
{
    return QStringLiteral("%1 bus %2 port %3 address %4 %5:%6")
        .arg(node.name)
        .arg(node.id.bus)
        .arg(node.id.port)
        .arg(node.id.address)
        .arg(node.id.vid, 4, 16, QLatin1Char('0'))
        .arg(node.id.pid, 4, 16, QLatin1Char('0'));
}

// The same camera as addCamera("1-2.3", "7", ...) builds: bus 1, port 3, address 7. The product id
// comes before the vendor id here, the reverse of the order that describe() prints.
const QUsbDevice::Id kCamera(0x0801, 0x2E7E, 1, 3, 0xEF, 0x02, 7);

} // namespace

// Lets a test table store the builder functions, since QFETCH gets them back through QVariant. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Build)

class TestV4l2CameraLink : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, except that a slot ending in _data fills the table
    // for the test of the same name. Renaming one of a pair means renaming the other.
    void mapsErrno_data();
    void mapsErrno();
    void explainsEveryCode();
    void listsCaptureNodes_data();
    void listsCaptureNodes();
    void providerExplainsRefusal_data();
    void providerExplainsRefusal();
    void closedLinkRefusesTransfers();
};

// The link codes are coarser than errno: EACCES and EPERM both become -3, and four different
// refusals of a request become -2. A caller can therefore not get the errno back from the code.
void TestV4l2CameraLink::mapsErrno_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("code");

    QTest::newRow("stall") << EPIPE << CameraLink::kStalled;
    QTest::newRow("unplugged") << ENODEV << -4;
    QTest::newRow("unplugged while opening") << ENXIO << -4;
    QTest::newRow("camera silent") << ETIMEDOUT << -7;
    QTest::newRow("no access") << EACCES << -3;
    QTest::newRow("not permitted") << EPERM << -3;
    QTest::newRow("busy") << EBUSY << -6;
    QTest::newRow("unknown unit or selector") << ENOENT << -5;
    QTest::newRow("unknown query") << EINVAL << -2;
    QTest::newRow("size is not the control's length") << ENOBUFS << -2;
    QTest::newRow("query not allowed by GET_INFO") << EBADRQC << -2;
    QTest::newRow("value out of range") << ERANGE << -2;
    QTest::newRow("camera error") << EIO << -1;
    // Both of these end in -99, the code for what has no meaning of its own here. The provider's
    // row with a plain file in place of a device relies on the ENOTTY case.
    QTest::newRow("no Video4Linux node") << ENOTTY << -99;
    QTest::newRow("would block") << EAGAIN << -99;
}

void TestV4l2CameraLink::mapsErrno()
{
    QFETCH(int, err);
    QFETCH(int, code);
    QCOMPARE(V4l2CameraLink::codeFromErrno(err), code);
}

// Every code a link can return reads differently in the log.
void TestV4l2CameraLink::explainsEveryCode()
{
    const QList<int> codes{-1, -2, -3, -4, -5, -6, -7, -9, V4l2CameraLink::kNotSupported, -99};
    QSet<QString> texts;
    for (const int code : codes) {
        const QString text = V4l2CameraLink().errorText(code);
        // The number goes into the failure message because the loop would otherwise not tell which
        // code lacks a text.
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(code)));
        texts.insert(text);
    }
    // A set drops duplicates, so two codes sharing one text would leave nine texts for the ten
    // codes.
    QCOMPARE(texts.size(), codes.size());
}

void TestV4l2CameraLink::listsCaptureNodes_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QStringList>("expected");

    // Both nodes belong to one USB device, and index 1 keeps video1 out of the list. The port is
    // the last number of the USB name: "1-2.3" is port 3 on bus 1.
    QTest::newRow("capture node beside its metadata node") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2.3", "7");
        sys.addNode("video0", usb + "/1-2.3:1.0", 0);
        sys.addNode("video1", usb + "/1-2.3:1.0", 1);
    }) << QStringList{"video0 bus 1 port 3 address 7 2e7e:0801"};
    // "1-1.2" and "1-3.2" both end in port 2, so bus, port and ids agree, and the address alone, 5
    // against 9, tells the two cameras apart.
    QTest::newRow("identical cameras behind two hubs stay two")
        << Build([](FakeSystem& sys) {
               sys.addCamera("1-1.2", "5", "video0");
               sys.addCamera("1-3.2", "9", "video2");
           })
        << QStringList{"video0 bus 1 port 2 address 5 2e7e:0801",
                       "video2 bus 1 port 2 address 9 2e7e:0801"};
    // Without a dot in the name, the port is the number right after the dash.
    QTest::newRow("on a root hub port, second bus")
        << Build([](FakeSystem& sys) { sys.addCamera("2-4", "3", "video0"); })
        << QStringList{"video0 bus 2 port 4 address 3 2e7e:0801"};
    // Node numbers compare as numbers: as text, "video10" would sort before "video2" and be picked
    // for the camera.
    QTest::newRow("lowest node number first, one per camera") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2.3", "7");
        sys.addNode("video10", usb + "/1-2.3:1.0", 0);
        QDir().mkpath(usb + "/1-2.3:1.2");
        sys.addNode("video2", usb + "/1-2.3:1.2", 0);
    }) << QStringList{"video2 bus 1 port 3 address 7 2e7e:0801"};
    // The directory has the names and attribute files of a USB device but lies under dev() instead
    // of sysfs(), so its location is what must keep the node out of the list.
    QTest::newRow("device link leading out of sysfs") << Build([](FakeSystem& sys) {
        const QString outside = sys.dev() + "/1-2";
        QDir().mkpath(outside + "/1-2:1.0");
        for (const char* name :
             {"busnum", "devnum", "idVendor", "idProduct", "bDeviceClass", "bDeviceSubClass"}) {
            FakeSystem::write(outside + "/" + name, "1\n");
        }
        sys.addNode("video0", outside + "/1-2:1.0", 0);
    }) << QStringList{};
    QTest::newRow("not a USB interface") << Build([](FakeSystem& sys) {
        const QString platform = sys.sysfs() + "/devices/platform/camera";
        QDir().mkpath(platform + "/camera.0");
        sys.addNode("video0", platform + "/camera.0", 0);
    }) << QStringList{};
    // The null string makes addUsbDevice leave the devnum file out; the other attributes stay
    // valid.
    QTest::newRow("no device address") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2", "7", {{"devnum", QString()}});
        sys.addNode("video0", usb + "/1-2:1.0", 0);
    }) << QStringList{};
    QTest::newRow("vendor id is no number") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2", "7", {{"idVendor", "zzzz"}});
        sys.addNode("video0", usb + "/1-2:1.0", 0);
    }) << QStringList{};
    // USB addresses end at 127. Cut to eight bits, 300 would turn into the believable address 44,
    // so the value has to be refused and not shortened.
    QTest::newRow("address out of range") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2", "300");
        sys.addNode("video0", usb + "/1-2:1.0", 0);
    }) << QStringList{};
    // The node directories are well formed and have index 0; it is the names of the class entries
    // that rule them out.
    QTest::newRow("class entries that are no video node") << Build([](FakeSystem& sys) {
        const QString usb = sys.addUsbDevice("1-2", "7");
        sys.addNode("video0", usb + "/1-2:1.0", 0, "video0.old");
        sys.addNode("video1", usb + "/1-2:1.0", 0, "v4l-subdev0");
    }) << QStringList{};
    QTest::newRow("no video class") << Build([](FakeSystem&) {}) << QStringList{};
}

// Builds the row's tree and compares the nodes found in order, so a wrong sequence fails as well
// as a wrong node.
void TestV4l2CameraLink::listsCaptureNodes()
{
    QFETCH(Build, build);
    QFETCH(QStringList, expected);

    FakeSystem sys;
    build(sys);
    QStringList found;
    const QList<V4l2Nodes::Node> nodes = V4l2Nodes(sys.sysfs()).listNodes();
    for (const V4l2Nodes::Node& node : nodes) {
        found.append(describe(node));
    }
    QCOMPARE(found, expected);

    // The link lists the same cameras.
    QList<QUsbDevice::Id> ids{QUsbDevice::Id()};
    // The list goes in with one default entry, so the call has to replace the contents: where no
    // camera is expected, a link that merely appended would leave one. Finding no camera still
    // returns 0, as success.
    QCOMPARE(V4l2CameraLink(sys.sysfs(), sys.dev()).deviceList(ids), 0);
    QCOMPARE(ids.size(), expected.size());
}

// DEV in a reason stands for the /dev directory of the row's FakeSystem, whose temporary path is
// not known until the test runs.
void TestV4l2CameraLink::providerExplainsRefusal_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("reason");

    QTest::newRow("driver not loaded") << Build([](FakeSystem&) {}) << "uvcvideo not loaded";
    // Same port and ids as kCamera, but address 8 instead of 7, so the node must not be taken for
    // the wanted camera.
    QTest::newRow("another camera only")
        << Build([](FakeSystem& sys) { sys.addCamera("1-2.3", "8", "video0"); }) << "no video node";
    // Sysfs lists video4 while the /dev directory is empty. Opening a missing file gives ENOENT,
    // which maps to -5, hence a text that also speaks of units and controls.
    QTest::newRow("device node missing") << Build([](FakeSystem& sys) {
        sys.addCamera("1-2.3", "7", "video4");
        QDir().mkpath(sys.dev());
    }) << "DEV/video4 cannot be opened: Not found (no such unit or control)";
    // A regular file opens without trouble, but a Video4Linux ioctl on it fails with ENOTTY, which
    // maps to -99.
    QTest::newRow("device node is no Video4Linux node") << Build([](FakeSystem& sys) {
        sys.addCamera("1-2.3", "7", "video0");
        QDir().mkpath(sys.dev());
        FakeSystem::write(sys.dev() + "/video0", "");
    }) << "DEV/video0 cannot be opened: Other error";
}

void TestV4l2CameraLink::providerExplainsRefusal()
{
    QFETCH(Build, build);
    QFETCH(QString, reason);

    FakeSystem sys;
    build(sys);
    LogCapture log;
    V4l2LinkProvider provider(sys.sysfs(), sys.dev());
    QCOMPARE(provider.name(), QStringLiteral("Video4Linux"));
    QString given;
    QVERIFY(provider.linkFor(kCamera, given) == nullptr);
    QCOMPARE(given, QString(reason).replace(QStringLiteral("DEV"), sys.dev()));
}

// With no sysfs to search, open() reports -4, the code for an unplugged camera. Each transfer must
// then return that same code, for reads and writes alike.
void TestV4l2CameraLink::closedLinkRefusesTransfers()
{
    V4l2CameraLink link(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"));
    QCOMPARE(link.open(kCamera), -4);
    QVERIFY(!link.isOpen());
    QVERIFY(link.nodePath().isEmpty());
    QCOMPARE(link.extensionUnitId(), -1);
    uint8_t block[60] = {};
    QCOMPARE(link.xuSetCur(4, 2, block, 12), -4);
    QCOMPARE(link.xuGet(4, 2, block, 60, CameraLink::GET_RES), -4);
    QCOMPARE(link.probeExtensionUnit(2), -4);
    uint16_t zoom = 0;
    QCOMPARE(link.zoomAbsoluteGet(zoom, CameraLink::GET_MAX), -4);
    QCOMPARE(link.zoomAbsoluteSet(1), -4);
    uint8_t plf = 0;
    QCOMPARE(link.powerLineFrequencyGet(plf), -4);
    QCOMPARE(link.powerLineFrequencySet(1), -4);
    // Closing a link that did not open has to be harmless.
    link.close();
}

// No test needs a window system, so a core application is enough. The moc include that follows is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestV4l2CameraLink)
#include "tst_v4l2cameralink.moc"
