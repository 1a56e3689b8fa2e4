/*
 * Runs the firmware HTTP service end to end. Before each test init() makes a temporary tree and
 * starts an HttpServer on a free port in a worker thread; the test puts packages into the firmware
 * directory, sends requests from external processes and compares the answers with files and
 * digests worked out on its own side. Progress reports leave the service as a signal of the shared
 * parameters object and reach progress_ through a queued connection, so they show up only when the
 * test's event loop runs. cleanup() ends the thread before the parameters and the tree it uses are
 * destroyed.
 */
#include "FwToolFixture.h"

#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using kalo::pc::GlobalParams;
using kalo::pc::HttpServer;
using kalo::pc::HttpServiceConfig;

namespace {

// The service sends this text with HTTP status 200, so a missing package is told from a sent one
// by the body and not by the status.
const QString kNoFirmware = "There is no corresponding firmware in local: ";
// Has to agree with the default product, branch and platform of FwToolFixture::Recipe, since the
// requested file name is made of these parts.
const QString kIdentity = "product=Pravix_kivu_2P&branch=OA_E&platform=Hi3516DV300";

// The parameters on a configuration file in the test's tree, seeing no local addresses.
class Params : public GlobalParams
{
public:
    explicit Params(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

// One emission of devUpgradeProgress. The type is kept as a plain int so that kinds such as 9 or
// -3 can be compared exactly as they were sent.
struct Progress
{
    int type;
    QString uuid;
    QString msg;
};

// The defaults describe a request that got no answer: status 0 and length -1, which no real answer
// has.
struct Answer
{
    int status = 0;
    QJsonObject headers;
    qint64 length = -1;
    QString md5;
    QByteArray body;

    // A body that is not a JSON object gives an empty object, so comparisons with an expected
    // answer fail in the ordinary way.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // QJsonObject keys are case-sensitive; the tests ask for header names in lower case, as the
    // script reports them.
    QString header(const char* name) const { return headers.value(name).toString(); }
};

// Python's http.client as the camera; the path goes out exactly as written.
Answer ask(quint16 port, const QString& method, const QString& path,
           const QString& body = QString(), const QString& source = QString())
{
    // SERVICE_TEST_DIR is a string literal set by the build and joined to the script's name at
    // compile time.
    QStringList args{QStringLiteral(SERVICE_TEST_DIR "/service_client.py")};
    if (!source.isEmpty())
        args << "--source" << source;
    args << QString::number(port) << method << path;
    // A null string means that no body is given, while an empty but non-null one would be passed
    // on as an empty argument.
    if (!body.isNull())
        args << body;
    QProcess p;
    p.start("python3", args);
    Answer answer;
    // A script that hangs or fails leaves the status at 0, so a caller expecting 200 fails, with
    // the script's own complaint in the log.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "service_client.py failed:" << p.readAllStandardError();
        return answer;
    }
    const QJsonObject out = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    answer.status = out.value("status").toInt();
    answer.headers = out.value("headers").toObject();
    // The default of -1 keeps a missing length apart from a body of zero bytes.
    answer.length = out.value("length").toInt(-1);
    answer.md5 = out.value("md5").toString();
    // Latin-1 gives one byte for each character, so the raw bytes of the answer are restored here
    // and callers can decode them as UTF-8 themselves.
    answer.body = out.value("body").toString().toLatin1();
    return answer;
}

// curl as the camera, for whole packages: the body lands in `out`.
bool curlGet(quint16 port, const QString& path, const QString& out, QByteArray* headers = nullptr)
{
    QProcess p;
    // The option -D - writes the headers to standard output while -o puts the body in the file,
    // which keeps the two apart. With --path-as-is curl does not collapse dot segments before
    // sending.
    p.start("curl", {"-s", "--path-as-is", "-D", "-", "-o", out,
                     QString("http://127.0.0.1:%1%2").arg(port).arg(path)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    // The whole header block is lowered, values included, so callers must search for lower-case
    // text such as "http/1.1 200".
    if (headers)
        *headers = p.readAllStandardOutput().toLower();
    return true;
}

QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Hidden entries are listed too, so that a temporary file with a leading dot cannot go unnoticed.
// Sorting fixes the order for comparisons: a name starting with "Pravix" comes before one starting
// with "Ugsys_".
QStringList allEntries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString downloadPath(int cmd, const QString& status, const QString& version)
{
    return QString("/download?cmd=%1&%2&status=%3&version=%4")
        .arg(cmd)
        .arg(kIdentity, status, version);
}

QString queryPath(int cmd, const QString& status)
{
    return QString("/query?cmd=%1&%2&status=%3&seqid=1&version=0.0.0.1")
        .arg(cmd)
        .arg(kIdentity, status);
}

} // namespace

// The PC-side service as cameras meet it: run in its own thread the way the settings pane
// runs it, asked by Python's http.client and curl over loopback.
class TestHttpService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void routes_data();
    void routes();
    void commonFollowsFallbackSetting();
    void progressReports_data();
    void progressReports();
    void progressComesFromTheServiceThread();

    void downloadSendsThePackage();
    void downloadDerivesOnceThenSendsTheStoredFile();
    void downloadOfAnInvalidPackage();
    void downloadWhenDerivationFails();
    void downloadNamesNoPathOutside_data();
    void downloadNamesNoPathOutside();
    void linksLeadingOutAreNotFollowed();

    void query_data();
    void query();
    void queryDerivesThePerDevicePackage();
    void queryOfAnInvalidPackage();
    void queryDigestFollowsTheFile_data();
    void queryDigestFollowsTheFile();

    void stopServerRefusesNewConnections();
    void busyPortIsReported();
    void refusesPeersOffTheCameraLink();

private:
    // Ends in a slash, so file names are appended directly. The service is given this same text
    // and quotes it in its answers, which are compared character by character.
    QString fw() const { return tmp_->path() + "/firmware/"; }
    QString build(const FwToolFixture::Recipe& recipe);
    void startService(const QHostAddress& address);
    void stopService();

    // init() fills these members anew for each test row and cleanup() empties them, so a _data
    // function, which runs outside that pair, cannot use them.
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<Params> params_;
    std::unique_ptr<QThread> thread_;
    // Not owned through this pointer: the server is deleted in its own thread when that thread
    // finishes, and stopService() then clears the pointer.
    HttpServer* server_ = nullptr;
    // Keeps the last bound port after the service has stopped, which
    // stopServerRefusesNewConnections() relies on.
    quint16 port_ = 0;
    QList<Progress> progress_;
    // Written in whichever thread emits the progress signal and read in the test's thread, hence
    // atomic.
    std::atomic<QThread*> emitter_{nullptr};
};

// Builds a package in the firmware directory and returns its path, or an empty string after
// logging the tool's complaint. The path is put together again from fw() and the file name,
// because tests compare it as text with paths the service builds from fw().
QString TestHttpService::build(const FwToolFixture::Recipe& recipe)
{
    QString error;
    const QString path = FwToolFixture::build(fw(), recipe, &error);
    if (path.isEmpty()) {
        qWarning() << "pravix-fwtool build failed:" << error;
        return path;
    }
    return fw() + QFileInfo(path).fileName();
}

void TestHttpService::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(fw()));
    params_ = std::make_unique<Params>(tmp_->path() + "/config/pravix_macos.ini");
    progress_.clear();
    // The queued connection runs this in the test's thread, so progress_ needs no lock, but an
    // entry appears only once events are processed.
    connect(
        params_.get(), &GlobalParams::devUpgradeProgress, this,
        [this](GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg) {
            progress_.append({type, uuid, msg});
        },
        Qt::QueuedConnection);
    // Must be direct: an automatic connection would be queued to the test's thread for a signal
    // from the service's thread, and would then record the wrong thread.
    connect(
        params_.get(), &GlobalParams::devUpgradeProgress, this,
        [this] { emitter_.store(QThread::currentThread()); }, Qt::DirectConnection);
    startService(QHostAddress::LocalHost);
}

void TestHttpService::startService(const QHostAddress& address)
{
    HttpServiceConfig config;
    config.params = params_.get();
    config.firmware_dir = fw();
    config.address = address;
    // Port 0 lets the system choose a free port, so test runs do not collide; the chosen number is
    // read back below.
    config.port = 0;
    server_ = new HttpServer(config);
    thread_ = std::make_unique<QThread>();
    // Moved before the thread starts and created without a parent, as moveToThread() requires. The
    // started signal then runs initServer() in the new thread, and the finished signal has the
    // server deleted there.
    server_->moveToThread(thread_.get());
    connect(thread_.get(), &QThread::started, server_, &HttpServer::initServer);
    connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
    thread_->start();
    // Listening begins in the other thread at some later moment. A port other than 0 is the sign
    // that requests can be sent.
    QTRY_VERIFY_WITH_TIMEOUT(server_->serverPort() != 0, 5000);
    port_ = server_->serverPort();
}

// quit() only asks the event loop to end. The wait is needed because a QThread must not be
// destroyed while it runs, and because the server is gone only after the thread has finished.
void TestHttpService::stopService()
{
    thread_->quit();
    QVERIFY(thread_->wait(10000));
    thread_.reset();
    server_ = nullptr;
}

void TestHttpService::cleanup()
{
    // The service holds a plain pointer to the parameters and serves files from the temporary
    // tree, so it has to end before either is released.
    stopService();
    disconnect(params_.get(), nullptr, this, nullptr);
    params_.reset();
    tmp_.reset();
}

void TestHttpService::routes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    // An empty value means that the header is not checked, as in the 501 rows.
    QTest::addColumn<QString>("contentType");
    // A JSON answer as compact text, or a text answer prefixed with "text:" in which "{fw}"
    // stands for the firmware directory.
    QTest::addColumn<QString>("expected");

    const QString json = "application/json; charset=utf-8";
    // Left null and not set to "", so ask() passes no body argument at all.
    const QString no_body;
    const QString not_supported = "text:Method is not support at present";
    QTest::newRow("unknown path") << "GET"
                                  << "/status" << no_body << 501 << "" << not_supported;
    QTest::newRow("routes are case-sensitive")
        << "GET"
        << "/Query?cmd=1" << no_body << 501 << "" << not_supported;
    QTest::newRow("PUT") << "PUT"
                         << "/query?cmd=1"
                         << "{}" << 501 << "" << not_supported;
    QTest::newRow("DELETE") << "DELETE"
                            << "/download" << no_body << 501 << "" << not_supported;
    // The extra "s" still reaches the download handler. With an empty store the answer names the
    // debug file, although a release package was asked for.
    QTest::newRow("download route is a prefix")
        << "GET"
        << "/downloads?cmd=1&" + kIdentity + "&status=release&version=1.0.2.3" << no_body << 200
        << "application/octet-stream"
        << "text:" + kNoFirmware + "{fw}Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_debug.bin";
    QTest::newRow("query without firmware")
        << "GET" << queryPath(1, "debug") << no_body << 200 << json
        << R"({"errorcode":500,"reason":"Cannot find firmware in local, please download first"})";
    QTest::newRow("common cmd 1") << "GET"
                                  << "/common?cmd=1" << no_body << 200 << json
                                  << R"({"errorcode":200,"reason":"OK"})";
    // Pairs of the state sent and the upgrade flag expected while fallback_enable has its default:
    // 2 still gives 0, 3 gives 1, and an empty state is answered like 0.
    // commonFollowsFallbackSetting() covers the other setting.
    for (const auto& [state, upgrade] :
         {std::pair<QString, int>{"0", 0}, {"1", 0}, {"2", 0}, {"3", 1}, {"-1", 1}, {"", 0}}) {
        QTest::addRow("common cmd 2 state '%s'", qPrintable(state))
            << "GET"
            << "/common?cmd=2&state=" + state << no_body << 200 << json
            << QString(R"({"errorcode":200,"reason":"OK","upgrade":%1})").arg(upgrade);
    }
    QTest::newRow("common unknown cmd") << "GET"
                                        << "/common?cmd=7" << no_body << 404 << json << "{}";
    // POST requests are told apart by the "cmd" in the body and not by the path, so these rows use
    // different paths. Errors are reported inside the JSON while the HTTP status stays 200.
    QTest::newRow("post unknown cmd") << "POST"
                                      << "/"
                                      << R"({"cmd":"Reboot"})" << 200 << "application/json"
                                      << R"({"errorcode":401,"reason":"Unknown cmd"})";
    QTest::newRow("post not json") << "POST"
                                   << "/upgrade"
                                   << "cmd=UpgradeProgress" << 200 << "application/json"
                                   << R"({"errorcode":401,"reason":"Unknown cmd"})";
    // The command is known here but "msg" is missing, which gives 301 and not the 401 of an
    // unknown command.
    QTest::newRow("post to a GET route")
        << "POST"
        << "/download"
        << R"({"cmd":"UpgradeProgress","type":1,"uuid":"x"})" << 200 << "application/json"
        << R"({"errorcode":301,"reason":"Param error"})";
}

void TestHttpService::routes()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, contentType);
    QFETCH(QString, expected);

    const Answer answer = ask(port_, method, path, body);
    QCOMPARE(answer.status, status);
    if (!contentType.isEmpty())
        QCOMPARE(answer.header("content-type"), contentType);
    if (expected.startsWith("text:")) {
        // The directory is filled in here because the data function runs before init() has made
        // the temporary tree. mid(5) drops the "text:" prefix.
        QCOMPARE(QString::fromUtf8(answer.body), expected.mid(5).replace("{fw}", fw()));
        QCOMPARE(answer.header("content-length"), QString::number(answer.body.size()));
    } else {
        // Comparing parsed objects ignores key order and white space, so the layout needs a check
        // of its own.
        QCOMPARE(answer.json(), QJsonDocument::fromJson(expected.toUtf8()).object());
        // Indented, as the cameras' parsers have always been given it.
        QVERIFY(answer.body.contains('\n'));
    }
    // Reports are queued, so without this call the list would be empty even if a request had
    // wrongly caused one.
    QCoreApplication::processEvents();
    QVERIFY(progress_.isEmpty());
}

void TestHttpService::commonFollowsFallbackSetting()
{
    // Settings are read by the service's thread; as in the application, they are in place
    // before that thread starts.
    stopService();
    params_->fallback_enable = false;
    startService(QHostAddress::LocalHost);
    // With the fallback off, states 1 and 2 give 1, where routes() expects 0 for them; only state
    // 0 still gives 0.
    for (const auto& [state, upgrade] : {std::pair<int, int>{0, 0}, {1, 1}, {2, 1}, {3, 1}}) {
        // The default of -1 makes a missing "upgrade" fail instead of passing as 0.
        const Answer answer = ask(port_, "GET", QString("/common?cmd=2&state=%1").arg(state));
        QCOMPARE(answer.json().value("upgrade").toInt(-1), upgrade);
    }
}

void TestHttpService::progressReports_data()
{
    QTest::addColumn<QString>("body");
    // This is the code inside the JSON answer, not the HTTP status. For values other than 200 the
    // type and msg columns are not compared.
    QTest::addColumn<int>("errorcode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("msg");

    // The single arg() call fills both places in the body, so type 2 is sent with the message
    // "step 2".
    for (int type = 0; type <= 4; ++type) {
        QTest::addRow("type %d", type)
            << QString(R"({"cmd":"UpgradeProgress","type":%1,"uuid":"cam-7","msg":"step %1"})")
                   .arg(type)
            << 200 << type << QString("step %1").arg(type);
    }
    // Leaving out msg or uuid gives 301, whereas a cmd that cannot be recognised gives 401.
    QTest::newRow("no msg") << R"({"cmd":"UpgradeProgress","type":1,"uuid":"cam-7"})" << 301 << -1
                            << "";
    QTest::newRow("no uuid") << R"({"cmd":"UpgradeProgress","type":1,"msg":"m"})" << 301 << -1
                             << "";
    // Kinds of newer camera firmware are taken like the known ones and passed on as sent;
    // one that is no integer is passed on as -1, a kind nobody knows.
    QTest::newRow("type of newer firmware")
        << R"({"cmd":"UpgradeProgress","type":9,"uuid":"cam-7","msg":"m"})" << 200 << 9 << "m";
    QTest::newRow("negative type")
        << R"({"cmd":"UpgradeProgress","type":-3,"uuid":"cam-7","msg":"m"})" << 200 << -3 << "m";
    QTest::newRow("type not a number")
        << R"({"cmd":"UpgradeProgress","type":"1","uuid":"cam-7","msg":"m"})" << 200 << -1 << "m";
    QTest::newRow("cmd not a string")
        << R"({"cmd":1,"type":1,"uuid":"cam-7","msg":"m"})" << 401 << -1 << "";
    // Cut at 1024 bytes, the rest of the object never arrives.
    QTest::newRow("body past 1024 bytes")
        << QString(R"({"cmd":"UpgradeProgress","type":1,"uuid":"cam-7","msg":"%1"})")
               .arg(QString(1100, 'x'))
        << 401 << -1 << "";
}

void TestHttpService::progressReports()
{
    QFETCH(QString, body);
    QFETCH(int, errorcode);
    QFETCH(int, type);
    QFETCH(QString, msg);

    // curl posts like a camera's HTTP client, with a body of its own framing.
    QProcess curl;
    curl.start("curl", {"-s", "-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                        body, QString("http://127.0.0.1:%1/upgrade_progress").arg(port_)});
    QVERIFY(curl.waitForFinished(30000));
    const QJsonObject answer = QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    QCOMPARE(answer.value("errorcode").toInt(), errorcode);

    QCoreApplication::processEvents();
    // A rejected report must not reach the application at all, so an error code in the answer is
    // not enough.
    if (errorcode != 200) {
        QVERIFY(progress_.isEmpty());
        return;
    }
    // The report may still be on its way when curl has its answer, so the event loop is run until
    // it arrives.
    QTRY_COMPARE(progress_.size(), 1);
    QCOMPARE(progress_.front().type, type);
    QCOMPARE(progress_.front().uuid, QString("cam-7"));
    QCOMPARE(progress_.front().msg, msg);
}

void TestHttpService::progressComesFromTheServiceThread()
{
    // The answer is ignored, since the arrival of the report shows that the request was accepted.
    ask(port_, "POST", "/", R"({"cmd":"UpgradeProgress","type":3,"uuid":"u","msg":"ok"})");
    QTRY_COMPARE(progress_.size(), 1);
    // The direct connection made in init() stored the emitting thread, and it has to be the one
    // the server was moved to.
    QCOMPARE(emitter_.load(), thread_.get());
}

void TestHttpService::downloadSendsThePackage()
{
    FwToolFixture::Recipe recipe;
    recipe.status = "test";
    // Large enough to go out in many pieces.
    recipe.payload = 6 * 1024 * 1024 + 123;
    const QString path = build(recipe);
    QVERIFY(!path.isEmpty());
    const QByteArray package = FwToolFixture::readAll(path);

    const QString out = tmp_->path() + "/received.bin";
    QByteArray headers;
    QVERIFY(curlGet(port_, downloadPath(1, "test", "1.0.2.3"), out, &headers));
    QVERIFY(FwToolFixture::readAll(out) == package);
    QVERIFY(headers.startsWith("http/1.1 200"));
    QVERIFY(headers.contains("content-type: application/octet-stream\r\n"));
    QVERIFY(headers.contains("content-length: " + QByteArray::number(package.size()) + "\r\n"));

    // A camera on release gets nothing from a test package.
    const Answer refused = ask(port_, "GET", downloadPath(1, "release", "1.0.2.3"));
    // The answer quotes the test package that is in the store, not the release file name that was
    // asked for.
    QCOMPARE(QString::fromUtf8(refused.body), kNoFirmware + path);
}

void TestHttpService::downloadDerivesOnceThenSendsTheStoredFile()
{
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    const QString name = QFileInfo(path).fileName();
    // The reference comes from the tool itself and is made outside the firmware directory, so the
    // listing below holds only what the service wrote.
    const QByteArray expected = FwToolFixture::derived(path, tmp_->path());
    QVERIFY(!expected.isEmpty());

    // A camera on debug is served from the release package, so the status in the request need not
    // match the one in the file name.
    const Answer first = ask(port_, "GET", downloadPath(2, "debug", "1.0.2.3"));
    QCOMPARE(first.status, 200);
    QCOMPARE(first.length, qint64(expected.size()));
    QCOMPARE(first.md5, md5Hex(expected));
    QVERIFY(FwToolFixture::readAll(fw() + "Ugsys_" + name) == expected);
    // Nothing half-made is left beside it.
    QCOMPARE(allEntries(fw()), QStringList({name, "Ugsys_" + name}));

    // No derivation yields these bytes, so getting them back shows that the second request neither
    // derived nor verified the package again.
    const QByteArray stored = "an existing per-device package is sent as it is";
    QVERIFY(FwToolFixture::write(fw() + "Ugsys_" + name, stored));
    const Answer second = ask(port_, "GET", downloadPath(2, "release", "1.0.2.3"));
    QCOMPARE(second.body, stored);
}

void TestHttpService::downloadOfAnInvalidPackage()
{
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    QByteArray bytes = FwToolFixture::readAll(path);
    // XOR with a non-zero value changes the byte whatever it was, while the size stays the same,
    // so only a check of the contents can notice it.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    QVERIFY(FwToolFixture::write(path, bytes));

    const Answer answer = ask(port_, "GET", downloadPath(2, "release", "1.0.2.3"));
    QCOMPARE(answer.header("content-type"), QString("application/octet-stream"));
    QCOMPARE(QString::fromUtf8(answer.body), "Local firmware is invalid: " + path);
    // The package is still there and no per-device file, finished or partial, has appeared beside
    // it.
    QCOMPARE(allEntries(fw()), QStringList({QFileInfo(path).fileName()}));
}

void TestHttpService::downloadWhenDerivationFails()
{
    FwToolFixture::Recipe recipe;
    // Leaves a package with a device-2 module only. It is intact, so the request gets past
    // verification and fails in the derivation.
    recipe.camera = false;
    const QString path = build(recipe);
    QVERIFY(!path.isEmpty());
    const QString ug = fw() + "Ugsys_" + QFileInfo(path).fileName();

    const Answer answer = ask(port_, "GET", downloadPath(2, "release", "1.0.2.3"));
    // The error names the per-device file that could not be made, whereas an invalid package is
    // reported with the package's own path.
    QCOMPARE(QString::fromUtf8(answer.body), "Generate firmware failed: " + ug);
    QCOMPARE(allEntries(fw()), QStringList({QFileInfo(path).fileName()}));
}

void TestHttpService::downloadNamesNoPathOutside_data()
{
    // The raw query goes out as written, so the percent escapes reach the service undecoded.
    QTest::addColumn<QString>("query");
    // The name the answer quotes.
    QTest::addColumn<QString>("name");

    const QString ident = kIdentity;
    QTest::newRow("version climbs") << "cmd=1&" + ident + "&status=release&version=../../secret"
                                    << "Pravix_kivu_2P_OA_E_Hi3516DV300_../../secret_release.bin";
    // The expected name holds "../../secret", which shows that the escapes are decoded before the
    // name is put together and judged.
    QTest::newRow("encoded dots and slash")
        << "cmd=2&" + ident + "&status=release&version=%2e%2e%2f%2e%2e%2fsecret"
        << "Pravix_kivu_2P_OA_E_Hi3516DV300_../../secret_release.bin";
    QTest::newRow("encoded slash only") << "cmd=1&" + ident + "&status=release&version=1.0.2.3%2F"
                                        << "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3/_release.bin";
    QTest::newRow("absolute product")
        << "cmd=1&product=/etc/passwd&branch=OA_E&platform=Hi3516DV300&status=release&version=1"
        << "/etc/passwd_OA_E_Hi3516DV300_1_release.bin";
    QTest::newRow("backslash") << "cmd=1&" + ident + "&status=release&version=..%5C..%5Csecret"
                               << "Pravix_kivu_2P_OA_E_Hi3516DV300_..\\..\\secret_release.bin";
    // The status decodes to two dots, and followed by ".bin" it gives the three dots in the
    // expected name.
    QTest::newRow("status climbs") << "cmd=2&" + ident + "&version=1.0.2.3&status=%2E%2E"
                                   << "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_...bin";
    QTest::newRow("platform climbs")
        << "cmd=1&product=Pravix_kivu_2P&branch=OA_E&platform=..&status=release&version=1.0.2.3"
        << "Pravix_kivu_2P_OA_E_.._1.0.2.3_release.bin";
}

void TestHttpService::downloadNamesNoPathOutside()
{
    QFETCH(QString, query);
    QFETCH(QString, name);
    // A valid package just outside the firmware directory, where a climbing name would
    // find it.
    FwToolFixture::Recipe recipe;
    const QString outside = FwToolFixture::build(tmp_->path(), recipe);
    QVERIFY(!outside.isEmpty());
    QVERIFY(QFile::rename(outside, tmp_->path() + "/secret_release.bin"));
    const QStringList before = allEntries(tmp_->path());

    const Answer answer = ask(port_, "GET", "/download?" + query);
    QCOMPARE(answer.status, 200);
    // The quoted name stands without the firmware directory, unlike the answer for a well-formed
    // name that is simply not in the store.
    QCOMPARE(QString::fromUtf8(answer.body), kNoFirmware + name);
    // Equal listings before and after show that the request created nothing outside the store, and
    // the next check shows the same for the store itself.
    QCOMPARE(allEntries(tmp_->path()), before);
    QVERIFY(allEntries(fw()).isEmpty());
}

void TestHttpService::linksLeadingOutAreNotFollowed()
{
    // A valid package outside, linked into the store under a package name.
    FwToolFixture::Recipe recipe;
    recipe.version = "1.0.2.5";
    const QString outside = FwToolFixture::build(tmp_->path(), recipe);
    QVERIFY(!outside.isEmpty());
    const QString name = QFileInfo(outside).fileName();
    // The link has a well-formed package name and a valid target, so only the fact that it is a
    // link leading out can rule it out.
    QVERIFY(QFile::link(outside, fw() + name));

    Answer answer = ask(port_, "GET", downloadPath(1, "release", "1.0.2.5"));
    // Same answer as for an empty store, down to the debug name; the query that follows treats the
    // link as absent too.
    QCOMPARE(QString::fromUtf8(answer.body),
             kNoFirmware + fw() + "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.5_debug.bin");
    answer = ask(port_, "GET", queryPath(1, "release"));
    QCOMPARE(answer.json().value("errorcode").toInt(), 500);

    // A link at the per-device name is replaced by the derived file, never written through.
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    const QString victim = tmp_->path() + "/victim.bin";
    QVERIFY(FwToolFixture::write(victim, "must stay as it is"));
    const QString ug = fw() + "Ugsys_" + QFileInfo(path).fileName();
    // Opening this name for writing would follow the link and overwrite the victim file, whose
    // contents are compared afterwards.
    QVERIFY(QFile::link(victim, ug));

    answer = ask(port_, "GET", downloadPath(2, "release", "1.0.2.3"));
    const QByteArray expected = FwToolFixture::derived(path, tmp_->path());
    QCOMPARE(answer.md5, md5Hex(expected));
    QCOMPARE(FwToolFixture::readAll(victim), QByteArray("must stay as it is"));
    // The digest alone would also match a file written through the link, so the entry itself has
    // to be a regular file now.
    QVERIFY(!QFileInfo(ug).isSymLink());
}

void TestHttpService::query_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QString>("camera");
    // The version expected, or the expected error answer as compact JSON.
    QTest::addColumn<QString>("expected");

    QTest::newRow("release camera") << 1 << "release"
                                    << "1.0.10.0";
    // A test camera gets the newer test package in preference to the release ones, but not the
    // debug package 1.0.12.0.
    QTest::newRow("test camera") << 1 << "test"
                                 << "1.0.11.0";
    QTest::newRow("debug camera") << 1 << "debug"
                                  << "1.0.12.0";
    // Suitable packages are in the store in this row too, so the error comes from the command
    // alone. It stands in the JSON, while the HTTP status is still 200.
    QTest::newRow("unknown cmd") << 3 << "release"
                                 << R"({"errorcode":404,"reason":"Unknown cmd"})";
}

void TestHttpService::query()
{
    QFETCH(int, cmd);
    QFETCH(QString, camera);
    QFETCH(QString, expected);

    QMap<QString, QString> paths;
    int seed = 1;
    for (const auto& [version, status] : {std::pair<QString, QString>{"1.0.2.3", "release"},
                                          {"1.0.10.0", "release"},
                                          {"1.0.11.0", "test"},
                                          {"1.0.12.0", "debug"}}) {
        FwToolFixture::Recipe recipe;
        recipe.version = version;
        recipe.status = status;
        // A different seed gives each package different contents, so the digest in the answer
        // shows which of them was described.
        recipe.seed = seed++;
        paths[version] = build(recipe);
        QVERIFY(!paths[version].isEmpty());
    }

    const Answer answer = ask(port_, "GET", queryPath(cmd, camera));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("content-type"), QString("application/json; charset=utf-8"));
    // An opening brace marks an expected error object; otherwise the text is a version and serves
    // as the key to the package's path.
    if (expected.startsWith('{')) {
        QCOMPARE(answer.json(), QJsonDocument::fromJson(expected.toUtf8()).object());
        return;
    }
    const QByteArray package = FwToolFixture::readAll(paths[expected]);
    const QJsonObject want{
        {"errorcode", 200},
        {"reason", "OK"},
        {"product", "Pravix_kivu_2P"},
        {"branch", "OA_E"},
        {"platform", "Hi3516DV300"},
        {"url", ""},
        {"pkgsize", package.size()},
        {"md5", md5Hex(package)},
        {"version", expected},
        {"status", camera},
    };
    // The whole object is compared, so a missing or an additional key fails as well as a wrong
    // value.
    QCOMPARE(answer.json(), want);
}

void TestHttpService::queryDerivesThePerDevicePackage()
{
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    const QByteArray expected = FwToolFixture::derived(path, tmp_->path());

    // Asking with command 2 already makes the per-device file. Size and digest describe that file,
    // while the version is the one of the package it came from.
    const QJsonObject answer = ask(port_, "GET", queryPath(2, "release")).json();
    QCOMPARE(answer.value("errorcode").toInt(), 200);
    QCOMPARE(answer.value("pkgsize").toInt(), expected.size());
    QCOMPARE(answer.value("md5").toString(), md5Hex(expected));
    QCOMPARE(answer.value("status").toString(), QString("release"));
    QCOMPARE(answer.value("version").toString(), QString("1.0.2.3"));
    QVERIFY(FwToolFixture::readAll(fw() + "Ugsys_" + QFileInfo(path).fileName()) == expected);
}

void TestHttpService::queryOfAnInvalidPackage()
{
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    QByteArray bytes = FwToolFixture::readAll(path);
    // Losing the last byte is enough for the package to be rejected when it has to be derived
    // from.
    bytes.chop(1);
    QVERIFY(FwToolFixture::write(path, bytes));

    const QJsonObject answer = ask(port_, "GET", queryPath(2, "release")).json();
    QCOMPARE(answer, QJsonObject({{"errorcode", 500},
                                  {"reason", "Local firmware is invalid, please download again"}}));
    // The plain description needs no verification.
    QCOMPARE(ask(port_, "GET", queryPath(1, "release")).json().value("pkgsize").toInt(),
             bytes.size());
}

void TestHttpService::queryDigestFollowsTheFile_data()
{
    // Names what happens to the package between two queries. In all three rows its last byte
    // changes.
    QTest::addColumn<QString>("change");
    // Whether the answer names the new bytes; when it does not, the package was not read again.
    QTest::addColumn<bool>("read_again");
    QTest::newRow("same size and time") << "same" << false;
    QTest::newRow("touched") << "touched" << true;
    QTest::newRow("grown") << "grown" << true;
}

// The package is read once for its digest and again only when its size or time changes, so
// bytes replaced behind an unchanged size and time show that a query did not read it.
void TestHttpService::queryDigestFollowsTheFile()
{
    QFETCH(QString, change);
    QFETCH(bool, read_again);
    const QString path = build(FwToolFixture::Recipe());
    QVERIFY(!path.isEmpty());
    const QByteArray before = FwToolFixture::readAll(path);
    // This first query is part of the set-up: it makes the service read the package and remember
    // its digest.
    QCOMPARE(ask(port_, "GET", queryPath(1, "release")).json().value("md5").toString(),
             md5Hex(before));

    // Taken before the file is rewritten, because writing sets a new time that has to be put back
    // afterwards.
    const QDateTime modified = QFileInfo(path).lastModified();
    QByteArray after = before;
    // The last byte becomes a different one at the same size, so the digests before and after
    // differ.
    after[after.size() - 1] = static_cast<char>(after.at(after.size() - 1) ^ 0x5a);
    if (change == "grown")
        after.append('x');
    QVERIFY(FwToolFixture::write(path, after));
    QFile file(path);
    // setFileTime() needs an open file, and ReadWrite opens it without truncating what was just
    // written.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // In the "same" and "grown" rows the old time is restored, so "grown" differs in size only.
    // Two whole seconds in "touched" are a visible change even where file times are stored
    // coarsely.
    QVERIFY(file.setFileTime(change == "touched" ? modified.addSecs(2) : modified,
                             QFileDevice::FileModificationTime));
    file.close();

    const QJsonObject answer = ask(port_, "GET", queryPath(1, "release")).json();
    // In the "same" row the old digest is expected although the bytes have changed, which shows
    // that the remembered one was used.
    QCOMPARE(answer.value("md5").toString(), md5Hex(read_again ? after : before));
    QCOMPARE(answer.value("pkgsize").toInt(), after.size());
}

void TestHttpService::stopServerRefusesNewConnections()
{
    QCOMPARE(ask(port_, "GET", "/common?cmd=1").status, 200);
    // Runs in the service's thread and returns only when the server has stopped, so the port can
    // be checked at once. Called from that same thread, a blocking connection would deadlock.
    QMetaObject::invokeMethod(server_, &HttpServer::stopServer, Qt::BlockingQueuedConnection);
    QCOMPARE(server_->serverPort(), quint16(0));
    QProcess curl;
    // curl is used directly because its exit code tells a refused connection from a timeout, which
    // the five-second limit would cause.
    curl.start("curl", {"-s", "-m", "5", QString("http://127.0.0.1:%1/common?cmd=1").arg(port_)});
    QVERIFY(curl.waitForFinished(10000));
    // 7: could not connect.
    QCOMPARE(curl.exitCode(), 7);
}

void TestHttpService::busyPortIsReported()
{
    // Holds a port for the length of the test, so that the second server is bound to fail on it.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    HttpServiceConfig config;
    config.params = params_.get();
    config.firmware_dir = fw();
    config.address = QHostAddress::LocalHost;
    config.port = holder.serverPort();
    HttpServer server(config);
    // Has to be set before initServer() runs. The test fails if the message does not come, so this
    // also checks that the failure is logged.
    QTest::ignoreMessage(QtCriticalMsg, "Start http server failed");
    // Called directly in the test's thread, so the outcome is known on return; the server from
    // init() keeps running on its own port.
    server.initServer();
    QCOMPARE(server.serverPort(), quint16(0));
}

void TestHttpService::refusesPeersOffTheCameraLink()
{
    // Peers other than loopback exist only in a private network namespace: the test runs
    // itself again inside one, with the peers' addresses on its loopback interface.
    if (!qEnvironmentVariableIsSet("SERVICE_IN_NETNS")) {
        QProcess probe;
        // Tries out whether this user may create a user and network namespace at all; where that
        // is refused, or the ip tool is missing, the test is skipped.
        probe.start("unshare", {"-rn", "true"});
        if (QStandardPaths::findExecutable("ip").isEmpty() || !probe.waitForFinished(10000)
            || probe.exitCode() != 0)
            QSKIP("no private network namespace on this machine");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the child that it is already inside the namespace, otherwise it would start a
        // further child in turn.
        env.insert("SERVICE_IN_NETNS", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // A new namespace starts with its loopback interface down and without the extra addresses.
        // The program's path comes right after the script and so becomes $0, which exec runs with
        // this one test's name. An address that cannot be added ends the script with code 3.
        child.start("unshare",
                    {"-rn", "sh", "-c",
                     "ip link set lo up && for a in 192.168.89.10 192.168.88.10 192.168.129.10 "
                     "10.9.9.9; do ip addr add $a/32 dev lo || exit 3; done && exec \"$0\" "
                     "refusesPeersOffTheCameraLink",
                     QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitCode() == 0, out.constData());
        // The three are initTestCase, this test and cleanupTestCase. The exit code alone would not
        // do, since a skipped test also ends with 0.
        QVERIFY2(out.contains("Totals: 3 passed, 0 failed"), out.constData());
        return;
    }

    // init() bound the service to loopback only; it is restarted on all IPv4 addresses so that the
    // source address of a peer decides.
    stopService();
    startService(QHostAddress::AnyIPv4);
    // A refused peer is closed as it connects: no status at all.
    for (const auto& [peer, allowed] : {std::pair<QString, bool>{"192.168.89.10", true},
                                        {"192.168.88.10", true},
                                        {"192.168.129.10", false},
                                        {"10.9.9.9", false}}) {
        progress_.clear();
        const Answer question = ask(port_, "GET", "/common?cmd=1", QString(), peer);
        // Status 0 is what ask() gives when no answer came, which is how a closed connection shows
        // up here.
        QVERIFY2(question.status == (allowed ? 200 : 0), qPrintable(peer));
        const Answer report
            = ask(port_, "POST", "/",
                  R"({"cmd":"UpgradeProgress","type":1,"uuid":"cam","msg":"m"})", peer);
        QVERIFY2(report.status == (allowed ? 200 : 0), qPrintable(peer));
        QCoreApplication::processEvents();
        // A refused peer must not get a progress report through to the application either.
        QVERIFY2(progress_.size() == (allowed ? 1 : 0), qPrintable(peer));
    }
}

// The tests need an event loop but no windows, so this main creates a QCoreApplication and runs
// without a display.
QTEST_GUILESS_MAIN(TestHttpService)
#include "tst_HttpService.moc"
