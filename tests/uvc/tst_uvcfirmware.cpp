/*
 * Tests how a camera's firmware query talks to a cloud server on loopback and what it decides from
 * the answer. Each test builds a CloudRig, which puts package files in a temporary directory,
 * starts the server on it and points the global query URL there. FirmwareQuery then runs on the
 * rig's device, and the test compares the returned code, the text and the queries the server
 * recorded. The URL and the product information are process-wide state, so each change to them is
 * undone before the next test.
 */
#include "LogCapture.h"
#include "cloud/SimCloudServer.h"
#include "comm/GlobalParams.h"
#include "uvc/FirmwareQuery.h"
#include "uvc/UvcDevice.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using kalo::pc::FirmwareQuery;
using kalo::pc::GlobalParams;
using kalo::pc::SimCloudBehaviour;
using kalo::pc::SimCloudServer;
using kalo::pc::UvcDevice;

using CloudEdit = std::function<void(SimCloudBehaviour&, QString& url)>;
// QTest keeps row values as QVariant, so the std::function type must be registered before it can
// be a data column.
Q_DECLARE_METATYPE(CloudEdit)

namespace {

// 24 bytes; the query is expected to carry them as 48 upper-case hex digits under "seqid".
const QByteArray kUuid = QByteArray::fromHex("0102030405060708090A0B0C0D0E0F101112131415161718");

// The "seqid" here is a marker: the query must replace it with the hex form of the device's unique
// id, so "ignored" reaching the cloud makes the identity test fail.
QJsonObject cameraInfo()
{
    return {{"product", "Pravix_kivu_2P"}, {"branch", "OA_E"},     {"platform", "Hi3516DV300"},
            {"status", "release"},         {"version", "1.2.3.4"}, {"seqid", "ignored"},
            {"devsn", "KV2P2312000042"}};
}

// The cloud stand-in on loopback, serving a directory of packages, and a camera object as
// initialisation leaves it; the query URL of the global parameters points at the cloud
// while the rig lives.
struct CloudRig
{
    // The URL is saved in the initialiser list, before the body overwrites it, so the destructor
    // can put back the value from before the rig.
    explicit CloudRig(const QStringList& packages)
        : saved_url(GlobalParams::get().fw_query_url)
    {
        for (const QString& name : packages) {
            QFile file(dir.filePath(name));
            // The file is closed, and so flushed, when it goes out of scope at the end of each
            // pass, before the server is created on the directory.
            file.open(QIODevice::WriteOnly);
            file.write("package bytes");
        }
        cloud = std::make_unique<SimCloudServer>(dir.path());
        // Stored for the test to check: a QVERIFY here would return from the constructor alone and
        // the test would carry on.
        listening = cloud->listen();
        GlobalParams::get().fw_query_url = cloud->queryUrl();
        // The link pointer is empty, so nothing can be read from a camera; the fields set below
        // supply what initialisation would have filled in.
        device = std::make_unique<UvcDevice>(QUsbDevice::Id(0xFFFE, 0x6E30, 1, 3, 0xEF, 2),
                                             std::unique_ptr<kalo::pc::CameraLink>(),
                                             UvcDevice::UVC_MODE);
        device->inited_ = true;
        device->dev_info_ = cameraInfo();
        device->dev_version_ = QStringLiteral("1.2.3.4");
        device->dev_uuid_ = kUuid;
        UvcDevice::NetOptions options;
        // Bounds the wait for an answer, so the row with a stalled query ends in its timeout
        // quickly.
        options.answer_timeout_ms = 500;
        device->setNetOptions(options);
    }
    ~CloudRig() { GlobalParams::get().fw_query_url = saved_url; }

    // A copy's destructor would restore the URL while the other rig still needed the redirected
    // one.
    CloudRig(const CloudRig&) = delete;
    CloudRig& operator=(const CloudRig&) = delete;

    // Declared before the server and so destroyed after it: the packages stay on disk as long as
    // the server exists.
    QTemporaryDir dir;
    const QString saved_url;
    std::unique_ptr<SimCloudServer> cloud;
    bool listening = false;
    std::unique_ptr<UvcDevice> device;
};

const QString kRelease10 = QStringLiteral("Pravix_kivu_2P_OA_E_Hi3516DV300_1.2.3.10_release.bin");

} // namespace

class TestUvcFirmware : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void cloudNotUsable_data();
    void cloudNotUsable();
    void queryCarriesTheCameraIdentity();
    void emptyDeviceInfoAsksWithTheProductInfo();
};

// Code 1 means an update is offered and 0 that the camera is current. The rows fix the comparison
// as numeric, part by part from the left.
void TestUvcFirmware::decision_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("cloud");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    // Compared as text, "10" would sort before "4" and the update would be missed; as numbers 10 >
    // 4 gives code 1.
    QTest::newRow("1.2.3.4 against 1.2.3.10")
        << "1.2.3.4" << kRelease10 << 1 << "New firmware is available: 1.2.3.10!";
    QTest::newRow("equal") << "1.2.3.10" << kRelease10 << 0 << "Current firmware is up to date!";
    // The third part decides, 4 > 3, although the last part is smaller, 0 < 10.
    QTest::newRow("camera newer") << "1.2.4.0" << kRelease10 << 0
                                  << "Current firmware is up to date!";
    // Later parts must not add up to outweigh the first. With a weight of 255 per part, the camera
    // would come to 33162750 and the cloud to 33228030, wrongly offering an older version.
    QTest::newRow("first part most significant")
        << "2.0.0.0" << QStringLiteral("Pravix_kivu_2P_OA_E_Hi3516DV300_1.255.255.255_release.bin")
        << 0 << "Current firmware is up to date!";
}

void TestUvcFirmware::decision()
{
    QFETCH(QString, camera);
    QFETCH(QString, cloud);
    QFETCH(int, code);
    QFETCH(QString, msg);

    CloudRig rig({cloud});
    QVERIFY(rig.listening);
    rig.device->dev_version_ = camera;
    QString text;
    QCOMPARE(FirmwareQuery(*rig.device).isUpgradeNeeded(text), code);
    QCOMPARE(text, msg);
    QCOMPARE(rig.cloud->queries().size(), 1);
}

// Every way the cloud can fail to name a package for this camera ends in code 2, with the
// log line that says why.
void TestUvcFirmware::cloudNotUsable_data()
{
    // The edit runs after the rig is up and may change the server's behaviour, the query URL or
    // both.
    QTest::addColumn<CloudEdit>("edit");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("log");

    // Wraps a change to the top level of the answer. The inner function is captured by value
    // because it runs long after this data slot has returned.
    auto answer = [](std::function<void(QJsonObject&)> edit) {
        return CloudEdit([edit](SimCloudBehaviour& b, QString&) { b.edit_answer = edit; });
    };
    // Wraps a change to the first package of the answer. QJsonArray and QJsonObject hand out
    // copies, so the edited package has to be written back into the array and the array into the
    // answer.
    auto package = [](std::function<void(QJsonObject&)> edit) {
        return CloudEdit([edit](SimCloudBehaviour& b, QString&) {
            b.edit_answer = [edit](QJsonObject& a) {
                QJsonArray packages = a.value("packages").toArray();
                QJsonObject first = packages.first().toObject();
                edit(first);
                packages[0] = first;
                a["packages"] = packages;
            };
        });
    };
    // The column holds an int, and QTest checks the type of each value streamed into a row, so the
    // message types are converted to int.
    const int critical = QtCriticalMsg;
    const QString unfit = QStringLiteral("Firmware info error");

    QTest::newRow("no URL") << CloudEdit([](SimCloudBehaviour&, QString& url) { url.clear(); })
                            << critical
                            << QStringLiteral("Cloud server url is not provided in config file");
    QTest::newRow("status 500") << CloudEdit([](SimCloudBehaviour& b, QString&) {
        b.query_status = 500;
    }) << int(QtDebugMsg) << QStringLiteral("url =");
    QTest::newRow("not JSON") << CloudEdit([](SimCloudBehaviour& b, QString&) {
        b.raw_answer = "<html>";
    }) << critical << QStringLiteral("The response is an invalid json");
    QTest::newRow("errorcode 404") << answer([](QJsonObject& a) {
        a["errorcode"] = 404;
        a["reason"] = "no such product";
    }) << int(QtDebugMsg) << QStringLiteral("Error reason = \"no such product\"");
    // The right number in the wrong JSON type counts as an error; QJsonValue::toInt() does not
    // convert a string.
    QTest::newRow("errorcode as text") << answer([](QJsonObject& a) { a["errorcode"] = "200"; })
                                       << int(QtDebugMsg) << QStringLiteral("Error reason =");
    // The second entry is a copy of a good one, so the number of packages is the sole reason for
    // the refusal.
    QTest::newRow("two packages") << answer([](QJsonObject& a) {
        QJsonArray packages = a.value("packages").toArray();
        packages.append(packages.first());
        a["packages"] = packages;
    }) << critical << QStringLiteral("response json error in key word: packages");
    QTest::newRow("packages not an array")
        << answer([](QJsonObject& a) { a["packages"] = "none"; }) << critical
        << QStringLiteral("response json error in key word: packages");
    QTest::newRow("another product")
        << package([](QJsonObject& p) { p["product"] = "Pravix_dorn_3P"; }) << critical << unfit;
    QTest::newRow("no md5") << package([](QJsonObject& p) { p.remove("md5"); }) << critical
                            << unfit;
    // What the downloader refuses, the check must not offer as an update.
    QTest::newRow("an md5 that is no digest")
        << package([](QJsonObject& p) { p["md5"] = "not-a-digest"; }) << critical << unfit;
    QTest::newRow("a URL that cannot be fetched")
        << package([](QJsonObject& p) { p["url"] = "file:///etc/passwd"; }) << critical << unfit;
    QTest::newRow("a size as text")
        << package([](QJsonObject& p) { p["pkgsize"] = "1024"; }) << critical << unfit;
    QTest::newRow("a version of three parts")
        << package([](QJsonObject& p) { p["version"] = "1.2.3"; }) << critical << unfit;
    QTest::newRow("a version with a path")
        << package([](QJsonObject& p) { p["version"] = "1.2.3.4/../5"; }) << critical << unfit;
    // The camera reports "release", so a package marked "test" does not fit it even though the
    // other fields match.
    QTest::newRow("a test package for a release camera")
        << package([](QJsonObject& p) { p["status"] = "test"; }) << critical << unfit;
    QTest::newRow("an unknown status")
        << package([](QJsonObject& p) { p["status"] = "beta"; }) << critical << unfit;
    QTest::newRow("a silent cloud")
        << CloudEdit([](SimCloudBehaviour& b, QString&) { b.stall_query = true; })
        << int(QtWarningMsg) << QStringLiteral("Connecting timeout: queryLatestFwInfo failed");
    QTest::newRow("nobody listening") << CloudEdit([](SimCloudBehaviour&, QString& url) {
        // Port 0 lets the system pick a free port. The probe closes when the lambda returns, so
        // the URL names a port that has just been released.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        url = QStringLiteral("http://127.0.0.1:%1/firmware/dev_query/").arg(probe.serverPort());
    }) << int(QtWarningMsg) << QStringLiteral("Connecting timeout: queryLatestFwInfo failed");
}

void TestUvcFirmware::cloudNotUsable()
{
    QFETCH(CloudEdit, edit);
    QFETCH(int, type);
    QFETCH(QString, log);

    CloudRig rig({kRelease10});
    SimCloudBehaviour behaviour;
    // Read after the rig has redirected it, so an edit that leaves the URL alone still reaches the
    // rig's server.
    QString url = GlobalParams::get().fw_query_url;
    edit(behaviour, url);
    rig.cloud->setBehaviour(behaviour);
    GlobalParams::get().fw_query_url = url;
    LogCapture capture;
    QString text;
    // Code and text are the same for every row; the log line checked below is what tells the
    // causes apart.
    QCOMPARE(FirmwareQuery(*rig.device).isUpgradeNeeded(text), 2);
    QCOMPARE(text, QStringLiteral("Cannot get latest firmware info from server!"));
    QVERIFY2(capture.contains(QtMsgType(type), log), qPrintable(capture.dump()));
}

// The query is the camera's own identity from its initialisation, with its version and
// unique id, posted with the four JSON header fields.
void TestUvcFirmware::queryCarriesTheCameraIdentity()
{
    CloudRig rig({kRelease10});
    QCOMPARE(FirmwareQuery(*rig.device).latestVersion(), QStringLiteral("1.2.3.10"));
    QCOMPARE(rig.cloud->queries().size(), 1);
    const QJsonObject query = rig.cloud->queries().first();
    // Starts from the camera's own identity and changes what the query adds or replaces. "latest"
    // is the string "true", not a JSON boolean.
    QJsonObject expected = cameraInfo();
    expected["seqid"] = "0102030405060708090A0B0C0D0E0F101112131415161718";
    expected["latest"] = "true";
    expected["device_info"] = "";
    // Compares the whole object, so an extra or missing key fails as well as a wrong value.
    QCOMPARE(query, expected);
    const qhttp::THeaderHash headers = rig.cloud->queryHeaders().first();
    QCOMPARE(headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(headers.value("charset"), QByteArray("utf-8"));
    QVERIFY(headers.value("content-length").toInt() > 0);
}

// With no device information, the global product information supplies the identity, while version
// and unique id still come from the device.
void TestUvcFirmware::emptyDeviceInfoAsksWithTheProductInfo()
{
    GlobalParams& params = GlobalParams::get();
    const QJsonObject saved = params.getProductInfo();
    QJsonObject product = saved;
    product["product"] = "Pravix_kivu_2P";
    product["branch"] = "OA_E";
    product["platform"] = "Hi3516DV300";
    product["status"] = "debug";
    product["version"] = "9.9.9.9";
    product["seqid"] = "PCSIDE";
    params.setProductInfo(product);

    CloudRig rig({kRelease10});
    rig.device->dev_info_ = QJsonObject();
    QString text;
    const int code = FirmwareQuery(*rig.device).isUpgradeNeeded(text);
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // the changed product information to later tests.
    params.setProductInfo(saved);

    QCOMPARE(code, 1);
    QCOMPARE(rig.cloud->queries().size(), 1);
    const QJsonObject query = rig.cloud->queries().first();
    QCOMPARE(query.value("product").toString(), QStringLiteral("Pravix_kivu_2P"));
    QCOMPARE(query.value("status").toString(), QStringLiteral("debug"));
    QCOMPARE(query.value("version").toString(), QStringLiteral("1.2.3.4"));
    QCOMPARE(query.value("seqid").toString(),
             QStringLiteral("0102030405060708090A0B0C0D0E0F101112131415161718"));
    // This key belongs to the fallback: the exact comparison in queryCarriesTheCameraIdentity()
    // leaves no room for it.
    QCOMPARE(query.value("pkg_type").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestUvcFirmware)
#include "tst_uvcfirmware.moc"
