#include "LogCapture.h"
#include "NetRig.h"
#include "SimRig.h"
#include "comm/Util.h"
#include "uvc/CameraInitJob.h"
#include "uvc/StoppableWait.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraHttpApi;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimHttpRecord;
using kalo::pc::StoppableWait;
using kalo::pc::UvcDevice;

using Operation = std::function<int(UvcDevice&)>;
using NetEdit = std::function<void(SimCameraNetConfig&)>;
using ConfigEdit = std::function<void(SimCameraConfig&)>;
// Qt Test keeps row values by meta type, so these std::function aliases must be declared before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(NetEdit)
Q_DECLARE_METATYPE(ConfigEdit)

namespace {

// Brings calls that return a bool or a value to the 0 or -1 convention of Operation, so one test
// body can compare every row with 0 or -1.
int ok(bool success)
{
    return success ? 0 : -1;
}

// An HTTP peer of our own making that keeps the request exactly as it arrived, so the order
// and spelling of header fields can be checked; it answers every request with one fixed
// response and closes.
class RawPeer : public QObject
{
public:
    explicit RawPeer(QByteArray answer)
        : answer_(std::move(answer))
    {
        // Port 0 lets the system pick a free port, which port() reads back afterwards. Listening
        // starts in the constructor, so the port is valid as soon as the peer exists.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // A request may arrive in several pieces, so bytes are appended until complete()
                // agrees. The buffer is not cleared between connections, so a comparison with a
                // single request needs a fresh peer.
                received += socket->readAll();
                if (complete()) {
                    socket->write(answer_);
                    // disconnectFromHost() sends what is still buffered before it closes, so the
                    // answer written just above is not cut off.
                    socket->disconnectFromHost();
                }
            });
        });
    }

    quint16 port() const { return server_.serverPort(); }

    // Every byte read so far, headers and body together and unparsed.
    QByteArray received;

private:
    bool complete() const
    {
        // The request is whole once the blank line and the announced body have arrived. With the
        // blank line found at offset 150 and a content-length of 6, that takes 150 + 4 + 6 = 160
        // bytes. Without the header, as in a GET, the body counts as 0 and the blank line ends the
        // request.
        const int end = received.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        // The leading line break ties the match to the start of a header field, so a longer field
        // name that merely ends in content-length does not count. Case is ignored here because the
        // spelling is checked by the test, not by the peer.
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *([0-9]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = length.match(QString::fromLatin1(received.left(end)));
        const int body = m.hasMatch() ? m.captured(1).toInt() : 0;
        return received.size() >= end + 4 + body;
    }

    QTcpServer server_;
    QByteArray answer_;
};

// Each field in extra_headers must bring its own line break at the end, as in "file-name:
// wire.tar.gz\r\n", because the text is placed directly before the Connection field.
QByteArray httpAnswer(const QByteArray& body, const QByteArray& extra_headers = QByteArray())
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"
           + extra_headers + "Connection: close\r\n\r\n" + body;
}

// Exported archives: what carries the date-and-time prefix.
QStringList logFiles()
{
    // The expression is anchored only at the start: 12345678_123456_x.tar.gz is kept whatever
    // follows the second underscore, and other files in the directory are ignored.
    static const QRegularExpression exported(QStringLiteral("^[0-9]{8}_[0-9]{6}_"));
    return QDir(NetRig::logDir()).entryList(QDir::Files, QDir::Name).filter(exported);
}

// Runs an independent tar on an exported archive and returns the member names.
QStringList tarMembers(const QString& path)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), path});
    // A tar that cannot be started, takes more than ten seconds or rejects the archive yields an
    // empty list, which then fails the caller's comparison with the expected members.
    if (!tar.waitForFinished(10000) || tar.exitCode() != 0) {
        return {};
    }
    // tar prints one name per line, and the empty part after the last line break is dropped so
    // that it does not count as a member.
    return QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Filters the recorded requests by exact path, so that tests can count the requests to one
// endpoint regardless of what else the device sent.
QList<SimHttpRecord> requestsTo(const NetRig& rig, const QString& path)
{
    QList<SimHttpRecord> out;
    for (const SimHttpRecord& record : rig.api.requests()) {
        if (record.path == path) {
            out.append(record);
        }
    }
    return out;
}

} // namespace

class TestUvcNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() before and cleanup() after every data row, not once per test function,
    // so each row starts with its own snapshot of the log directory.
    void init();
    void cleanup();

    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void deviceInformation_data();
    void deviceInformation();
    void deviceNames_data();
    void deviceNames();
    void invalidAnswers_data();
    void invalidAnswers();
    void acceptedRequests_data();
    void acceptedRequests();
    void reboot_data();
    void reboot();
    void rebootOnlyInNetMode();
    void logArchiveName_data();
    void logArchiveName();
    void logArchiveRefused_data();
    void logArchiveRefused();
    void objectDestroyedDuringCall_data();
    void objectDestroyedDuringCall();
    void initDevEndsWhenItsWorkerIsStopped();
    void initDevInUvcMode_data();
    void initDevInUvcMode();
    void initDevWithoutNetworkLink();

private:
    // The archives this test exported.
    QStringList newLogFiles() const;

    // Names of the archives present when the current row began. newLogFiles() subtracts them, so
    // archives that were there before are neither counted nor deleted.
    QStringList logs_before_;
};

void TestUvcNetwork::initTestCase()
{
    // mkpath() also succeeds when the directory exists already, so this fails only if the
    // directory cannot be created.
    QVERIFY(QDir().mkpath(NetRig::logDir()));
}

void TestUvcNetwork::init()
{
    logs_before_ = logFiles();
}

void TestUvcNetwork::cleanup()
{
    // cleanup() also runs after a failed check, so an archive exported by a failing row does not
    // remain for the next one.
    for (const QString& name : newLogFiles()) {
        QFile::remove(NetRig::logDir() + QLatin1Char('/') + name);
    }
}

QStringList TestUvcNetwork::newLogFiles() const
{
    QStringList added;
    for (const QString& name : logFiles()) {
        if (!logs_before_.contains(name)) {
            added.append(name);
        }
    }
    return added;
}

// What goes on the wire for each call, byte for byte: the four header fields of a POST in
// their order and spelling, the compact JSON bodies, the text/plain reboot, and a GET
// without extra fields.
void TestUvcNetwork::requestsOnTheWire_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    // One answer serves several rows: getDevVersion() needs the version field, while the other
    // calls need just a non-empty JSON object.
    const QByteArray json_answer = httpAnswer(R"({"errorcode":200,"version":"1.0.0.1"})");
    // The peer's port is unknown while rows are built, so %PORT% stands in for it until the test
    // replaces it. The length is computed from the body: 0 for the empty one, 6 for "reboot".
    auto post = [](const char* path, const QByteArray& type, const QByteArray& body) {
        return QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n"
               + "Accept: application/json\r\nContent-Type: " + type
               + "\r\ncharset: utf-8\r\ncontent-length: " + QByteArray::number(body.size())
               + "\r\n\r\n" + body;
    };
    QTest::newRow("getDevVersion")
        << Operation([](UvcDevice& d) { return ok(d.getDevVersion() == "1.0.0.1"); })
        << post("/query_device_info", "application/json", "") << json_answer;
    QTest::newRow("reqDevChangeIpAddr") << Operation([](UvcDevice& d) {
        return d.reqDevChangeIpAddr("192.168.90.10");
    }) << post("/change_ip", "application/json", R"({"device_ip":"192.168.90.10","server_mode":3})")
                                        << json_answer;
    // The server_port in this body is the host_port that the test sets to 10086 before running the
    // operation.
    QTest::newRow("reqDevUpgrade")
        << Operation([](UvcDevice& d) { return d.reqDevUpgrade(); })
        << post("/start_upgrade", "application/json",
                R"({"server_ip":"127.0.0.20","server_mode":3,"server_port":10086})")
        << json_answer;
    QTest::newRow("reqDevReboot") << Operation([](UvcDevice& d) { return ok(d.reqDevReboot()); })
                                  << post("/run_shell_script", "text/plain", "reboot")
                                  << httpAnswer(R"({"errorcode":"200"})");
    // The body is deliberately no archive and 0 is still expected: the call stores what it
    // receives without checking that it is gzip data.
    QTest::newRow("getDevLogFile")
        << Operation([](UvcDevice& d) { return d.getDevLogFile(); })
        << QByteArray("GET /download_log HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n\r\n")
        << httpAnswer("not really gzip", "file-name: wire.tar.gz\r\n");
}

void TestUvcNetwork::requestsOnTheWire()
{
    QFETCH(Operation, op);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    RawPeer peer(answer);
    NetRig rig;
    // The device already exists here, so the calls must read the port from GlobalParams when they
    // run. Setting it before the operation sends the request to the raw peer rather than to the
    // rig's own api.
    GlobalParams::get().device_port = peer.port();
    GlobalParams::get().host_port = 10086;
    // The peer answers from this same thread, so the operation can return 0 only if it lets events
    // through while it waits.
    QCOMPARE(op(*rig.device), 0);
    QCOMPARE(peer.received, QByteArray(request).replace("%PORT%", QByteArray::number(peer.port())));
}

void TestUvcNetwork::deviceInformation_data()
{
    QTest::addColumn<NetEdit>("edit");
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("uuid");

    // 48 hex digits, which fromHex() turns into the 24 bytes expected from getDevUuid().
    const QString seqid = QStringLiteral("0102030405060708090A0B0C0D0E0F101112131415161718");
    QTest::newRow("the camera's answer")
        << NetEdit([](SimCameraNetConfig&) {})
        << QJsonObject{{"product", "Pravix_kivu_2P"}, {"branch", "OA_E"},
                       {"platform", "Hi3516DV300"},   {"status", "release"},
                       {"version", "0.1.2.3"},        {"seqid", seqid},
                       {"devsn", "KV2P2312000042"}}
        << QStringLiteral("0.1.2.3") << QByteArray::fromHex(seqid.toLatin1());
    // The seqid has 18 characters, so dropping the first four, "00AB", leaves "CDEF0123456789" as
    // devsn. Fields missing from the answer are still present in the result, as empty texts.
    QTest::newRow("without devsn: the last 14 characters of seqid")
        << NetEdit([](SimCameraNetConfig& c) {
               c.raw_answers["/query_device_info"]
                   = R"({"version":"2.0.0.1","seqid":"00ABCDEF0123456789"})";
           })
        << QJsonObject{{"product", ""},
                       {"branch", ""},
                       {"platform", ""},
                       {"status", ""},
                       {"version", "2.0.0.1"},
                       {"seqid", "00ABCDEF0123456789"},
                       {"devsn", "CDEF0123456789"}}
        << QStringLiteral("2.0.0.1") << QByteArray::fromHex("00ABCDEF0123456789");
    // Values are not converted: the number 1.5 gives an empty version, not "1.5". With seqid
    // unreadable too, the fallback for devsn has nothing to cut from and stays empty.
    QTest::newRow("wrong types read as empty texts") << NetEdit([](SimCameraNetConfig& c) {
        c.raw_answers["/query_device_info"]
            = R"({"product":2,"version":1.5,"seqid":["01"],"devsn":42})";
    }) << QJsonObject{{"product", ""}, {"branch", ""}, {"platform", ""}, {"status", ""},
                      {"version", ""}, {"seqid", ""},  {"devsn", ""}}
                                                     << QString() << QByteArray();
}

// The three identity reads over HTTP, each a POST of its own, from one camera answer.
void TestUvcNetwork::deviceInformation()
{
    QFETCH(NetEdit, edit);
    QFETCH(QJsonObject, info);
    QFETCH(QString, version);
    QFETCH(QByteArray, uuid);

    SimCameraNetConfig config;
    // The edit has to come before the rig, which takes the configuration in its constructor.
    edit(config);
    NetRig rig(config);
    QVERIFY(rig.listening);
    QCOMPARE(rig.device->getDevInfo(), info);
    QCOMPARE(rig.device->getDevVersion(), version);
    QCOMPARE(rig.device->getDevUuid(), uuid);
    // Three reads must make three requests, which shows that no read is served from an earlier
    // answer.
    QCOMPARE(requestsTo(rig, "/query_device_info").size(), 3);
}

// The names a camera reports end up in the path of its package on this machine: any that
// could leave the firmware directory, or name a file other than it seems to, has the whole
// answer refused with one warning.
void TestUvcNetwork::deviceNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("a product name") << "product"
                                    << "Pravix_kivu_2P" << true;
    QTest::newRow("dots inside a name") << "platform"
                                        << "Hi3516.DV300" << true;
    QTest::newRow("product ..") << "product"
                                << ".." << false;
    QTest::newRow("product ./../../../tmp/x") << "product"
                                              << "./../../../tmp/x" << false;
    QTest::newRow("branch ./../x") << "branch"
                                   << "./../x" << false;
    QTest::newRow("platform a/b") << "platform"
                                  << "a/b" << false;
    QTest::newRow("platform a\\b") << "platform"
                                   << "a\\b" << false;
    QTest::newRow("branch with NUL") << "branch" << QString::fromLatin1("OA\0_E", 5) << false;
}

void TestUvcNetwork::deviceNames()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    QJsonObject answer = SimCameraHttpApi::identityOf(SimCameraConfig());
    answer[key] = name;
    SimCameraNetConfig config;
    config.raw_answers["/query_device_info"] = QJsonDocument(answer).toJson();
    NetRig rig(config);
    LogCapture capture;
    const QJsonObject info = rig.device->getDevInfo();
    if (accepted) {
        QCOMPARE(info.value(key).toString(), name);
        QVERIFY2(!capture.contains(QtWarningMsg, QString()), qPrintable(capture.dump()));
    } else {
        QCOMPARE(info, QJsonObject());
        QCOMPARE(capture.count(QtWarningMsg, "Device info refused, unsafe"), 1);
    }
}

// Answers that are not a non-empty JSON object, and a camera that stays silent: the calls
// give an empty result with one log line naming the cause.
void TestUvcNetwork::invalidAnswers_data()
{
    QTest::addColumn<NetEdit>("edit");
    // The message type travels as an int and is cast back to QtMsgType in the test.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("log");

    // The body is captured by value because the returned edit runs long after this lambda's
    // argument is gone.
    auto raw = [](const QByteArray& body) {
        return NetEdit(
            [body](SimCameraNetConfig& c) { c.raw_answers["/query_device_info"] = body; });
    };
    const QString invalid = QStringLiteral("The response is an invalid json");
    QTest::newRow("not JSON") << raw("version=1") << int(QtCriticalMsg) << invalid;
    QTest::newRow("an array") << raw(R"(["version"])") << int(QtCriticalMsg) << invalid;
    QTest::newRow("an empty object") << raw("{}") << int(QtCriticalMsg) << invalid;
    // This is valid JSON with a version in it, 1130 bytes in total: 28 before the padding, 1100 of
    // padding and 2 after it. Only its size can make the call reject it.
    QTest::newRow("an object past 1024 bytes")
        << raw("{\"version\":\"1.0.0.0\",\"pad\":\"" + QByteArray(1100, 'x') + "\"}")
        << int(QtCriticalMsg) << invalid;
    QTest::newRow("silence") << NetEdit([](SimCameraNetConfig& c) {
        c.silent_paths.insert("/query_device_info");
    }) << int(QtWarningMsg) << QStringLiteral("Connecting timeout: getDevVersion failed");
}

void TestUvcNetwork::invalidAnswers()
{
    QFETCH(NetEdit, edit);
    QFETCH(int, type);
    QFETCH(QString, log);

    SimCameraNetConfig config;
    edit(config);
    NetRig rig(config);
    // Capturing starts after the rig is built, so messages from its setup cannot disturb the exact
    // count below.
    LogCapture capture;
    QVERIFY(rig.device->getDevVersion().isEmpty());
    QCOMPARE(capture.count(QtMsgType(type), log), 1);
}

void TestUvcNetwork::acceptedRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Operation>("op");
    // The name the device puts in its timeout message, which differs from the path of the request.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("change_ip") << QStringLiteral("/change_ip") << Operation([](UvcDevice& d) {
        return d.reqDevChangeIpAddr("192.168.91.10");
    }) << QStringLiteral("reqDevChangeIpAddr")
                               << QByteArray(R"({"device_ip":"192.168.91.10","server_mode":3})");
    QTest::newRow("start_upgrade")
        << QStringLiteral("/start_upgrade")
        << Operation([](UvcDevice& d) { return d.reqDevUpgrade(); })
        << QStringLiteral("reqDevUpgrade")
        << QByteArray(R"({"server_ip":"127.0.0.20","server_mode":3,"server_port":10086})");
}

// Any non-empty JSON object is an acceptance; anything else, silence or a camera that is not
// there gives -1 with its log line.
void TestUvcNetwork::acceptedRequests()
{
    QFETCH(QString, path);
    QFETCH(Operation, op);
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    GlobalParams::get().host_port = 10086;

    {
        // Each case has a block of its own, so its rig and log capture are gone before the next
        // case builds new ones.
        NetRig rig;
        QCOMPARE(op(*rig.device), 0);
        const QList<SimHttpRecord> records = requestsTo(rig, path);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().body, body);
    }
    {
        SimCameraNetConfig config;
        // An empty array parses as JSON but is no object, so it is refused with the same message
        // as malformed text.
        config.raw_answers[path] = "[]";
        NetRig rig(config);
        LogCapture capture;
        QCOMPARE(op(*rig.device), -1);
        QCOMPARE(capture.count(QtCriticalMsg, "The response is an invalid json"), 1);
    }
    {
        SimCameraNetConfig config;
        config.silent_paths.insert(path);
        NetRig rig(config);
        LogCapture capture;
        QCOMPARE(op(*rig.device), -1);
        QCOMPARE(capture.count(QtWarningMsg, "Connecting timeout: " + name + " failed"), 1);
    }
    {
        NetRig rig;
        rig.device->dev_ip_ = QStringLiteral("127.0.0.1");
        // Port 1 on the loopback address is expected to have no listener. A connection that cannot
        // be made is reported with the same timeout message as a silent camera.
        GlobalParams::get().device_port = 1;
        LogCapture capture;
        QCOMPARE(op(*rig.device), -1);
        QCOMPARE(capture.count(QtWarningMsg, "Connecting timeout: " + name + " failed"), 1);
    }
    {
        NetRig rig;
        // The missing initialisation must be noticed before anything is sent, hence the check that
        // no request was recorded.
        rig.device->inited_ = false;
        LogCapture capture;
        QCOMPARE(op(*rig.device), -1);
        QCOMPARE(capture.count(QtWarningMsg, "Device has not been inited"), 1);
        QVERIFY(rig.api.requests().isEmpty());
    }
}

// "errorcode" is read as text: only the string "200" is a success. The request counts as
// sent whatever the answer.
void TestUvcNetwork::reboot_data()
{
    QTest::addColumn<NetEdit>("edit");
    // The critical message expected in the log; an empty text marks the row in which the reboot
    // succeeds.
    QTest::addColumn<QString>("critical");

    QTest::newRow("\"200\"") << NetEdit([](SimCameraNetConfig&) {}) << QString();
    QTest::newRow("200 as a number")
        << NetEdit([](SimCameraNetConfig& c) { c.reboot_errorcode = 200; })
        << QStringLiteral("Execute shell cmd failed");
    QTest::newRow("\"500\"") << NetEdit([](SimCameraNetConfig& c) { c.reboot_errorcode = "500"; })
                             << QStringLiteral("Execute shell cmd failed");
    QTest::newRow("not JSON") << NetEdit([](SimCameraNetConfig& c) {
        c.raw_answers["/run_shell_script"] = "OK";
    }) << QStringLiteral("The response is an invalid json");
}

void TestUvcNetwork::reboot()
{
    QFETCH(NetEdit, edit);
    QFETCH(QString, critical);

    SimCameraNetConfig config;
    edit(config);
    NetRig rig(config);
    bool rebooted = false;
    // Connected before the call, since the camera can signal the reboot while the call is still
    // waiting for its answer.
    QObject::connect(&rig.api, &kalo::pc::SimCameraHttpApi::rebootRequested,
                     [&rebooted] { rebooted = true; });
    LogCapture capture;
    // True is expected in every row, refused reboots included; the log is what tells them apart.
    QVERIFY(rig.device->reqDevReboot());
    const QList<SimHttpRecord> records = requestsTo(rig, "/run_shell_script");
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().body, QByteArray("reboot"));
    QCOMPARE(records.first().headers.value("content-type"), QByteArray("text/plain"));
    if (critical.isEmpty()) {
        QVERIFY2(!capture.contains(QtCriticalMsg, QString()), qPrintable(capture.dump()));
        QVERIFY(rebooted);
    } else {
        QCOMPARE(capture.count(QtCriticalMsg, critical), 1);
    }
}

void TestUvcNetwork::rebootOnlyInNetMode()
{
    {
        // The SimRig device is initialised but not in net mode, so the call returns false with a
        // warning instead of sending a request.
        SimRig rig;
        QVERIFY(rig.openInited());
        LogCapture capture;
        QVERIFY(!rig.device->reqDevReboot());
        QCOMPARE(capture.count(QtWarningMsg, "This function is only supported in net mode"), 1);
    }
    SimCameraNetConfig config;
    config.silent_paths.insert("/run_shell_script");
    NetRig rig(config);
    LogCapture capture;
    // Even a camera that never answers gives true here, because the result says that the request
    // was sent, not that the camera obeyed.
    QVERIFY(rig.device->reqDevReboot());
    QCOMPARE(capture.count(QtWarningMsg, "Connecting timeout: reqDevReboot failed"), 1);
}

// The archive lands in the log directory under the date-and-time prefix, with the camera's
// name for it cut to its last path component, or the unique id when it gives none.
void TestUvcNetwork::logArchiveName_data()
{
    QTest::addColumn<NetEdit>("edit");
    QTest::addColumn<QString>("stored");

    auto named = [](const QByteArray& name) {
        return NetEdit([name](SimCameraNetConfig& c) { c.log_file_name = name; });
    };
    const QString by_uuid
        = QStringLiteral("0102030405060708090A0B0C0D0E0F101112131415161718.tar.gz");
    QTest::newRow("as named") << named("camera_log.tar.gz") << QStringLiteral("camera_log.tar.gz");
    QTest::newRow("../../x.tar.gz") << named("../../x.tar.gz") << QStringLiteral("x.tar.gz");
    QTest::newRow("an absolute path")
        << named("/etc/cron.d/x.tar.gz") << QStringLiteral("x.tar.gz");
    QTest::newRow("ending in ..") << named("logs/..") << QStringLiteral("..");
    QTest::newRow("percent-encoded stays as it is")
        << named("%2e%2e%2fy.tar.gz") << QStringLiteral("%2e%2e%2fy.tar.gz");
    QTest::newRow("a directory only") << named("logs/") << by_uuid;
    // The date-and-time prefix takes 16 of the 255 bytes a file name may have.
    QTest::newRow("239 bytes, the longest kept")
        << named(QByteArray(232, 'n') + ".tar.gz") << QString(232, 'n') + ".tar.gz";
    QTest::newRow("240 bytes") << named(QByteArray(233, 'n') + ".tar.gz") << by_uuid;
    QTest::newRow("120 characters of two bytes each")
        << named(QString(120, QChar(0xe9)).toUtf8() + ".tar.gz") << by_uuid;
    QTest::newRow("no file-name header")
        << NetEdit([](SimCameraNetConfig& c) { c.send_file_name = false; }) << by_uuid;
    QTest::newRow("a large archive, in many pieces")
        << NetEdit([](SimCameraNetConfig& c) { c.log_trace_bytes = 8 * 1024 * 1024; })
        << QStringLiteral("camera_log.tar.gz");
}

void TestUvcNetwork::logArchiveName()
{
    QFETCH(NetEdit, edit);
    QFETCH(QString, stored);

    SimCameraNetConfig config;
    edit(config);
    NetRig rig(config);
    const QDir log_dir(NetRig::logDir());
    const QStringList outside_before = QDir(log_dir.filePath("..")).entryList(QDir::Files)
                                       + QDir(log_dir.filePath("../..")).entryList(QDir::Files);
    LogCapture capture;
    QCOMPARE(rig.device->getDevLogFile(), 0);

    const QStringList files = newLogFiles();
    QCOMPARE(files.size(), 1);
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        "[0-9]{8}_[0-9]{6}_" + QRegularExpression::escape(stored)));
    QVERIFY2(form.match(files.first()).hasMatch(), qPrintable(files.first()));
    const QStringList outside_after = QDir(log_dir.filePath("..")).entryList(QDir::Files)
                                      + QDir(log_dir.filePath("../..")).entryList(QDir::Files);
    QCOMPARE(outside_after, outside_before);

    const QString path = log_dir.filePath(files.first());
    QCOMPARE(tarMembers(path), QStringList({"log/camera.log", "log/trace.bin"}));
    QVERIFY(capture.contains(QtDebugMsg, "file path = " + path));
    QVERIFY(capture.contains(QtDebugMsg,
                             "File size received = " + QString::number(QFileInfo(path).size())));
}

// Whatever keeps an archive from arriving whole, no file stays behind.
void TestUvcNetwork::logArchiveRefused_data()
{
    QTest::addColumn<NetEdit>("edit");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("log");

    // An error status gives -1 although the size is still logged as a debug message, so that line
    // alone does not mean success.
    QTest::newRow("an error status")
        << NetEdit([](SimCameraNetConfig& c) { c.log_status = 404; }) << qint64(1 << 20)
        << int(QtDebugMsg) << QStringLiteral("File size received =");
    QTest::newRow("declared larger than the limit")
        << NetEdit([](SimCameraNetConfig& c) { c.log_trace_bytes = 256 * 1024; })
        << qint64(64 * 1024) << int(QtCriticalMsg) << QStringLiteral("Log archive larger than");
    // A chunked answer declares no total size, so the 64 KiB limit can only be noticed while the
    // 256 KiB are arriving. The row before can be refused on its declared length.
    QTest::newRow("chunked, growing past the limit") << NetEdit([](SimCameraNetConfig& c) {
        c.log_trace_bytes = 256 * 1024;
        c.log_chunked = true;
    }) << qint64(64 * 1024) << int(QtCriticalMsg) << QStringLiteral("Log archive larger than");
    QTest::newRow("silence") << NetEdit([](SimCameraNetConfig& c) {
        c.silent_paths.insert("/download_log");
    }) << qint64(1 << 20) << int(QtWarningMsg)
                             << QStringLiteral("Connecting timeout: getDevLogFile failed");
}

void TestUvcNetwork::logArchiveRefused()
{
    QFETCH(NetEdit, edit);
    QFETCH(qint64, limit);
    QFETCH(int, type);
    QFETCH(QString, log);

    SimCameraNetConfig config;
    edit(config);
    NetRig rig(config);
    // The options are read, changed in one field and written back, so the others keep the values
    // the rig gave them.
    UvcDevice::NetOptions options = rig.device->netOptions();
    options.max_log_bytes = limit;
    rig.device->setNetOptions(options);
    LogCapture capture;
    QCOMPARE(rig.device->getDevLogFile(), -1);
    QVERIFY2(capture.contains(QtMsgType(type), log), qPrintable(capture.dump()));
    QCOMPARE(newLogFiles(), QStringList());
}

void TestUvcNetwork::objectDestroyedDuringCall_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Operation>("op");

    QTest::newRow("getDevLogFile") << QStringLiteral("/download_log")
                                   << Operation([](UvcDevice& d) { return d.getDevLogFile(); });
    QTest::newRow("getDevInfo") << QStringLiteral("/query_device_info")
                                << Operation(
                                       [](UvcDevice& d) { return ok(!d.getDevInfo().isEmpty()); });
    QTest::newRow("reqDevChangeIpAddr")
        << QStringLiteral("/change_ip")
        << Operation([](UvcDevice& d) { return d.reqDevChangeIpAddr("192.168.91.10"); });
}

// A camera that leaves the bus while a call to it waits has its object destroyed by the
// registry inside that wait; the call must come back without touching the object again.
void TestUvcNetwork::objectDestroyedDuringCall()
{
    QFETCH(QString, path);
    QFETCH(Operation, op);

    SimCameraNetConfig config;
    config.silent_paths.insert(path);
    NetRig rig(config);
    // Taken before the call because the timer empties rig.device while the operation runs. The
    // pointer dangles from then on and must not be used after the operation returns.
    UvcDevice* device = rig.device.get();
    // The timer can fire only from the event processing inside the call's own wait, so 200 ms must
    // be shorter than the time the device waits for an answer.
    QTimer::singleShot(200, [&rig] { rig.device.reset(); });
    QCOMPARE(op(*device), -1);
    // Confirms that the object was really destroyed during the call; a call that returned -1
    // before the timer fired would fail here.
    QVERIFY(!rig.device);
}

// initDev runs on the registry's worker; stopping that worker while it waits for the
// camera's link ends it within the registry's bound, with minutes of waiting still ahead.
void TestUvcNetwork::initDevEndsWhenItsWorkerIsStopped()
{
    NetRig rig;
    UvcDevice::NetOptions options = rig.device->netOptions();
    options.address_wait_ms = 60000;
    rig.device->setNetOptions(options);
    LogCapture capture;
    std::atomic<bool> inited{true};
    UvcDevice* device = rig.device.get();
    std::unique_ptr<QThread> worker(
        QThread::create([device, &inited] { inited = device->initDev(); }));
    worker->start();
    QTest::qWait(100);
    StoppableWait::requestStop(worker.get());
    QVERIFY(worker->wait(kalo::pc::CameraInitJob::kStopWaitMs));
    QVERIFY(!inited);
    QVERIFY(!rig.device->inited_);
    QVERIFY2(!capture.contains(QtCriticalMsg, "There is no new device inserted"),
             qPrintable(capture.dump()));
}

void TestUvcNetwork::initDevInUvcMode_data()
{
    QTest::addColumn<ConfigEdit>("edit");
    // A negative value marks every pool address as taken before the device is initialised; 0
    // leaves the pool as it is.
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("warning");

    QTest::newRow("healthy") << ConfigEdit([](SimCameraConfig&) {}) << 0 << QString();
    QTest::newRow("no unique id") << ConfigEdit([](SimCameraConfig& c) {
        c.unique_id = QByteArray(10, 'u');
    }) << 0 << QStringLiteral("Failed to get device's uuid");
    QTest::newRow("the pool exhausted") << ConfigEdit([](SimCameraConfig&) {}) << -1
                                        << QStringLiteral("There is no ip for current device");
}

// A UVC camera gets its pool address and its name at initialisation already.
void TestUvcNetwork::initDevInUvcMode()
{
    QFETCH(ConfigEdit, edit);
    QFETCH(int, taken);
    QFETCH(QString, warning);

    GlobalParams& params = GlobalParams::get();
    const QList<kalo::pc::IpAddrItem> pool = params.addressPool().entries();
    if (taken < 0) {
        QList<kalo::pc::IpAddrItem> all_taken = pool;
        for (kalo::pc::IpAddrItem& item : all_taken) {
            item.used = true;
            item.uuid = "someone else";
        }
        params.addressPool().setEntries(all_taken);
    }
    SimCameraConfig config;
    edit(config);
    SimRig rig(config);
    QCOMPARE(rig.device->open(), 0);
    LogCapture capture;
    const bool inited = rig.device->initDev();
    const QList<kalo::pc::IpAddrItem> after = params.addressPool().entries();
    params.addressPool().setEntries(pool);

    QCOMPARE(inited, warning.isEmpty());
    QCOMPARE(rig.device->inited_, inited);
    if (!inited) {
        QCOMPARE(capture.count(QtWarningMsg, warning), 1);
        QVERIFY(rig.device->dev_name_.isEmpty());
        return;
    }
    QCOMPARE(rig.device->dev_name_, QStringLiteral("PRAVIX_Kivu_KV2P2312000042"));
    QCOMPARE(rig.device->dev_version_, QStringLiteral("0.1.2.3"));
    QCOMPARE(rig.device->dev_sn_, QStringLiteral("KV2P2312000042"));
    bool bound = false;
    for (const kalo::pc::IpAddrItem& item : after) {
        if (item.uuid == config.unique_id) {
            QCOMPARE(item.ip, rig.device->dev_ip_);
            QVERIFY(item.used);
            bound = true;
        }
    }
    QVERIFY(bound);
    QVERIFY(capture.contains(QtDebugMsg, "Device uuid is: 1112131415161718"));
    QVERIFY(capture.contains(QtDebugMsg, "Device name is: PRAVIX_Kivu_KV2P2312000042"));
}

// Outside a namespace made for it no camera link appears on this machine: network-mode
// initialisation looks five times and gives up.
void TestUvcNetwork::initDevWithoutNetworkLink()
{
    for (const QString& ip : kalo::pc::Util::getLocalIpList()) {
        // An address ending in .20 would pass for the camera link, and the search could then
        // succeed, so the test is skipped on such a machine.
        if (ip.endsWith(QLatin1String(".20"))) {
            QSKIP("this machine has an address ending in .20");
        }
    }
    NetRig rig;
    // The rig hands over a device that is ready to use; clearing the flag and the address makes
    // initDev() search for the link from the beginning.
    rig.device->inited_ = false;
    rig.device->dev_ip_.clear();
    UvcDevice::NetOptions options = rig.device->netOptions();
    // A short wait keeps the five attempts from slowing the test run.
    options.address_wait_ms = 20;
    rig.device->setNetOptions(options);
    LogCapture capture;
    QVERIFY(!rig.device->initDev());
    QVERIFY(!rig.device->inited_);
    QCOMPARE(capture.count(QtDebugMsg, "There is no new device inserted, will wait and try again"),
             5);
    // This text is also the beginning of the retry message above, so the two are told apart by
    // message type: five debug lines, then one critical line when the search gives up.
    QCOMPARE(capture.count(QtCriticalMsg, "There is no new device inserted"), 1);
    // The search for the link comes before any HTTP traffic, so a failed search must leave the
    // camera without a single request.
    QVERIFY(rig.api.requests().isEmpty());
}

// Runs the tests with a core application, which supplies the event handling that sockets and
// timers need without requiring a display. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestUvcNetwork)
#include "tst_uvcnetwork.moc"
