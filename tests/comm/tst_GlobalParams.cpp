/*
 * Tests the configuration object and the camera address pool it holds, with a temporary ini file
 * and a replaceable list of local addresses in place of the machine's own. A test fills the ini
 * file and the list, builds the object, drives its methods and compares members or pool entries.
 * Settings are read at construction and written back at destruction, so the ini text has to be in
 * place before the object is made, and the saved file is inspected after it is gone. The address
 * list is shared with the object and can change later, which is how cameras appear and disappear.
 * Data-driven tests name a setting by a string and look its value up in one table of accessors.
 */
#include "comm/GlobalParams.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;

namespace {

using AddressList = std::shared_ptr<QList<QString>>;

// The parameters on a file of the test's choosing, with this machine's addresses replaced
// by a list the test controls (and may change after construction).
class Params : public GlobalParams
{
public:
    // The lambda holds its own shared pointer, so the list lives as long as this object. It copies
    // the current contents at the moment of the call, so a test that assigns to the list changes
    // what the next query returns.
    Params(const QString& path, AddressList ips)
        : GlobalParams(path, [ips] { return *ips; })
    {
    }
};

// Owns the surroundings of one test. Declare it before the object that make() returns: locals are
// destroyed in reverse order, so the object still finds its directory when its destructor saves
// the file.
struct Fixture
{
    QTemporaryDir dir;
    AddressList ips = std::make_shared<QList<QString>>();

    // Naming the file does not create it. Unless writeIni() ran, the object starts without any
    // file, which is how the plain defaults are tested.
    QString path() const { return dir.filePath("config/pravix_macos.ini"); }

    // Writes the bytes unaltered, so a test can supply damaged or oversized text that QSettings
    // would not produce. QVERIFY leaves just this helper on failure; the failure is recorded, but
    // the calling test runs on.
    void writeIni(const QByteArray& text) const
    {
        // Opening a QFile does not create missing parent directories, so config has to exist
        // first.
        QDir().mkpath(dir.filePath("config"));
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // The new object gets the same list as the fixture. Addresses assigned before this call shape
    // the pool; those assigned after it look like links that came up later.
    std::unique_ptr<Params> make() const { return std::make_unique<Params>(path(), ips); }
};

QStringList poolIps(GlobalParams& p)
{
    QStringList out;
    for (const IpAddrItem& item : p.addressPool().entries())
        out << item.ip + (item.existed ? "*" : "");
    return out;
}

QStringList range(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i) + ".10";
    return out;
}

// Debug and warning records written while it lives.
class MessageCapture
{
public:
    // The list is published before the handler is installed, so the first message already has a
    // place to go. The pointer is static because Qt takes a plain function as handler; therefore
    // one capture must end before the next begins.
    MessageCapture()
    {
        messages_ = &captured_;
        previous_ = qInstallMessageHandler(&MessageCapture::handler);
    }
    // Restores the former handler before clearing the pointer, so later messages go where they
    // went before.
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        messages_ = nullptr;
    }
    QStringList captured() const { return captured_; }

private:
    // Keeps the text and drops type and context. The message is not passed on to the previous
    // handler, so it does not show in the test output while captured.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (messages_)
            messages_->append(msg);
    }
    static inline QStringList* messages_ = nullptr;
    QStringList captured_;
    QtMessageHandler previous_ = nullptr;
};

// Every member read from the file, by key name, as the value a test compares.
const std::map<QString, std::function<QVariant(const GlobalParams&)>>& members()
{
    using P = const GlobalParams&;
    // Built once, on first use. Ports and positions are widened to int so they compare with the
    // int literals in the data rows. The digit at the end of a preset key is the zero-based array
    // index, whereas the file counts slots from 1: prepset_x0 is stored as 1\prepset_x.
    static const std::map<QString, std::function<QVariant(P)>> m{
        {"fw_query_url", [](P p) { return QVariant(p.fw_query_url); }},
        {"host_ip", [](P p) { return QVariant(p.host_ip); }},
        {"host_ip_prefix", [](P p) { return QVariant(p.host_ip_prefix); }},
        {"host_ip_seg_end", [](P p) { return QVariant(p.host_ip_seg_end); }},
        {"host_ip_seg_start", [](P p) { return QVariant(p.host_ip_seg_start); }},
        {"host_port", [](P p) { return QVariant(int(p.host_port)); }},
        {"device_port", [](P p) { return QVariant(int(p.device_port)); }},
        {"branch", [](P p) { return QVariant(p.branch); }},
        {"factory_flag", [](P p) { return QVariant(p.factory_flag); }},
        {"firmware_dir", [](P p) { return QVariant(p.firmware_dir); }},
        {"platform", [](P p) { return QVariant(p.platform); }},
        {"product", [](P p) { return QVariant(p.product); }},
        {"seqid", [](P p) { return QVariant(p.seqid); }},
        {"status", [](P p) { return QVariant(p.status); }},
        {"version", [](P p) { return QVariant(p.version); }},
        {"upgrade_period", [](P p) { return QVariant(p.upgrade_period); }},
        {"repeat_upgrade_ok", [](P p) { return QVariant(p.repeat_upgrade_ok); }},
        {"repeat_upgrade_error", [](P p) { return QVariant(p.repeat_upgrade_error); }},
        {"fallback_enable", [](P p) { return QVariant(p.fallback_enable); }},
        {"com_method", [](P p) { return QVariant(p.com_method); }},
        {"preset_speed_ref", [](P p) { return QVariant(p.preset_speed_ref); }},
        {"ctrl_speed_ref", [](P p) { return QVariant(p.ctrl_speed_ref); }},
        {"prepset_x0", [](P p) { return QVariant(int(p.preset_pos[0].x_)); }},
        {"prepset_y1", [](P p) { return QVariant(int(p.preset_pos[1].y_)); }},
        {"prepset_z2", [](P p) { return QVariant(int(p.preset_pos[2].z_)); }},
        {"name0", [](P p) { return QVariant(p.preset_pos[0].name_); }},
        {"name2", [](P p) { return QVariant(p.preset_pos[2].name_); }},
        {"zoom1", [](P p) { return QVariant(p.preset_pos[1].zoom_); }},
        {"used2", [](P p) { return QVariant(p.preset_pos[2].used_); }},
        {"language_type", [](P p) { return QVariant(p.language_type); }},
        {"anti_flicker_type", [](P p) { return QVariant(p.anti_flicker_type); }},
        {"pc_branch", [](P p) { return QVariant(p.pc_branch); }},
        {"pc_platform", [](P p) { return QVariant(p.pc_platform); }},
        {"pc_product", [](P p) { return QVariant(p.pc_product); }},
        {"pc_status", [](P p) { return QVariant(p.pc_status); }},
        {"ug_info_type", [](P p) { return QVariant(p.ug_info_type); }},
        {"font", [](P p) { return QVariant(p.font); }},
        {"ug_enable", [](P p) { return QVariant(p.ug_enable); }},
        {"camera_link", [](P p) { return QVariant(p.camera_link); }},
    };
    return m;
}

// Keys the saved file must hold, by group, in the order of the configuration table.
const QStringList& savedKeys()
{
    // The preset_position array is missing here because roundTrip() checks its numbered keys in a
    // loop, and group others is missing because saving must leave it alone.
    static const QStringList keys{
        "cloud_server/fw_query_url",
        "local_server/host_ip",
        "local_server/host_ip_prefix",
        "local_server/host_ip_seg_end",
        "local_server/host_ip_seg_start",
        "local_server/host_port",
        "product_info/device_port",
        "product_info/branch",
        "product_info/factory_flag",
        "product_info/firmware_dir",
        "product_info/platform",
        "product_info/product",
        "product_info/seqid",
        "product_info/status",
        "product_info/version",
        "factory/upgrade_period",
        "factory/repeat_upgrade_ok",
        "factory/repeat_upgrade_error",
        "factory/fallback_enable",
        "factory/com_method",
        "gimbal_ctrl/preset_speed_ref",
        "gimbal_ctrl/ctrl_speed_ref",
        "language/language_type",
        "anti_flicker/anti_flicker_type",
        "software_pc/pc_branch",
        "software_pc/pc_platform",
        "software_pc/pc_product",
        "software_pc/pc_status",
        "software_pc/pc_seqid",
    };
    return keys;
}

// Computes the expected id on the spot, since it differs from one machine to the next and cannot
// be a literal in a data row. Bytes from the first NUL onward are cut off and take no part in the
// comparison.
QString machineSeqid()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.indexOf('\0') >= 0)
        id.truncate(id.indexOf('\0'));
    return QString::fromUtf8(id);
}

} // namespace

// Receives the upgrade report through a connection made by signature, the way a queued
// connection from the service thread resolves its argument types.
class ProgressReceiver : public QObject
{
    Q_OBJECT
public:
    // Starts at a value other than the one the test sends, so finding UgSuccess here later proves
    // that the argument arrived.
    GlobalParams::UgProgressEnum type = GlobalParams::UgStart;
    QString uuid;
    QString msg;
    // Counts deliveries, which lets the test wait for the first one.
    int count = 0;
public Q_SLOTS:
    // The enum is written with its class name because a connection made with SIGNAL and SLOT
    // matches parameter types by their text; the spelling must be the same here, in the signal and
    // in the registered type name.
    void onProgress(GlobalParams::UgProgressEnum t, QString u, QString m)
    {
        type = t;
        uuid = u;
        msg = m;
        ++count;
    }
};

// Qt Test runs the private slots as tests, and a slot named like a test plus _data supplies its
// rows. The tests each build their own Fixture, so no file or pool carries over from one to the
// next.
class TestGlobalParams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Values expected when there is no configuration file at all. The member column must match a
    // key in members(), because the lookup there throws for an unknown name.
    void defaults_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("fw_query_url")
            << "fw_query_url" << QVariant("https://cloud.pravix.example/firmware/dev_query/");
        QTest::newRow("host_ip") << "host_ip" << QVariant("192.168.88.20");
        QTest::newRow("host_ip_prefix") << "host_ip_prefix" << QVariant("192.168.");
        QTest::newRow("host_ip_seg_end") << "host_ip_seg_end" << QVariant(128);
        QTest::newRow("host_ip_seg_start") << "host_ip_seg_start" << QVariant(89);
        QTest::newRow("host_port") << "host_port" << QVariant(10086);
        QTest::newRow("device_port") << "device_port" << QVariant(10086);
        QTest::newRow("branch") << "branch" << QVariant("OA_E");
        QTest::newRow("factory_flag") << "factory_flag" << QVariant(false);
        QTest::newRow("firmware_dir") << "firmware_dir" << QVariant("/../firmware/");
        QTest::newRow("platform") << "platform" << QVariant("Hi3516DV300");
        QTest::newRow("product") << "product" << QVariant("Pravix_kivu_2P");
        // The device's own id has no default; it stays empty until a file or setProductInfo()
        // supplies one.
        QTest::newRow("seqid") << "seqid" << QVariant(QString());
        QTest::newRow("status") << "status" << QVariant("debug");
        QTest::newRow("version") << "version" << QVariant("0.0.0.0");
        QTest::newRow("upgrade_period") << "upgrade_period" << QVariant(180000);
        QTest::newRow("repeat_upgrade_ok") << "repeat_upgrade_ok" << QVariant(false);
        QTest::newRow("repeat_upgrade_error") << "repeat_upgrade_error" << QVariant(false);
        QTest::newRow("fallback_enable") << "fallback_enable" << QVariant(true);
        QTest::newRow("com_method") << "com_method" << QVariant(0);
        QTest::newRow("preset_speed_ref") << "preset_speed_ref" << QVariant(20.0);
        QTest::newRow("ctrl_speed_ref") << "ctrl_speed_ref" << QVariant(30.0);
        QTest::newRow("prepset_x0") << "prepset_x0" << QVariant(0);
        QTest::newRow("name0") << "name0" << QVariant("Preset Location 0");
        QTest::newRow("name2") << "name2" << QVariant("Preset Location 2");
        QTest::newRow("zoom1") << "zoom1" << QVariant(1.0);
        QTest::newRow("used2") << "used2" << QVariant(false);
        QTest::newRow("language_type") << "language_type" << QVariant(0);
        QTest::newRow("anti_flicker_type") << "anti_flicker_type" << QVariant(0);
        QTest::newRow("pc_branch") << "pc_branch" << QVariant("OA_E");
        QTest::newRow("pc_platform") << "pc_platform" << QVariant("Win_x64");
        QTest::newRow("pc_product") << "pc_product" << QVariant("Pravix_kivu_2P");
        QTest::newRow("pc_status") << "pc_status" << QVariant("release");
        QTest::newRow("ug_info_type") << "ug_info_type" << QVariant(0);
        QTest::newRow("font") << "font" << QVariant("SourceHanSansCN-Bold.otf");
        QTest::newRow("ug_enable") << "ug_enable" << QVariant(false);
        QTest::newRow("camera_link") << "camera_link" << QVariant("auto");
    }
    void defaults()
    {
        QFETCH(QString, member);
        QFETCH(QVariant, expected);
        Fixture f;
        const auto p = f.make();
        QCOMPARE(members().at(member)(*p), expected);
        // Checked apart from the rows because the expected text depends on the machine running the
        // test.
        QCOMPARE(p->pc_seqid, machineSeqid());
        // Reading never writes: the file appears only when the object goes away.
        QVERIFY(!QFile::exists(f.path()));
    }

    // A local address ending in .20 marks its segment's .10 address as existing. The pool is
    // filled upwards from the start segment until it has ten entries that do not exist yet or
    // reaches the end segment; existing ones are kept in order but do not count towards the ten.
    void pool_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("ips");
        QTest::addColumn<QStringList>("expected");

        const QString p = "192.168.";
        QTest::newRow("defaults, no 192.168 segment")
            << QByteArray() << QStringList{"127.0.0.1", "10.0.0.5"} << range(p, 89, 98);
        // Eleven entries: segment 90 is starred and does not use up one of the ten, so the range
        // runs on to 99 instead of 98.
        QTest::newRow("defaults, 192.168.90 present")
            << QByteArray() << QStringList{"127.0.0.1", "192.168.90.20"}
            << (range(p, 89, 89) + QStringList{"192.168.90.10*"} + range(p, 91, 99));
        // The end segment stops the pool before the limit of ten does, leaving four entries: 125,
        // 126, 127 and 128.
        QTest::newRow("range 125..128")
            << QByteArray("[local_server]\nhost_ip_seg_start=125\nhost_ip_seg_end=128\n")
            << QStringList() << range(p, 125, 128);
        // An end of 50 below a start of 100 still leaves the start segment, so the pool is not
        // empty.
        QTest::newRow("end below start gives the start segment")
            << QByteArray("[local_server]\nhost_ip_seg_start=100\nhost_ip_seg_end=50\n")
            << QStringList() << range(p, 100, 100);
        QTest::newRow("end below start, start present")
            << QByteArray("[local_server]\nhost_ip_seg_start=100\nhost_ip_seg_end=50\n")
            << QStringList{"192.168.100.20"} << QStringList{"192.168.100.10*"};
        // Both limits become 255, so start and end meet and a single entry remains.
        QTest::newRow("both beyond an octet clamp to 255")
            << QByteArray("[local_server]\nhost_ip_seg_start=300\nhost_ip_seg_end=400\n")
            << QStringList() << range(p, 255, 255);
        QTest::newRow("negative start clamps to 0")
            << QByteArray("[local_server]\nhost_ip_seg_start=-5\nhost_ip_seg_end=3\n")
            << QStringList() << range(p, 0, 3);
        // 99999999999 does not fit in 32 bits and still has to come out as the highest octet,
        // giving six entries, 250 to 255.
        QTest::newRow("huge end clamps to 255")
            << QByteArray("[local_server]\nhost_ip_seg_start=250\nhost_ip_seg_end=99999999999\n")
            << QStringList() << range(p, 250, 255);
        QTest::newRow("other prefix") << QByteArray("[local_server]\nhost_ip_prefix=10.1.\n")
                                      << QStringList() << range("10.1.", 89, 98);

        // With every segment present the limit of ten is not reached, so only the end segment
        // stops the filling. The result has 256 entries, one for each value of the octet.
        QStringList all_present;
        QStringList all_existed;
        for (int i = 0; i <= 255; ++i) {
            all_present << p + QString::number(i) + ".20";
            all_existed << p + QString::number(i) + ".10*";
        }
        QTest::newRow("every segment present stays bounded")
            << QByteArray("[local_server]\nhost_ip_seg_start=0\nhost_ip_seg_end=255\n")
            << all_present << all_existed;
    }
    void pool()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, ips);
        QFETCH(QStringList, expected);
        Fixture f;
        // For rows with an empty ini this creates an empty file, so the defaults are shown to hold
        // for that case as well as for a missing file. The address list must also be set before
        // make(), as existing segments are marked during construction.
        f.writeIni(ini);
        *f.ips = ips;
        const auto params = f.make();
        QCOMPARE(poolIps(*params), expected);
        for (const IpAddrItem& item : params->addressPool().entries()) {
            // A segment that exists locally is not thereby in use: starred entries start just as
            // unused and unbound as the others.
            QVERIFY(!item.used);
            QVERIFY(item.uuid.isNull());
            QCOMPARE(item.idle_ms, 0);
        }
    }

    // The pool hands out free entries in order, and an identifier that is already bound gets its
    // old entry back. The second argument becomes the entry's used flag, so asking again with
    // false marks it unused but keeps the binding.
    void applySameCameraSameAddress()
    {
        Fixture f;
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString("192.168.89.10"));
        QCOMPARE(p->applyForAnIpAddr("cam-b", true), QString("192.168.90.10"));
        // In use or not, a camera gets back the address bound to it.
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString("192.168.89.10"));
        QCOMPARE(p->applyForAnIpAddr("cam-a", false), QString("192.168.89.10"));
        QCOMPARE(p->addressPool().entries().at(0).used, false);
        QCOMPARE(p->addressPool().entries().at(0).uuid, QByteArray("cam-a"));
    }

    // Two cameras come up together; the one whose initialisation claims first must keep the
    // address it sits on, not take the first free one, where the other camera sits.
    void claimedAddressIsKept()
    {
        // The pool is built while no camera link exists, so none of its entries is marked as
        // existing. The links come up afterwards, with segment 90 listed before 89 to differ from
        // the pool's order.
        Fixture f;
        const auto p = f.make();
        *f.ips = {"192.168.90.20", "192.168.89.20"};
        const IpAddrItem first = p->claimLocalJustAddedIp();
        QCOMPARE(first.ip, QString("192.168.90.10"));
        QCOMPARE(p->applyForClaimedIpAddr(first.ip, "cam-a"), QString("192.168.90.10"));
        // Segment 90 is still first in the list, but cam-a has it now, so the claim passes over it
        // and returns 89.
        const IpAddrItem second = p->claimLocalJustAddedIp();
        QCOMPARE(second.ip, QString("192.168.89.10"));
        QCOMPARE(p->applyForClaimedIpAddr(second.ip, "cam-b"), QString("192.168.89.10"));
        // Both present segments are taken, so there is nothing left to claim and the item has an
        // empty address.
        QVERIFY(p->claimLocalJustAddedIp().ip.isEmpty());

        // A camera the pool knows goes back to its own address wherever it came up.
        p->releaseAnIpAddr("192.168.90.10");
        *f.ips = {"192.168.89.20", "192.168.91.20"};
        // Segment 89 is in use by cam-b and is skipped, which leaves 91 as the claimed address.
        const IpAddrItem again = p->claimLocalJustAddedIp();
        QCOMPARE(again.ip, QString("192.168.91.10"));
        // The release cleared the used flag but not the binding, so cam-a gets 90 even though 91
        // was claimed for it.
        QCOMPARE(p->applyForClaimedIpAddr(again.ip, "cam-a"), QString("192.168.90.10"));
    }

    void releaseKeepsBindingUntilTakeover()
    {
        Fixture f;
        // Three entries are few enough to use up, which makes the order of preference visible: own
        // binding, then unbound, then bound but released.
        f.writeIni("[local_server]\nhost_ip_seg_start=125\nhost_ip_seg_end=127\n");
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString("192.168.125.10"));
        p->releaseAnIpAddr("192.168.125.10");
        QCOMPARE(p->addressPool().entries().at(0).used, false);
        QCOMPARE(p->addressPool().entries().at(0).uuid, QByteArray("cam-a"));

        // An unbound free address goes first; the released one stays for its camera.
        QCOMPARE(p->applyForAnIpAddr("cam-b", true), QString("192.168.126.10"));
        QCOMPARE(p->applyForAnIpAddr("cam-c", true), QString("192.168.127.10"));
        // All bound: the released address is taken over.
        QCOMPARE(p->applyForAnIpAddr("cam-d", true), QString("192.168.125.10"));
        // The takeover replaces the old binding, so cam-a no longer has an entry to return to.
        QCOMPARE(p->addressPool().entries().at(0).uuid, QByteArray("cam-d"));
        // Pool exhausted, including for the camera that lost its address.
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString());
        // An empty answer means there is no address to give. Asking without marking the entry as
        // used does not get round a full pool.
        QCOMPARE(p->applyForAnIpAddr("cam-e", false), QString());

        // An address outside the pool is ignored, so the three entries are still in use
        // afterwards.
        p->releaseAnIpAddr("10.0.0.10");
        for (const IpAddrItem& item : p->addressPool().entries())
            QVERIFY(item.used);
    }

    // An entry marked as existing keeps its place in the order: segment 90 is neither preferred
    // nor skipped and goes to the second camera.
    void existedEntriesAreHandedOut()
    {
        Fixture f;
        *f.ips = {"192.168.90.20"};
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString("192.168.89.10"));
        QCOMPARE(p->applyForAnIpAddr("cam-b", true), QString("192.168.90.10"));
    }

    // A null and an empty QByteArray compare equal, so both requests count as the same camera and
    // receive segment 90. That entry is in use, so cam-b moves on to 91 although the identifier
    // stored for 90 is empty.
    void emptyUuidSharesAnAddress()
    {
        Fixture f;
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("cam-a", true), QString("192.168.89.10"));
        QCOMPARE(p->applyForAnIpAddr(QByteArray(), true), QString("192.168.90.10"));
        QCOMPARE(p->applyForAnIpAddr(QByteArray(""), true), QString("192.168.90.10"));
        QCOMPARE(p->applyForAnIpAddr("cam-b", true), QString("192.168.91.10"));
    }

    // Ten cameras share the default pool of ten addresses, 89 to 98, so there is an unbound entry
    // for each newcomer and no released one needs to be taken over. A lost update would show up as
    // a shared, changed or empty address.
    void concurrentRequestsGetDistinctAddresses()
    {
        Fixture f;
        const auto p = f.make();
        // Each thread appends to its own element, so the lists need no lock; the test reads them
        // after the threads have been waited for.
        QList<QString> got[10];
        QList<QThread*> threads;
        for (int t = 0; t < 10; ++t) {
            // The index is captured by value because the loop goes on changing it while threads
            // are being created. The references stay valid, as the threads are waited for before
            // the locals go away.
            threads << QThread::create([&p, &got, t] {
                for (int round = 0; round < 200; ++round) {
                    const QByteArray uuid = "cam-" + QByteArray::number(t);
                    const QString ip = p->applyForAnIpAddr(uuid, true);
                    got[t] << ip;
                    // Releases after even rounds only, so a request meets the camera's entry
                    // sometimes released and sometimes still in use.
                    if (round % 2 == 0)
                        p->releaseAnIpAddr(ip);
                }
            });
        }
        for (QThread* th : threads)
            th->start();
        for (QThread* th : threads) {
            QVERIFY(th->wait(30000));
            delete th;
        }
        QSet<QString> distinct;
        for (const auto& list : got) {
            QVERIFY(!list.contains(QString()));
            // A camera keeps its address through its releases.
            QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), 1);
            distinct << list.first();
        }
        QCOMPARE(distinct.size(), 10);
    }

    // A camera's initialisation asks the pool from its worker while the station or the
    // serial thread may hold the global lock for a while; the pool must not wait for it.
    void poolIsNotHeldUpByTheGlobalLock()
    {
        Fixture f;
        const auto p = f.make();
        // Two signals fix the order: held tells the test that the global lock is taken before the
        // request starts, and release tells the holder to let go of it.
        QSemaphore held;
        QSemaphore release;
        std::unique_ptr<QThread> holder(QThread::create([&] {
            QMutexLocker locker(p->mutex.get());
            held.release();
            // The time limit lets the holder thread finish by itself if the test leaves early and
            // does not signal it.
            release.tryAcquire(1, 10000);
        }));
        holder->start();
        QVERIFY(held.tryAcquire(1, 10000));
        QString ip;
        std::unique_ptr<QThread> asker(
            QThread::create([&] { ip = p->applyForAnIpAddr("cam", true); }));
        asker->start();
        // The outcome is stored and checked later. A failed QVERIFY returns at once, so the lock
        // is released and both threads are waited for before this result can end the test.
        const bool answered = asker->wait(10000);
        release.release();
        QVERIFY(holder->wait(10000));
        QVERIFY(asker->wait(10000));
        QVERIFY(answered);
        QCOMPARE(ip, QString("192.168.89.10"));
    }

    // Deletion applies to entries marked as existing. An ordinary pool entry and an address
    // outside the pool are both left alone, without a message.
    void deleteOnlyExistedEntries()
    {
        Fixture f;
        *f.ips = {"192.168.90.20"};
        const auto p = f.make();
        const QStringList before = poolIps(*p);
        {
            // The inner block ends this capture, restoring the handler before the second capture
            // is set up.
            MessageCapture capture;
            p->deleteAnIpAddr("192.168.89.10");
            p->deleteAnIpAddr("10.9.9.10");
            QCOMPARE(capture.captured(), QStringList());
        }
        QCOMPARE(poolIps(*p), before);

        MessageCapture capture;
        p->deleteAnIpAddr("192.168.90.10");
        // The inner quotation marks are those that QDebug puts around a streamed QString.
        QCOMPARE(capture.captured(), QStringList{"Delete ip: \"192.168.90.10\""});
        QStringList after = before;
        // The star is part of the text made by poolIps(), so it has to be given here for the entry
        // to be found.
        after.removeAll("192.168.90.10*");
        QCOMPARE(poolIps(*p), after);
    }

    void idleBindingDissolvesAfterThreeMinutes()
    {
        Fixture f;
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("released", true), QString("192.168.89.10"));
        QCOMPARE(p->applyForAnIpAddr("in-use", true), QString("192.168.90.10"));
        p->releaseAnIpAddr("192.168.89.10");

        // One update adds 500 ms to a bound entry that is not in use: 359 updates make 179500 ms,
        // one step short of the 180000 ms at which the binding ends.
        for (int i = 0; i < 359; ++i)
            p->updateGlobalParams();
        QCOMPARE(p->addressPool().entries().at(0).uuid, QByteArray("released"));
        QCOMPARE(p->addressPool().entries().at(0).idle_ms, 179500);

        // The 360th update reaches 180000 ms. The binding is dissolved and the counter goes back
        // to 0, while the entry itself stays in the pool.
        p->updateGlobalParams();
        QVERIFY(p->addressPool().entries().at(0).uuid.isEmpty());
        QCOMPARE(p->addressPool().entries().at(0).idle_ms, 0);
        QCOMPARE(p->addressPool().entries().at(0).used, false);

        // An entry in use gathers no idle time however many updates pass, and neither does the
        // next one, which was not bound to a camera.
        QCOMPARE(p->addressPool().entries().at(1).uuid, QByteArray("in-use"));
        QCOMPARE(p->addressPool().entries().at(1).idle_ms, 0);
        QCOMPARE(p->addressPool().entries().at(2).idle_ms, 0);

        // The freed address now goes to the next camera before any other.
        QCOMPARE(p->applyForAnIpAddr("next", true), QString("192.168.89.10"));
    }

    // The 600 updates add up to 300000 ms, well past the limit, but the request in the middle
    // starts the count again. Either half is 150000 ms, so the binding survives.
    void reapplyResetsIdleTime()
    {
        Fixture f;
        const auto p = f.make();
        // Asking with false leaves the entry bound but not in use, the state in which idle time
        // counts.
        p->applyForAnIpAddr("cam", false);
        for (int i = 0; i < 300; ++i)
            p->updateGlobalParams();
        p->applyForAnIpAddr("cam", false);
        QCOMPARE(p->addressPool().entries().at(0).idle_ms, 0);
        for (int i = 0; i < 300; ++i)
            p->updateGlobalParams();
        QCOMPARE(p->addressPool().entries().at(0).uuid, QByteArray("cam"));
    }

    // A local address counts as a camera link when it has the configured prefix and ends in .20.
    // The camera's address is the same segment ending in .10, and its pool entry must not be in
    // use. Segment 88 lies outside the default pool, which starts at 89, and is the answer when no
    // pool entry fits.
    void justAddedIp_data()
    {
        QTest::addColumn<QStringList>("ips");
        QTest::addColumn<bool>("segment91InUse");
        QTest::addColumn<QString>("expected");
        QTest::newRow("camera link in the pool")
            << QStringList{"127.0.0.1", "192.168.91.20"} << false << "192.168.91.10";
        QTest::newRow("only the fixed fallback link")
            << QStringList{"192.168.88.20"} << false << "192.168.88.10";
        QTest::newRow("no link") << QStringList{"127.0.0.1"} << false << "";
        QTest::newRow("no addresses") << QStringList() << false << "";
        QTest::newRow("not the PC side") << QStringList{"192.168.91.21"} << false << "";
        QTest::newRow("other prefix") << QStringList{"10.0.91.20"} << false << "";
        QTest::newRow("entry in use") << QStringList{"192.168.91.20"} << true << "";
        QTest::newRow("entry in use, fallback present")
            << QStringList{"192.168.91.20", "192.168.88.20"} << true << "192.168.88.10";
        // The fallback is listed first but yields to a link in the pool. Between 93 and 91 the
        // order of local addresses decides, not the order of the pool.
        QTest::newRow("first matching address wins")
            << QStringList{"192.168.88.20", "192.168.93.20", "192.168.91.20"} << false
            << "192.168.93.10";
    }
    void justAddedIp()
    {
        QFETCH(QStringList, ips);
        QFETCH(bool, segment91InUse);
        QFETCH(QString, expected);
        Fixture f;
        const auto p = f.make();
        if (segment91InUse) {
            // Index 2 is segment 91, since the default pool starts at 89. The change is made on a
            // copy of the list, so it takes effect when setEntries() puts it back.
            QList<IpAddrItem> entries = p->addressPool().entries();
            entries[2].used = true;
            entries[2].uuid = "cam";
            p->addressPool().setEntries(entries);
        }
        *f.ips = ips;
        const IpAddrItem item = p->getLocalJustAddedIp();
        QCOMPARE(item.ip, expected);
        // Holds for the rows with an entry in use as well: the answer there is an empty item or
        // the fallback, not the occupied entry.
        QVERIFY(!item.used);
        QVERIFY(item.uuid.isEmpty());
        QCOMPARE(item.idle_ms, 0);
    }

    // The result carries the identifier bound to the entry, not just the address. The entry was
    // requested with false; had it been in use, it would have been passed over.
    void justAddedIpCopiesTheEntry()
    {
        Fixture f;
        const auto p = f.make();
        QCOMPARE(p->applyForAnIpAddr("cam", false), QString("192.168.89.10"));
        *f.ips = {"192.168.89.20"};
        const IpAddrItem item = p->getLocalJustAddedIp();
        QCOMPARE(item.ip, QString("192.168.89.10"));
        QCOMPARE(item.uuid, QByteArray("cam"));
    }

    // An entry is reported when it is in use and its segment's .20 address is no longer present.
    // Segment 89 meets both conditions, 90 is still present, and 91 is absent but was not marked
    // as used.
    void justRemovedIps()
    {
        Fixture f;
        const auto p = f.make();
        p->applyForAnIpAddr("gone", true);
        p->applyForAnIpAddr("still-there", true);
        p->applyForAnIpAddr("not-in-use", false);
        *f.ips = {"127.0.0.1", "192.168.90.20"};
        const QList<IpAddrItem> removed = p->getLocalJustRemovedIps();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).ip, QString("192.168.89.10"));
        QCOMPARE(removed.at(0).uuid, QByteArray("gone"));
    }

    void productAndSoftwareInfo()
    {
        Fixture f;
        const auto p = f.make();
        // The object replaces the whole set: keys it lacks become empty instead of keeping their
        // old values, so platform loses its default. The supplied pkg_type of 7 has no effect, as
        // device information reports 1 and PC information reports 0.
        p->setProductInfo(QJsonObject{{"product", "Pravix_dorn_2P"},
                                      {"branch", "OA_W"},
                                      {"version", "1.2.3.4"},
                                      {"pkg_type", 7}});
        QCOMPARE(p->product, QString("Pravix_dorn_2P"));
        QCOMPARE(p->platform, QString());
        const QJsonObject expected{
            {"product", "Pravix_dorn_2P"}, {"branch", "OA_W"}, {"platform", ""}, {"status", ""},
            {"version", "1.2.3.4"},        {"seqid", ""},      {"pkg_type", 1}};
        QCOMPARE(p->getProductInfo(), expected);

        QCOMPARE(p->getPcSoftwareVer(), QString("0.1.20.1"));
        const QJsonObject pc{{"product", "Pravix_kivu_2P"},
                             {"branch", "OA_E"},
                             {"platform", "Win_x64"},
                             {"status", "release"},
                             {"version", "0.1.20.1"},
                             {"seqid", machineSeqid()},
                             {"pkg_type", 0}};
        QCOMPARE(p->getPcSoftwareInfo(), pc);
    }

    void roundTrip()
    {
        Fixture f;
        // Only group others is given, so the remaining settings start from their defaults and the
        // file gains their groups when it is saved.
        f.writeIni("; hand-written note\n[others]\nfont=Shipped.ttc\nug_enable=true\n");
        {
            // The enclosing block sets the lifetime: leaving it destroys the object, and that
            // writes the file read below.
            const auto p = f.make();
            QCOMPARE(p->font, QString("Shipped.ttc"));
            QVERIFY(p->ug_enable);
            p->anti_flicker_type = 2;
            p->language_type = 1;
            p->host_port = 2001;
            p->ctrl_speed_ref = 12.5;
            p->preset_pos[1] = {-300, 42, 7, "Desk", 1.75, true};
            // Branch, platform, status and version are not given and become empty. The second load
            // must keep the empty branch rather than fall back to OA_E.
            p->setProductInfo(QJsonObject{{"product", "Pravix_dorn_3P"}, {"seqid", "SN1"}});
            // These three members belong to group others. They are changed in memory so that the
            // checks below can show that saving does not carry them into the file.
            p->font = "Changed.ttc";
            p->ug_enable = false;
            p->ug_info_type = 3;
        }

        QSettings file(f.path(), QSettings::IniFormat);
        for (const QString& key : savedKeys())
            QVERIFY2(file.contains(key), qPrintable(key));
        // QSettings numbers array elements from 1, so preset_pos[2] is stored under
        // preset_position/3.
        for (int i = 1; i <= 3; ++i) {
            for (const char* key :
                 {"prepset_x", "prepset_y", "prepset_z", "name", "zoom", "used"}) {
                const QString full = QString("preset_position/%1/%2").arg(i).arg(key);
                QVERIFY2(file.contains(full), qPrintable(full));
            }
        }
        QCOMPARE(file.value("preset_position/size").toInt(), 3);
        QCOMPARE(file.value("software_pc/pc_seqid").toString(), machineSeqid());
        QCOMPARE(file.value("anti_flicker/anti_flicker_type").toInt(), 2);
        QCOMPARE(file.value("preset_position/3/name").toString(), QString("Preset Location 2"));
        // Group others belongs to whoever ships the file: left exactly as it was.
        QCOMPARE(file.value("others/font").toString(), QString("Shipped.ttc"));
        QCOMPARE(file.value("others/ug_enable").toString(), QString("true"));
        QVERIFY(!file.contains("others/ug_info_type"));

        const auto again = f.make();
        QCOMPARE(again->anti_flicker_type, 2);
        QCOMPARE(again->language_type, 1);
        QCOMPARE(again->host_port, uint16_t(2001));
        QCOMPARE(again->ctrl_speed_ref, 12.5);
        QCOMPARE(again->product, QString("Pravix_dorn_3P"));
        QCOMPARE(again->seqid, QString("SN1"));
        QCOMPARE(again->branch, QString());
        QCOMPARE(again->preset_pos[1].x_, int16_t(-300));
        QCOMPARE(again->preset_pos[1].y_, int16_t(42));
        QCOMPARE(again->preset_pos[1].z_, int16_t(7));
        QCOMPARE(again->preset_pos[1].name_, QString("Desk"));
        QCOMPARE(again->preset_pos[1].zoom_, 1.75);
        QVERIFY(again->preset_pos[1].used_);
        QCOMPARE(again->preset_pos[2].name_, QString("Preset Location 2"));
        QCOMPARE(again->preset_pos[2].zoom_, 1.0);
        QVERIFY(!again->preset_pos[2].used_);
        QCOMPARE(again->font, QString("Shipped.ttc"));
        QVERIFY(again->ug_enable);
        // The 3 set in memory was not saved, so the new object starts from the default again.
        QCOMPARE(again->ug_info_type, 0);
    }

    // The file claims one element, yet slots 2 and 3 are read too. A slot that is only partly
    // filled keeps defaults for the rest: slot 2 takes x from the file and its name stays "Preset
    // Location 1".
    void presetSlotsIgnoreStoredSize()
    {
        Fixture f;
        f.writeIni("[preset_position]\nsize=1\n1\\name=First\n2\\prepset_x=5\n3\\name=Third\n"
                   "4\\name=Fourth\n");
        const auto p = f.make();
        QCOMPARE(p->preset_pos[0].name_, QString("First"));
        QCOMPARE(p->preset_pos[1].x_, int16_t(5));
        QCOMPARE(p->preset_pos[1].name_, QString("Preset Location 1"));
        QCOMPARE(p->preset_pos[2].name_, QString("Third"));
    }

    void garbage_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariant>("expected");
        // Takes plain literals and converts them to the column types. QTest reads a row by exact
        // type, so a char pointer streamed directly would not match the QString column.
        const auto row = [](const char* name, const QByteArray& ini, const char* member,
                            const QVariant& expected) {
            QTest::newRow(name) << ini << QString(member) << expected;
        };
        const QByteArray ls = "[local_server]\n";
        const QByteArray pi = "[product_info]\n";
        const QByteArray gc = "[gimbal_ctrl]\n";
        const QByteArray fa = "[factory]\n";
        const QByteArray pp = "[preset_position]\n";

        // A port must be a whole number from 1 to 65535; anything else gives the default, not the
        // nearest valid value.
        row("port above 16 bits", ls + "host_port=70000", "host_port", 10086);
        row("port negative", ls + "host_port=-1", "host_port", 10086);
        row("port zero", ls + "host_port=0", "host_port", 10086);
        row("port text", ls + "host_port=abc", "host_port", 10086);
        // QSettings splits an unquoted comma into a string list, so the value arrives as something
        // other than a single text.
        row("port list", ls + "host_port=1,2", "host_port", 10086);
        row("port huge", ls + "host_port=99999999999999999999999", "host_port", 10086);
        row("port serialised garbage", ls + "host_port=@Variant(xyz)", "host_port", 10086);
        // 4294975296 is 2^32 + 8000. Cut to 32 bits it would look like a valid port, so the range
        // has to be checked on the full number.
        row("port wrapping to 8000", ls + "host_port=4294975296", "host_port", 10086);
        row("port highest", ls + "host_port=65535", "host_port", 65535);
        row("device port fraction", pi + "device_port=80.5", "device_port", 10086);
        row("device port valid", pi + "device_port=8080", "device_port", 8080);

        // Segments are clamped, unlike ports: -7 becomes 0 and 300 becomes 255. 4294967386 is 2^32
        // + 90 and must give 255, not 90.
        row("segment start negative", ls + "host_ip_seg_start=-7", "host_ip_seg_start", 0);
        row("segment start above octet", ls + "host_ip_seg_start=300", "host_ip_seg_start", 255);
        row("segment start wrapping to 90", ls + "host_ip_seg_start=4294967386",
            "host_ip_seg_start", 255);
        // Text counts as 0 here and does not bring back the default of 128. The end is then below
        // the start of 89, and the pool still keeps its start segment.
        row("segment end text", ls + "host_ip_seg_end=abc", "host_ip_seg_end", 0);
        // A prefix needs exactly two octets from 0 to 255 with a dot after each; otherwise the
        // default replaces it as a whole.
        row("prefix one octet", ls + "host_ip_prefix=10.", "host_ip_prefix", "192.168.");
        row("prefix three octets", ls + "host_ip_prefix=10.0.0.", "host_ip_prefix", "192.168.");
        row("prefix octet range", ls + "host_ip_prefix=300.1.", "host_ip_prefix", "192.168.");
        row("prefix empty", ls + "host_ip_prefix=", "host_ip_prefix", "192.168.");
        row("prefix 10 MB", ls + "host_ip_prefix=" + QByteArray(10 << 20, '7'), "host_ip_prefix",
            "192.168.");
        row("prefix valid", ls + "host_ip_prefix=172.16.", "host_ip_prefix", "172.16.");

        // Qt's number parsing accepts "nan" and "inf" as doubles, so a successful conversion is
        // not enough. A speed must be finite and above zero to replace its default.
        row("speed NaN", gc + "ctrl_speed_ref=nan", "ctrl_speed_ref", 30.0);
        row("speed infinite", gc + "ctrl_speed_ref=inf", "ctrl_speed_ref", 30.0);
        row("speed overflow", gc + "ctrl_speed_ref=1e999", "ctrl_speed_ref", 30.0);
        row("speed zero", gc + "ctrl_speed_ref=0", "ctrl_speed_ref", 30.0);
        row("speed negative", gc + "ctrl_speed_ref=-3", "ctrl_speed_ref", 30.0);
        row("speed text", gc + "ctrl_speed_ref=fast", "ctrl_speed_ref", 30.0);
        row("speed valid", gc + "ctrl_speed_ref=12.5", "ctrl_speed_ref", 12.5);
        row("preset speed -inf", gc + "preset_speed_ref=-inf", "preset_speed_ref", 20.0);
        row("preset speed valid", gc + "preset_speed_ref=0.5", "preset_speed_ref", 0.5);

        row("period zero", fa + "upgrade_period=0", "upgrade_period", 180000);
        row("period negative", fa + "upgrade_period=-5", "upgrade_period", 180000);
        row("period text", fa + "upgrade_period=soon", "upgrade_period", 180000);
        row("period beyond int", fa + "upgrade_period=99999999999", "upgrade_period", 180000);
        row("period valid", fa + "upgrade_period=5000", "upgrade_period", 5000);
        // 4294972296 is 2^32 + 5000, which would pass as a valid period if it were cut to 32 bits
        // before the check.
        row("period wrapping to 5000", fa + "upgrade_period=4294972296", "upgrade_period", 180000);
        row("com method beyond int", fa + "com_method=4294967297", "com_method", 0);
        row("com method text", fa + "com_method=serial", "com_method", 0);

        // The values 0 to 2 are accepted. Others, including 4294967297, which would wrap to 1,
        // give 0.
        row("language 3", "[language]\nlanguage_type=3", "language_type", 0);
        row("language -1", "[language]\nlanguage_type=-1", "language_type", 0);
        row("language text", "[language]\nlanguage_type=zh", "language_type", 0);
        row("language wrapping to 1", "[language]\nlanguage_type=4294967297", "language_type", 0);
        row("language 2", "[language]\nlanguage_type=2", "language_type", 2);
        row("anti flicker 7", "[anti_flicker]\nanti_flicker_type=7", "anti_flicker_type", 0);
        row("anti flicker 1", "[anti_flicker]\nanti_flicker_type=1", "anti_flicker_type", 1);

        row("camera link v4l2", "[others]\ncamera_link=v4l2", "camera_link", "v4l2");
        // Letter case is ignored, and the stored member is in lower case. An unknown or empty name
        // selects auto.
        row("camera link upper case", "[others]\ncamera_link=LibUVC", "camera_link", "libuvc");
        row("camera link unknown", "[others]\ncamera_link=usbfs", "camera_link", "auto");
        row("camera link empty", "[others]\ncamera_link=", "camera_link", "auto");

        // Positions are 16-bit signed, so 40000 exceeds the highest value, 32767, and gives 0,
        // while -32768 is the lowest accepted one. 4294967301 is 2^32 + 5 and must not come out as
        // 5.
        row("attitude beyond 16 bits", pp + "1\\prepset_x=40000", "prepset_x0", 0);
        row("attitude wrapping to 5", pp + "1\\prepset_x=4294967301", "prepset_x0", 0);
        row("attitude lowest", pp + "2\\prepset_y=-32768", "prepset_y1", -32768);
        row("attitude text", pp + "3\\prepset_z=up", "prepset_z2", 0);
        row("preset zoom NaN", pp + "2\\zoom=nan", "zoom1", 1.0);

        // Keys around a damaged line keep their values.
        const QByteArray noise(10 << 20, 'x');
        row("10 MB line, key before", ls + "host_port=2000\n" + noise + "\nhost_ip_seg_start=100",
            "host_port", 2000);
        row("10 MB line, key after", ls + "host_port=2000\n" + noise + "\nhost_ip_seg_start=100",
            "host_ip_seg_start", 100);
        row("10 MB value kept", "[others]\nfont=" + noise + "\nug_enable=true", "ug_enable", true);
        QByteArray binary(4096, '\0');
        // The bytes follow from a fixed formula, so a failure can be repeated. The second one, for
        // example, is 7919 >> 3 = 989, whose low byte is 221.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) >> 3);
        // The line break in front of the group ends whatever line the noise left open, so the
        // group header starts a line of its own.
        row("binary noise", binary + "\n[language]\nlanguage_type=1", "language_type", 1);
    }
    void garbage()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, member);
        QFETCH(QVariant, expected);
        Fixture f;
        // The rows leave their last line open; this closes it.
        f.writeIni(ini + "\n");
        const auto p = f.make();
        QCOMPARE(members().at(member)(*p), expected);

        // Whatever the file says, the pool is small and made of valid addresses.
        QVERIFY(p->addressPool().entries().size() <= 256);
        // Applies even to the row whose end segment is read as 0, because the start segment is
        // kept.
        QVERIFY(!p->addressPool().entries().isEmpty());
        for (const IpAddrItem& item : p->addressPool().entries())
            QVERIFY2(!QHostAddress(item.ip).isNull(), qPrintable(item.ip));
    }

    // Sends the report from a second thread to a receiver that lives in the test thread, so the
    // arguments have to be copied into an event and taken out again there.
    void upgradeProgressCrossesThreads()
    {
        Fixture f;
        const auto p = f.make();
        // A queued connection looks up how to copy an argument by its type name as text. The enum
        // must be registered under exactly this name, otherwise the connection below is refused.
        QVERIFY(QMetaType::type("GlobalParams::UgProgressEnum") != QMetaType::UnknownType);

        ProgressReceiver receiver;
        QVERIFY(connect(p.get(),
                        SIGNAL(devUpgradeProgress(GlobalParams::UgProgressEnum, QString, QString)),
                        &receiver, SLOT(onProgress(GlobalParams::UgProgressEnum, QString, QString)),
                        Qt::QueuedConnection));
        QThread* service = QThread::create(
            [&p] { emit p->devUpgradeProgress(GlobalParams::UgSuccess, "cam-7", "done"); });
        service->start();
        // The sending thread has ended before the test thread processes events, so the report must
        // come from the queue and cannot depend on the sender still running.
        QVERIFY(service->wait(10000));
        delete service;
        // Runs the event loop until the count is 1 or the time limit expires; a plain comparison
        // would look before the queued call was delivered.
        QTRY_COMPARE(receiver.count, 1);
        QCOMPARE(receiver.type, GlobalParams::UgSuccess);
        QCOMPARE(receiver.uuid, QString("cam-7"));
        QCOMPARE(receiver.msg, QString("done"));
    }

    void farewellLine()
    {
        Fixture f;
        auto p = f.make();
        // Installed after construction, so just the messages from destroying the object are
        // compared.
        MessageCapture capture;
        p.reset();
        QCOMPARE(capture.captured(),
                 QStringList{"***[virtual kalo::pc::GlobalParams::~GlobalParams()]***"});
        // The file is written even though no setting was changed and none existed before.
        QVERIFY(QFile::exists(f.path()));
    }
};

// Creates a QCoreApplication, which supplies the event loop for queued delivery without needing a
// display. The generated moc code is included below because the classes with Q_OBJECT are defined
// in a source file, not in a header.
QTEST_GUILESS_MAIN(TestGlobalParams)
#include "tst_GlobalParams.moc"
