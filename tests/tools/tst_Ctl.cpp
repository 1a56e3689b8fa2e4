// pravix-kivucam-ctl against a stand-in for the application's control API: each command
// reaches its route with the right body and token, each kind of answer gives its exit
// status, and the settings of the tool's own data tree say where the API is.
#include "net/QHttpServer.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/stat.h>

namespace {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;
using qhttp::server::QHttpServer;

// Bounds each wait in Tree::run() separately: for the start, for the run itself and for the end
// after a kill. A tool that hangs therefore costs a failed test, not a blocked suite.
constexpr int kWaitMs = 20000;
// Tree::make() writes this with a newline after it, while the tests expect "Bearer " and the bare
// token. The tool has to drop the line end before it sends the header.
const QByteArray kToken = "00112233445566778899aabbccddeeff";

// One request as it arrived. FakeApi fills this by position from a braced list, so the order of
// the fields has to match the order there.
struct Recorded
{
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray body;
};

// Answers every request with the status and body it is given, and keeps what it received.
class FakeApi
{
public:
    // Port 0 lets the system pick a free port, which port() then tells. The handler keeps a
    // pointer to this object, so a FakeApi has to stay where it was built for as long as it
    // serves.
    explicit FakeApi(quint16 port = 0)
    {
        server_.listen(
            QHostAddress::LocalHost, port, [this](QHttpRequest* req, QHttpResponse* res) {
                // Collecting has to be switched on before the body arrives; the handler for the
                // end of the request reads the whole body from collectedData().
                req->collectData(64 * 1024);
                QObject::connect(req, &QHttpRequest::end, req, [this, req, res] {
                    // The path is kept percent-encoded. Decoded, a%2F..%2Fb would read a/../b, and
                    // the test of a serial number with a slash could not tell an escaped slash
                    // from a real one.
                    requests.append({req->methodString().toLatin1(),
                                     req->url().path(QUrl::FullyEncoded).toLatin1(),
                                     req->headers().value("authorization"), req->collectedData()});
                    // Status and body are read anew for each request, so a test may set them after
                    // construction, as long as it does so before it runs the tool.
                    res->setStatusCode(status);
                    res->addHeader("content-type", "application/json");
                    res->end(answer);
                });
            });
    }
    quint16 port() const { return server_.serverPort(); }

    int status = 200;
    QByteArray answer = R"({"ok":true})";
    QList<Recorded> requests;

private:
    QHttpServer server_;
};

// What one run of the tool left behind. The code stays -1, with both outputs empty, when the tool
// did not start or had to be killed; a crash gives -1 too. No test expects -1, so each of these
// fails the comparison of the exit status.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// True only if the file opened and took all the bytes. The result of mkpath() needs no check,
// since the open fails when the directory is missing. Old content is cut off first, so a shorter
// text leaves no tail of a longer one.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The tool in a data tree of its own, with the settings and token the application leaves.
class Tree
{
public:
    // The tool is copied into the tree because run() passes it no directory and no environment:
    // its own place in bin/ is what ties it to the config/ beside it. PRAVIX_CTL has to name the
    // built tool; when it is unset the copy fails and this returns false. QFile::copy() does not
    // overwrite, so a second call on the same tree fails as well.
    bool make(quint16 api_port)
    {
        const QString bin = dir_.filePath("bin/pravix-kivucam-ctl");
        QDir().mkpath(dir_.filePath("bin"));
        if (!dir_.isValid() || !QFile::copy(qEnvironmentVariable("PRAVIX_CTL"), bin))
            return false;
        // Adds the owner's execute bit to whatever the copy already has, since run() starts this
        // very file.
        QFile::setPermissions(bin, QFile::permissions(bin) | QFile::ExeOwner);
        return writeSettings(api_port)
               && writeFile(dir_.filePath("config/control_token"), kToken + "\n");
    }
    // Replaces the whole settings file; the port is its only entry. Port 8080, for example, gives
    // a [control] section with the line api_port=8080.
    bool writeSettings(quint16 api_port)
    {
        return writeFile(dir_.filePath("config/pravix_macos.ini"),
                         "[control]\napi_port=" + QByteArray::number(api_port) + "\n");
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Runs the tool while this process's event loop keeps serving the stand-ins.
    Run run(const QStringList& args) const
    {
        // Arguments go to the tool as a list with no shell between, so an empty serial number or
        // one with blanks and slashes arrives unchanged.
        QProcess p;
        p.start(dir_.filePath("bin/pravix-kivucam-ctl"), args);
        Run run;
        if (!p.waitForStarted(kWaitMs))
            return run;
        QElapsedTimer clock;
        clock.start();
        while (p.state() != QProcess::NotRunning && clock.elapsed() < kWaitMs)
            QTest::qWait(10);
        // Time is up. The wait after kill() lets the process end before QProcess is destroyed, and
        // the result goes back with code -1 and without output.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kWaitMs);
            return run;
        }
        // exitCode() means something only after a normal exit, so a crash is turned into -1 and
        // cannot pass for a status of the tool.
        run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput();
        run.err = p.readAllStandardError();
        return run;
    }

private:
    // Removes the directory with the copied tool, settings and token when the Tree goes, so
    // nothing carries over from one test to the next.
    QTemporaryDir dir_;
};

// Gives a loopback port that nothing listens on: the system picks a free one and the probe lets go
// of it. The number has to be read before close(), because a closed server reports port 0.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: these fill the table for
// the slot of the same name, which then runs once for each row. Servers and trees are locals of
// the test, so every row starts with no recorded requests and fresh files.
class TestCtl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty body column means that the request must carry no body at all.
    void commandsReachTheirRoutes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("list") << QStringList{"list"} << QByteArray("GET")
                              << QByteArray("/v1/cameras") << QByteArray();
        QTest::newRow("status") << QStringList{"status", "KV2P1"} << QByteArray("GET")
                                << QByteArray("/v1/cameras/KV2P1") << QByteArray();
        // The negative pan starts with a dash and still has to be taken as a number, not as an
        // option.
        QTest::newRow("move") << QStringList{"move", "KV2P1", "-0.5", "0.25", "800"}
                              << QByteArray("POST") << QByteArray("/v1/cameras/KV2P1/move")
                              << QByteArray(R"({"pan":-0.5,"tilt":0.25,"duration_ms":800})");
        // Without a time the tool sends 500 ms itself. The short form -.75 has to arrive as the
        // JSON number -0.75.
        QTest::newRow("move, default time")
            << QStringList{"move", "KV2P1", "1", "-.75"} << QByteArray("POST")
            << QByteArray("/v1/cameras/KV2P1/move")
            << QByteArray(R"({"pan":1,"tilt":-0.75,"duration_ms":500})");
        QTest::newRow("stop") << QStringList{"stop", "KV2P1"} << QByteArray("POST")
                              << QByteArray("/v1/cameras/KV2P1/stop") << QByteArray();
        QTest::newRow("zoom") << QStringList{"zoom", "KV2P1", "1.5"} << QByteArray("POST")
                              << QByteArray("/v1/cameras/KV2P1/zoom")
                              << QByteArray(R"({"value":1.5})");
        // The words change places on the way: "recall 2" on the command line becomes
        // presets/2/recall in the route.
        QTest::newRow("preset recall")
            << QStringList{"preset", "KV2P1", "recall", "2"} << QByteArray("POST")
            << QByteArray("/v1/cameras/KV2P1/presets/2/recall") << QByteArray();
        QTest::newRow("preset store")
            << QStringList{"preset", "KV2P1", "store", "3"} << QByteArray("POST")
            << QByteArray("/v1/cameras/KV2P1/presets/3/store") << QByteArray();
        QTest::newRow("track on") << QStringList{"track", "KV2P1", "on"} << QByteArray("POST")
                                  << QByteArray("/v1/cameras/KV2P1/tracking")
                                  << QByteArray(R"({"on":true})");
        QTest::newRow("track off")
            << QStringList{"--json", "track", "KV2P1", "off"} << QByteArray("POST")
            << QByteArray("/v1/cameras/KV2P1/tracking") << QByteArray(R"({"on":false})");
        QTest::newRow("reset") << QStringList{"reset", "KV2P1"} << QByteArray("POST")
                               << QByteArray("/v1/cameras/KV2P1/reset") << QByteArray();
        // A serial number cannot step into another route.
        QTest::newRow("serial with a slash")
            << QStringList{"stop", "a/../b c"} << QByteArray("POST")
            << QByteArray("/v1/cameras/a%2F..%2Fb%20c/stop") << QByteArray();
        // After "--" nothing is read as an option, so a serial number that starts with a dash can
        // be given.
        QTest::newRow("serial after --") << QStringList{"reset", "--", "-KV"} << QByteArray("POST")
                                         << QByteArray("/v1/cameras/-KV/reset") << QByteArray();
    }
    void commandsReachTheirRoutes()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        FakeApi api;
        Tree tree;
        QVERIFY(tree.make(api.port()));
        const Run run = tree.run(args);
        QVERIFY2(run.code == 0, run.err.constData());
        // Has to come before constFirst(): a failed QCOMPARE returns from the test, so the first
        // element is not taken from an empty list. It also catches a command that is sent twice.
        QCOMPARE(api.requests.size(), 1);
        const Recorded& got = api.requests.constFirst();
        QCOMPARE(got.method, method);
        QCOMPARE(got.path, path);
        QCOMPARE(got.authorization, "Bearer " + kToken);
        // Commands without a body are compared byte by byte, so even an empty object would fail.
        // The others are compared as parsed objects, where the order of keys and the spelling of
        // numbers do not matter.
        if (body.isEmpty())
            QCOMPARE(got.body, QByteArray());
        else
            QCOMPARE(QJsonDocument::fromJson(got.body).object(),
                     QJsonDocument::fromJson(body).object());
    }

    // Three outcomes: 200 ends with 0, a refusal of the token or the host (401, 403) with 3, and
    // the other failures with 1.
    void answersGiveTheirExitStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("done") << 200 << QByteArray(R"({"ok":true})") << 0 << QByteArray();
        // The quotes around "value" are escaped in the JSON and plain in the expected message, so
        // the tool has to parse the answer and print its error text, not the raw body.
        QTest::newRow("out of range")
            << 400 << QByteArray("{\"error\":\"\\\"value\\\" must be 1 to 2\"}") << 1
            << QByteArray("zoom failed (400): \"value\" must be 1 to 2");
        QTest::newRow("unknown camera") << 404 << QByteArray(R"({"error":"unknown camera"})") << 1
                                        << QByteArray("(404): unknown camera");
        QTest::newRow("busy") << 409 << QByteArray(R"({"error":"upgrading"})") << 1
                              << QByteArray("(409): upgrading");
        // An answer that is not JSON has no error field to show; its text is printed as it came.
        QTest::newRow("camera silent")
            << 502 << QByteArray("not json at all") << 1 << QByteArray("(502): not json at all");
        QTest::newRow("token refused") << 401 << QByteArray(R"({"error":"the token is not valid"})")
                                       << 3 << QByteArray("access refused (401): the token");
        QTest::newRow("host refused") << 403 << QByteArray(R"({"error":"loopback only"})") << 3
                                      << QByteArray("access refused (403)");
    }
    void answersGiveTheirExitStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        FakeApi api;
        api.status = status;
        api.answer = answer;
        Tree tree;
        QVERIFY(tree.make(api.port()));
        const Run run = tree.run({"zoom", "KV2P1", "1.5"});
        QCOMPARE(run.code, exitCode);
        // Only a part of the message has to match. The row "done" has an empty part, which any
        // error output contains, so that row rests on the exit status and the empty standard
        // output.
        QVERIFY2(run.err.contains(err), run.err.constData());
        QCOMPARE(run.out, QByteArray());
    }

    void readableOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("out");
        // The second camera has no firmware text, which gives the table an empty cell to lay out.
        const QByteArray cameras
            = R"({"cameras":[{"serial":"KV2P2312000042","name":"PRAVIX Kivu","mode":"uvc",)"
              R"("firmware":"1.0.0.0","selected":true},{"serial":"KV9","name":"Kivu 2",)"
              R"("mode":"network","firmware":"","selected":false}]})";
        // Each column but the last is as wide as its longest cell plus two blanks. The serial
        // number KV2P2312000042 has 14 characters, so NAME starts after 16; the empty firmware
        // cell still takes 10, the 8 of its heading plus 2.
        QTest::newRow("list") << QStringList{"list"} << cameras
                              << QByteArray(
                                     "SERIAL          NAME         MODE     FIRMWARE  SELECTED\n"
                                     "KV2P2312000042  PRAVIX Kivu  uvc      1.0.0.0   yes\n"
                                     "KV9             Kivu 2       network            no\n");
        QTest::newRow("list, none")
            << QStringList{"list"} << QByteArray(R"({"cameras":[]})") << QByteArray("no camera\n");
        QTest::newRow("list --json") << QStringList{"--json", "list"} << cameras << cameras + "\n";
        // Nested values become one line each, with dots for objects and brackets for array places.
        // Lines are in order of key, not of arrival: zoom comes first in the answer and last in
        // the output. Null is shown as a dash, true and false as yes and no.
        QTest::newRow("status")
            << QStringList{"status", "KV9"}
            << QByteArray(R"({"zoom":1.5,"tracking":true,"attitude":{"pan":10,"tilt":-5},)"
                          R"("presets":[{"number":1,"stored":false}],"gesture":null})")
            << QByteArray("attitude.pan: 10\nattitude.tilt: -5\ngesture: -\n"
                          "presets[0].number: 1\npresets[0].stored: no\ntracking: yes\n"
                          "zoom: 1.5\n");
        QTest::newRow("command") << QStringList{"stop", "KV9"} << QByteArray(R"({"ok":true})")
                                 << QByteArray();
        // Options may also follow the command and its arguments. Without --json a command that
        // succeeds prints nothing, as the row before shows.
        QTest::newRow("command --json")
            << QStringList{"stop", "KV9", "--json"} << QByteArray(R"({"ok":true})")
            << QByteArray("{\"ok\":true}\n");
    }
    void readableOutput()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, out);
        FakeApi api;
        api.answer = answer;
        Tree tree;
        QVERIFY(tree.make(api.port()));
        const Run run = tree.run(args);
        QVERIFY2(run.code == 0, run.err.constData());
        // Compares the whole output, so column widths and the last line end count too.
        QCOMPARE(run.out, out);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("nothing") << QStringList{} << QByteArray("no command given");
        QTest::newRow("unknown command")
            << QStringList{"dance"} << QByteArray("unknown command dance");
        QTest::newRow("move, too few")
            << QStringList{"move", "KV", "0.5"} << QByteArray("usage: move SERIAL PAN TILT [MS]");
        QTest::newRow("move, not a number")
            << QStringList{"move", "KV", "left", "0"} << QByteArray("PAN and TILT numbers");
        QTest::newRow("move, fractional time")
            << QStringList{"move", "KV", "0", "0", "1.5"} << QByteArray("MS a whole number");
        // Qt's own number conversion accepts "nan", so a successful conversion is not enough; the
        // value has to be finite to be sent as JSON.
        QTest::newRow("zoom, not a number")
            << QStringList{"zoom", "KV", "nan"} << QByteArray("VALUE a number");
        QTest::newRow("preset, unknown action")
            << QStringList{"preset", "KV", "delete", "1"} << QByteArray("usage: preset SERIAL");
        QTest::newRow("preset, number 0")
            << QStringList{"preset", "KV", "recall", "0"} << QByteArray("usage: preset SERIAL");
        QTest::newRow("track, maybe")
            << QStringList{"track", "KV", "maybe"} << QByteArray("usage: track SERIAL on|off");
        QTest::newRow("list, extra word")
            << QStringList{"list", "all"} << QByteArray("usage: list");
        // An empty serial number would leave an empty segment in the route, /v1/cameras//reset, so
        // it is refused here.
        QTest::newRow("empty serial")
            << QStringList{"reset", ""} << QByteArray("serial number is empty");
        QTest::newRow("port 0") << QStringList{"--port", "0", "list"} << QByteArray("--port takes");
        QTest::newRow("port not a number")
            << QStringList{"--port=http", "list"} << QByteArray("--port takes");
        QTest::newRow("port without value")
            << QStringList{"list", "--port"} << QByteArray("--port needs a value");
        QTest::newRow("count for a command")
            << QStringList{"--count", "2", "list"} << QByteArray("--count is for events only");
        QTest::newRow("value for a flag")
            << QStringList{"--json=yes", "list"} << QByteArray("--json takes no value");
        QTest::newRow("unknown option")
            << QStringList{"--host", "10.0.0.1", "list"} << QByteArray("unknown option --host");
    }
    // Found before anything is sent.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        FakeApi api;
        Tree tree;
        QVERIFY(tree.make(api.port()));
        const Run run = tree.run(args);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(err), run.err.constData());
        // The API is up and the tree holds a valid port and token, so a request would get through
        // and be recorded. An empty list shows that the tool stopped before sending.
        QCOMPARE(api.requests.size(), 0);
    }

    void helpAndVersion()
    {
        Tree tree;
        QVERIFY(tree.make(1));
        const Run help = tree.run({"move", "KV", "--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith("Usage: pravix-kivucam-ctl"));
        QVERIFY(help.out.contains("  3  no running instance"));
        const Run version = tree.run({"-v"});
        QCOMPARE(version.code, 0);
        // PRAVIX_VERSION has to be set in the environment of the test to the version the tool
        // reports.
        QCOMPARE(version.out, "pravix-kivucam-ctl " + qgetenv("PRAVIX_VERSION") + "\n");
    }

    // The two error columns are for list and events. They differ only when nothing listens;
    // trouble with the token reads the same for both commands.
    void noAccess_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("eventsErr");
        QTest::newRow("nothing listening")
            << "closed port" << QByteArray("no running instance") << QByteArray("no event stream");
        QTest::newRow("no token file") << "no token" << QByteArray("cannot read the access token")
                                       << QByteArray("cannot read the access token");
        QTest::newRow("garbage token file")
            << "garbage token" << QByteArray("holds no access token")
            << QByteArray("holds no access token");
        QTest::newRow("huge token file") << "huge token" << QByteArray("holds no access token")
                                         << QByteArray("holds no access token");
        // Opening a pipe for reading blocks until someone writes to it. A tool that did not look
        // at the kind of file first would hang until run() kills it, and the test would see -1
        // instead of 3.
        QTest::newRow("pipe for a token file")
            << "pipe token" << QByteArray("not a regular file") << QByteArray("not a regular file");
    }
    // Exit status 3, and nothing is sent without a token.
    void noAccess()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, eventsErr);
        FakeApi api;
        Tree tree;
        QVERIFY(tree.make(setup == "closed port" ? closedPort() : api.port()));
        const QString token = tree.path("config/control_token");
        if (setup == "no token")
            QVERIFY(QFile::remove(token));
        else if (setup == "garbage token")
            QVERIFY(writeFile(token, "let me in\n"));
        else if (setup == "huge token")
            QVERIFY(writeFile(token, QByteArray(4 * 1024 * 1024, 'a')));
        else if (setup == "pipe token")
            QVERIFY(QFile::remove(token)
                    && ::mkfifo(QFile::encodeName(token).constData(), 0600) == 0);
        const Run list = tree.run({"list"});
        QCOMPARE(list.code, 3);
        QVERIFY2(list.err.contains(err), list.err.constData());
        const Run events = tree.run({"events"});
        QCOMPARE(events.code, 3);
        QVERIFY2(events.err.contains(eventsErr), events.err.constData());
        QCOMPARE(api.requests.size(), 0);
    }

    // --port and --token-file win over the settings.
    void optionsOverrideSettings()
    {
        FakeApi api;
        Tree tree;
        // The settings name a closed port and the tree holds another token, so a request that
        // arrives with the other token proves that both options were used. That token file has no
        // line end, which has to be accepted too.
        QVERIFY(tree.make(closedPort()));
        const QByteArray other = "ffeeddccbbaa99887766554433221100";
        QVERIFY(writeFile(tree.path("other_token"), other));
        const Run run = tree.run({"--port", QString::number(api.port()), "--token-file",
                                  tree.path("other_token"), "reset", "KV"});
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(api.requests.size(), 1);
        QCOMPARE(api.requests.constFirst().authorization, "Bearer " + other);
    }

    // A settings file that names no port leaves the default port.
    void unreadablePortFallsBackToTheDefault()
    {
        // The default port is fixed, so it may be taken. The server then does not report 10087,
        // and the test is skipped because it could say nothing about the tool.
        FakeApi api(10087);
        if (api.port() != 10087)
            QSKIP("port 10087 is in use on this machine");
        Tree tree;
        QVERIFY(tree.make(1));
        QVERIFY(writeFile(tree.path("config/pravix_macos.ini"), "[control]\napi_port=banana\n"));
        const Run run = tree.run({"list"});
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(api.requests.size(), 1);
    }

    // Connected but no answer: the application (or whatever holds the port) failed.
    void brokenAnswer()
    {
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        connect(&mute, &QTcpServer::newConnection, &mute, [&mute] {
            QTcpSocket* socket = mute.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The request is read before the connection is closed, as closing with unread data
                // can reset it and lose the answer on its way.
                socket->readAll();
                // Promises 50 bytes and sends 5, then closes. disconnectFromHost() first lets the
                // written bytes go out, so the tool gets a good header and a body that breaks off.
                // That gives status 1, not the 3 of a port where nobody listens.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"cam");
                socket->disconnectFromHost();
            });
        });
        Tree tree;
        QVERIFY(tree.make(mute.serverPort()));
        const Run run = tree.run({"list"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("no complete answer"), run.err.constData());
    }

    void events_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("until closed")
            << QStringList{"events"}
            << QByteArray("{\"event\":\"camera-added\",\"serial\":\"KV9\"}\n"
                          "{\"event\":\"state-changed\",\"zoom\":1.2}\n"
                          "not json, two lines\n");
        // The server sends three messages here as well; the third must not be printed.
        QTest::newRow("two of them")
            << QStringList{"events", "--count", "2"}
            << QByteArray("{\"event\":\"camera-added\",\"serial\":\"KV9\"}\n"
                          "{\"event\":\"state-changed\",\"zoom\":1.2}\n");
    }
    // One compact JSON line per event, whatever layout the message had.
    void events()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        // With --count the server leaves the connection open, so the tool has to end by itself
        // after the second event. Without it, the close from the server ends the run, with status
        // 0.
        const bool closes = !args.contains("--count");
        QWebSocketServer server(QStringLiteral("events"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QByteArray authorization;
        QByteArray path;
        connect(&server, &QWebSocketServer::newConnection, &server, [&] {
            QWebSocket* socket = server.nextPendingConnection();
            // Handed over without an owner.
            socket->setParent(&server);
            // These locals are filled while run() keeps the event loop going, and are checked once
            // the tool has ended.
            authorization = socket->request().rawHeader("Authorization");
            path = socket->requestUrl().path().toLatin1();
            socket->sendTextMessage(R"({"event": "camera-added", "serial": "KV9"})");
            socket->sendTextMessage("{\n  \"event\": \"state-changed\",\n  \"zoom\": 1.2\n}\n");
            // Text that is not JSON still takes one line of output: its line break becomes a
            // blank.
            socket->sendTextMessage("not json,\ntwo lines");
            if (closes)
                socket->close();
        });
        Tree tree;
        QVERIFY(tree.make(server.serverPort()));
        const Run run = tree.run(args);
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(run.out, out);
        QCOMPARE(path, QByteArray("/v1/events"));
        QCOMPARE(authorization, "Bearer " + kToken);
    }

    // A refused opening of the stream is refused access, not an empty stream.
    void eventsRefused()
    {
        FakeApi api;
        api.status = 401;
        api.answer = R"({"error":"a bearer token is required"})";
        Tree tree;
        QVERIFY(tree.make(api.port()));
        const Run run = tree.run({"events"});
        QCOMPARE(run.code, 3);
        QVERIFY2(run.err.contains("no event stream"), run.err.constData());
        QCOMPARE(api.requests.size(), 1);
        QCOMPARE(api.requests.constFirst().path, QByteArray("/v1/events"));
    }
};

// Needs no display, but still sets up the core application whose event loop the servers and
// Tree::run() depend on.
QTEST_GUILESS_MAIN(TestCtl)
#include "tst_Ctl.moc"
