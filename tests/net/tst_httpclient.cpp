/*
 * Runs the HTTP client against live peers on the loopback interface and checks how each request
 * finishes: with a complete answer, with a failure or by a time-out. initTestCase has to succeed
 * first, because it starts the plain and TLS peer processes and records the ports that later tests
 * put into their URLs. Tests mostly go through call(), which turns the client's signals into one
 * blocking call and returns an Outcome; they then compare its counters, status, body and elapsed
 * time. Some tests open a QTcpServer of their own in the test thread, and it is served by the
 * event loop that call() runs.
 */
#include "PeerProcess.h"

#include "net/QHttpClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using qhttp::client::QHttpClient;
using qhttp::client::QHttpRequest;
using qhttp::client::QHttpResponse;

namespace {

// The bytes peer_server.py sends for ?size=n.
QByteArray pattern(int n)
{
    // The loop writes all 256 bytes, so the uninitialized content is never read.
    QByteArray block(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) {
        block[i] = static_cast<char>(i);
    }
    QByteArray out;
    // Whole blocks are added until there are enough bytes, then the surplus is cut: n = 1000 takes
    // four blocks, 1024 bytes, and keeps 1000. For n = 0 the loop does not run and the result is
    // empty.
    while (out.size() < n) {
        out += block;
    }
    return out.left(n);
}

// What call() observed of one request. Failures and ends are counted rather than flagged, so a
// signal that fires twice, or an end that follows a failure, shows up in a comparison. A status of
// 0 means the response handler never ran.
struct Outcome
{
    bool started = false;
    bool ended = false;
    int failures = 0;
    int ends = 0;
    int status = 0;
    QString status_text;
    QString version;
    qhttp::THeaderHash headers;
    // Grows with each data() signal when streaming; when collecting it is set once, from
    // collectedData() at the end.
    QByteArray body;
    // Number of data() signals; stays 0 when the body is collected.
    int chunks = 0;
    QString error;
    // Read after the 50 ms settling wait, so for a started request it is at least that much longer
    // than the request itself. Bounds in the tests have to allow for it.
    qint64 elapsed_ms = 0;
};

// One request the way the application's callers make it: a local loop quit by the answer's
// end or by connectingTimeOut. collect < 0 streams the body through data().
Outcome call(QHttpClient& client, qhttp::THttpMethod method, const QUrl& url,
             const QHttpClient::TRequester& requester = {}, int collect = -1,
             int connect_timeout_ms = 5000, int guard_ms = 20000)
{
    Outcome out;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    // The loop is the context object of these connections, so they vanish with this stack frame.
    // The lambdas hold references to locals, and the client usually outlives the call.
    QObject::connect(&client, &QHttpClient::connectingTimeOut, &loop, [&] {
        ++out.failures;
        out.error = client.errorString();
        loop.quit();
    });
    out.started = client.request(method, url, requester, [&](QHttpResponse* response) {
        // The head is copied as soon as the handler runs, so status is set even if the body breaks
        // off later; brokenAnswersFail relies on that.
        out.status = response->status();
        out.status_text = response->statusString();
        out.version = response->httpVersion();
        out.headers = response->headers();
        // Zero is a valid limit here; only a negative value selects streaming.
        if (collect >= 0) {
            response->collectData(collect);
        } else {
            QObject::connect(response, &QHttpResponse::data, &loop, [&](const QByteArray& d) {
                out.body += d;
                ++out.chunks;
            });
        }
        QObject::connect(response, &QHttpResponse::end, &loop, [&, response] {
            out.ended = true;
            ++out.ends;
            if (collect >= 0) {
                // The collected bytes are taken inside the end handler, when no more will be
                // added.
                out.body = response->collectedData();
            }
            loop.quit();
        });
    });
    // A refused request is not waited for: the Outcome goes back at once with started false.
    if (out.started) {
        client.setConnectingTimeOut(static_cast<unsigned>(connect_timeout_ms));
        // The guard quits the loop without touching a counter. If the client signals nothing, ends
        // and failures both stay 0 and the test fails on its comparison instead of hanging. When
        // the loop is gone first, the shot has no receiver and does nothing.
        QTimer::singleShot(guard_ms, &loop, &QEventLoop::quit);
        loop.exec();
        // Anything that would still fire for this request fires now, to be counted.
        QTest::qWait(50);
    }
    // The client may be used for further requests, and their failures must not be counted in this
    // Outcome.
    QObject::disconnect(&client, &QHttpClient::connectingTimeOut, &loop, nullptr);
    out.elapsed_ms = clock.elapsed();
    return out;
}

// True only if the run completes within 30 s and openssl exits with 0. The caller checks each
// step, because the later ones read files the earlier ones wrote.
bool openssl(const QStringList& args)
{
    PeerProcess p;
    return p.run(QStringLiteral("openssl"), args, 30000) && p.exitCode() == 0;
}

} // namespace

// Qt Test calls the private slots in declaration order, with initTestCase first and
// cleanupTestCase last, and a slot ending in _data supplies the rows for its namesake. The peer
// processes are shared by the whole run, while each test makes its own QHttpClient and so starts
// without a kept-alive connection.
class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void bodies_data();
    void bodies();
    void collectDataEndsEarly();
    void requestHeadersInOrder();
    void keepAliveReusesConnection();
    void interimAndHead();
    void staleKeptAliveConnection();
    void brokenAnswersFail_data();
    void brokenAnswersFail();
    void silentServerHitsResponseTimeOut();
    void stalledHeadsFail_data();
    void stalledHeadsFail();
    void refusedConnectionFails();
    void refusesBadRequests();
    void httpsTrustedChainIsAccepted();
    void httpsUntrustedIsRefused_data();
    void httpsUntrustedIsRefused();
    void tlsHandshakeThatNeverEndsTimesOut();

private:
    // Plain HTTP only; the TLS tests build their own URLs. The path needs its leading slash and is
    // filled in last, because a path such as /echo?x=a%20b contains %20, which a further arg()
    // would take for a placeholder.
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
    }

    PeerProcess server_;
    quint16 port_ = 0;
    // Holds the keys and certificates the TLS peers are started with; the directory is removed
    // along with this object.
    QTemporaryDir certs_;
    // Presents self.pem, which no CA has signed.
    PeerProcess tls_self_signed_;
    // Presents srv.pem, signed by the test's own CA, so it is accepted only by a client that has
    // been given ca.pem.
    PeerProcess tls_ca_signed_;
    quint16 self_signed_port_ = 0;
    quint16 ca_signed_port_ = 0;
};

// Starts the plain peer, then makes the certificates, then starts the TLS peers that load them. If
// a check fails here, Qt Test runs none of the test functions.
void TestHttpClient::initTestCase()
{
    const QString script = QStringLiteral(NET_TEST_DIR "/peer_server.py");
    port_ = server_.startServer(QStringLiteral("python3"), {script});
    QVERIFY2(port_ != 0, "python3 http.server peer did not start");

    // A CA with a server certificate for 127.0.0.1, and a self-signed certificate.
    const QString d = certs_.path() + '/';
    // With -nodes the private keys are written without a passphrase, so neither openssl nor a peer
    // stops to ask for one.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The -x509 option makes this a self-signed root certificate instead of a signing request.
    QVERIFY(openssl(QStringList{"req", "-x509"} + ec
                    + QStringList{"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2",
                                  "-subj", "/CN=Test Root"}));
    // Without -x509 the result is a signing request, which the CA signs below.
    QVERIFY(openssl(
        QStringList{"req"} + ec
        + QStringList{"-keyout", d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=127.0.0.1"}));
    QFile ext(d + "ext.cnf");
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing writes out the buffered text, which openssl reads in the next step.
    ext.close();
    // The CA has no serial number file yet, and -CAcreateserial makes one.
    QVERIFY(openssl({"x509", "-req", "-in", d + "srv.csr", "-CA", d + "ca.pem", "-CAkey",
                     d + "ca.key", "-CAcreateserial", "-out", d + "srv.pem", "-days", "2",
                     "-extfile", d + "ext.cnf"}));
    // Subject and IP entry both match the host, so the missing trust is the one reason left to
    // refuse this certificate.
    QVERIFY(
        openssl(QStringList{"req", "-x509"} + ec
                + QStringList{"-keyout", d + "self.key", "-out", d + "self.pem", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    self_signed_port_ = tls_self_signed_.startServer(
        QStringLiteral("python3"), {script, "--cert", d + "self.pem", "--key", d + "self.key"});
    ca_signed_port_ = tls_ca_signed_.startServer(
        QStringLiteral("python3"), {script, "--cert", d + "srv.pem", "--key", d + "srv.key"});
    QVERIFY(self_signed_port_ != 0 && ca_signed_port_ != 0);
}

void TestHttpClient::cleanupTestCase()
{
    server_.stop();
    tls_self_signed_.stop();
    tls_ca_signed_.stop();
}

void TestHttpClient::bodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("content-length") << "/chunked?size=0" << 0;
    // The chunk length 7 does not divide the pattern's period of 256, so a lost or repeated chunk
    // shifts the bytes and the comparison notices it.
    QTest::newRow("chunked, small chunks") << "/chunked?size=100000&chunk=7" << 100000;
    QTest::newRow("chunked, large chunks") << "/chunked?size=3000000&chunk=65536" << 3000000;
    // Neither a length nor chunks announce the end here, so the client has to take the closed
    // connection as a normal end, unlike the early close in brokenAnswersFail.
    QTest::newRow("ended by close") << "/close-delimited?size=2000000" << 2000000;
}

void TestHttpClient::bodies()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QHttpClient client;
    const Outcome out = call(client, qhttp::EHTTP_GET, url(path));
    QVERIFY(out.started);
    QCOMPARE(out.failures, 0);
    QCOMPARE(out.ends, 1);
    QCOMPARE(out.status, 200);
    // The size is compared first so that a short body is reported as two numbers; the content
    // check below then prints no megabytes.
    QCOMPARE(out.body.size(), size);
    QVERIFY(out.body == pattern(size));
}

// One client makes all the calls, so each answer that is cut short also shows that its unread rest
// does not spoil the next request.
void TestHttpClient::collectDataEndsEarly()
{
    QHttpClient client;
    // This body stays below the limit, so it is collected whole and parses as JSON.
    const Outcome json = call(client, qhttp::EHTTP_POST, url("/json"), {}, 1024);
    QCOMPARE(json.ends, 1);
    QCOMPARE(json.status, 200);
    QCOMPARE(json.status_text, QStringLiteral("OK"));
    QCOMPARE(json.version, QStringLiteral("1.1"));
    QCOMPARE(json.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(QJsonDocument::fromJson(json.body).object().value("version").toString(),
             QStringLiteral("1.2.3.4"));

    // Past the limit the answer ends at once with the first 1024 bytes, whatever the chunks.
    for (const char* path : {"/chunked?size=5000&chunk=1000", "/chunked?size=5000&chunk=1",
                             "/close-delimited?size=5000"}) {
        // The limit falls at a different place each time: 24 bytes into the second chunk of 1000,
        // exactly between two chunks of one byte, and inside a body without chunks.
        const Outcome cut = call(client, qhttp::EHTTP_GET, url(path), {}, 1024);
        QCOMPARE(cut.failures, 0);
        QCOMPARE(cut.ends, 1);
        QVERIFY(cut.body == pattern(1024));
    }
    // The limit and the natural end of the body coincide here, and the end must still be signalled
    // just once.
    const Outcome exact = call(client, qhttp::EHTTP_GET, url("/chunked?size=1024"), {}, 1024);
    QCOMPARE(exact.ends, 1);
    QVERIFY(exact.body == pattern(1024));
}

// The echo peer returns the method, target, body and headers it received. The headers come as an
// array of pairs, so their order, spelling and any duplicates can be checked.
void TestHttpClient::requestHeadersInOrder()
{
    QHttpClient client;
    const QByteArray body = R"({"device_ip":"192.168.90.10","server_mode":3})";
    const Outcome out = call(
        client, qhttp::EHTTP_POST, url("/echo?x=a%20b"),
        [&](QHttpRequest* req) {
            req->addHeader("Accept", "application/json");
            req->addHeader("Content-Type", "application/json");
            req->addHeader("charset", "utf-8");
            // The expected list below has this name in the caller's lower case and no second
            // length field after it.
            req->addHeader("content-length", qint64(body.size()));
            // On the wire the CR LF would begin a new header line. Neither X-Evil nor Injected is
            // in the expected list, so the whole field is dropped, not just its tail.
            req->addHeader("X-Evil", "a\r\nInjected: yes"); // refused
            req->end(body);
        },
        4096);
    QCOMPARE(out.ends, 1);
    const QJsonObject echo = QJsonDocument::fromJson(out.body).object();
    QCOMPARE(echo.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(echo.value("target").toString(), QStringLiteral("/echo?x=a%20b"));
    QCOMPARE(echo.value("body").toString().toUtf8(), body);
    QStringList names;
    QStringList values;
    for (const QJsonValue& pair : echo.value("headers").toArray()) {
        names << pair.toArray().at(0).toString();
        values << pair.toArray().at(1).toString();
    }
    // Host comes first although the requester did not add it.
    QCOMPARE(names, (QStringList{"Host", "Accept", "Content-Type", "charset", "content-length"}));
    QCOMPARE(values.first(), QStringLiteral("127.0.0.1:%1").arg(port_));
    QCOMPARE(values.last(), QString::number(body.size()));

    // A wrong length from the caller is corrected; an empty POST says 0.
    const Outcome fixed = call(
        client, qhttp::EHTTP_POST, url("/echo"),
        [](QHttpRequest* req) {
            // With 999 on the wire, a server would go on waiting for 996 bytes after these three.
            req->addHeader("content-length", "999");
            req->end("abc");
        },
        4096);
    QCOMPARE(QJsonDocument::fromJson(fixed.body).object().value("body").toString(),
             QStringLiteral("abc"));
    // No requester is given, so the client completes the request on its own and adds the length
    // field last.
    const Outcome empty = call(client, qhttp::EHTTP_POST, url("/echo"), {}, 4096);
    const QJsonArray headers
        = QJsonDocument::fromJson(empty.body).object().value("headers").toArray();
    QCOMPARE(headers.last().toArray().at(0).toString(), QStringLiteral("Content-Length"));
    QCOMPARE(headers.last().toArray().at(1).toString(), QStringLiteral("0"));
}

// The peer reports the source port it sees. Equal ports in successive answers mean the same TCP
// connection was used.
void TestHttpClient::keepAliveReusesConnection()
{
    QHttpClient client;
    QList<int> ports;
    for (int i = 0; i < 3; ++i) {
        const Outcome out = call(client, qhttp::EHTTP_GET, url("/echo"), {}, 4096);
        QCOMPARE(out.ends, 1);
        ports << QJsonDocument::fromJson(out.body).object().value("peer_port").toInt();
    }
    QCOMPARE(ports.at(1), ports.at(0));
    QCOMPARE(ports.at(2), ports.at(0));

    // After an answer that ends with the connection, the next request opens a new one.
    QCOMPARE(call(client, qhttp::EHTTP_GET, url("/close-delimited?size=10")).ends, 1);
    const Outcome after = call(client, qhttp::EHTTP_GET, url("/echo"), {}, 4096);
    QCOMPARE(after.ends, 1);
    QVERIFY(QJsonDocument::fromJson(after.body).object().value("peer_port").toInt() != ports.at(0));
}

void TestHttpClient::interimAndHead()
{
    QHttpClient client;
    const Outcome cont = call(client, qhttp::EHTTP_GET, url("/continue"), {}, 1024);
    QCOMPARE(cont.ends, 1);
    // An interim answer taken for the final one would leave its own status here instead of 201.
    QCOMPARE(cont.status, 201);
    QCOMPARE(QJsonDocument::fromJson(cont.body).object().value("final").toBool(), true);

    // A HEAD answer announces a body it does not send.
    const Outcome head = call(client, qhttp::EHTTP_HEAD, url("/json"));
    QCOMPARE(head.ends, 1);
    // The announced length is passed on, but the client must not wait for those 12345 bytes; if it
    // did, the guard would end the call with ends at 0.
    QCOMPARE(head.headers.value("content-length"), QByteArray("12345"));
    QVERIFY(head.body.isEmpty());
    // Shows that the next answer is not swallowed as the missing body of the HEAD answer.
    QCOMPARE(call(client, qhttp::EHTTP_GET, url("/json"), {}, 1024).ends, 1);
}

void TestHttpClient::staleKeptAliveConnection()
{
    // Answers the first request on each connection and keeps it open, then closes it
    // without a word on the next one: a server dropping an idle kept-alive connection just
    // as the client reuses it.
    QTcpServer flaky;
    QVERIFY(flaky.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&flaky, &QTcpServer::newConnection, this, [&] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket* s = flaky.nextPendingConnection()) {
            ++connections;
            // One flag per connection, freed when its socket is destroyed.
            auto* answered = new bool(false);
            connect(s, &QObject::destroyed, [answered] { delete answered; });
            connect(s, &QTcpSocket::readyRead, s, [s, answered] {
                if (!s->readAll().contains("\r\n\r\n")) {
                    return;
                }
                if (*answered) {
                    // Drops the connection without an answer. The socket is deleted later because
                    // this code runs inside one of its own signals.
                    s->abort();
                    s->deleteLater();
                    return;
                }
                *answered = true;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            });
        }
    });
    const QUrl target(QStringLiteral("http://127.0.0.1:%1/").arg(flaky.serverPort()));
    QHttpClient client;
    QCOMPARE(call(client, qhttp::EHTTP_GET, target, {}, 64).body, QByteArray("ok"));
    // A GET is sent again on a fresh connection.
    const Outcome again = call(client, qhttp::EHTTP_GET, target, {}, 64);
    QCOMPARE(again.failures, 0);
    QCOMPARE(again.body, QByteArray("ok"));
    // The first GET opened connection 1. The second was dropped there and repeated on connection
    // 2, which answered it.
    QCOMPARE(connections, 2);
    // A POST is not: it might have taken effect.
    const Outcome post = call(client, qhttp::EHTTP_POST, target, {}, 64);
    // The POST is the second request on connection 2, so it is dropped as well. The count staying
    // at 2 proves it was not repeated.
    QCOMPARE(post.failures, 1);
    QCOMPARE(post.ends, 0);
    QCOMPARE(connections, 2);
}

void TestHttpClient::brokenAnswersFail_data()
{
    QTest::addColumn<QString>("path");
    // Tells whether the response handler runs before the failure: a body that breaks off follows a
    // complete head, while the other two rows never yield one.
    QTest::addColumn<bool>("head_seen");
    QTest::newRow("closed mid-body") << "/early-close" << true;
    QTest::newRow("malformed status line") << "/garbage" << false;
    QTest::newRow("head over 16 KiB") << "/huge-head" << false;
}

void TestHttpClient::brokenAnswersFail()
{
    QFETCH(QString, path);
    QFETCH(bool, head_seen);
    QHttpClient client;
    const Outcome out = call(client, qhttp::EHTTP_GET, url(path));
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    QCOMPARE(out.status != 0, head_seen);
    QVERIFY(!out.error.isEmpty());
    // Well below the 5000 ms connecting time-out and the 20000 ms guard, so the broken answer
    // itself caused the failure.
    QVERIFY(out.elapsed_ms < 4000);
    // The client is usable again afterwards.
    QCOMPARE(call(client, qhttp::EHTTP_GET, url("/json"), {}, 1024).ends, 1);
}

void TestHttpClient::silentServerHitsResponseTimeOut()
{
    QHttpClient client;
    client.setResponseTimeOut(400);
    const Outcome out = call(client, qhttp::EHTTP_GET, url("/silent"));
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    QVERIFY2(out.error.contains("no answer"), qPrintable(out.error));
    // The limit is 400 ms; the lower bound leaves some room for timer inaccuracy.
    QVERIFY(out.elapsed_ms >= 350);
    QVERIFY(out.elapsed_ms < 4000);
}

void TestHttpClient::stalledHeadsFail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    // Each keeps the silence time-out from ever running out.
    QTest::newRow("endless 100 Continue") << "/endless-continue"
                                          << "interim answers";
    // A byte every 150 ms arrives well within the 600 ms the test allows, so a timer restarted by
    // each byte would never fire. The limit has to cover the head as a whole.
    QTest::newRow("head one byte at a time") << "/trickle-head?gap_ms=150"
                                             << "no complete answer head";
}

void TestHttpClient::stalledHeadsFail()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QHttpClient client;
    client.setResponseTimeOut(600);
    const Outcome out = call(client, qhttp::EHTTP_GET, url(path));
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    // Interim answers must not reach the response handler, so the status is still 0.
    QCOMPARE(out.status, 0);
    QVERIFY2(out.error.contains(error), qPrintable(out.error));
    QVERIFY2(out.elapsed_ms < 4000, qPrintable(QString::number(out.elapsed_ms)));
    QCOMPARE(call(client, qhttp::EHTTP_GET, url("/json"), {}, 1024).ends, 1);
}

void TestHttpClient::refusedConnectionFails()
{
    // Listening on port 0 lets the kernel pick a free port. Once the probe is closed nothing
    // listens there, and a connection attempt is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed_port = probe.serverPort();
    probe.close();
    QHttpClient client;
    const Outcome out = call(client, qhttp::EHTTP_GET,
                             QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed_port)));
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    QVERIFY(out.elapsed_ms < 4000);
}

// The refusal is the return value of request() itself, so no event loop and no call() are needed.
void TestHttpClient::refusesBadRequests()
{
    QHttpClient client;
    const auto ignore = [](QHttpResponse*) {};
    QVERIFY(!client.request(qhttp::EHTTP_GET, QUrl("ftp://127.0.0.1/x"), {}, ignore));
    QVERIFY(!client.request(qhttp::EHTTP_GET, QUrl("http:///nohost"), {}, ignore));
    QVERIFY(!client.request(qhttp::EHTTP_GET, QUrl(), {}, ignore));
    // This request is accepted and cannot finish, as no event loop runs between the two lines, so
    // the next one finds the client occupied.
    QVERIFY(client.request(qhttp::EHTTP_GET, url("/silent"), {}, ignore));
    QVERIFY(!client.request(qhttp::EHTTP_GET, url("/json"), {}, ignore)); // busy
}

void TestHttpClient::httpsTrustedChainIsAccepted()
{
    // A copy of the default configuration is extended and given to this client alone, so the test
    // CA is not trusted in the other tests.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(certs_.path() + "/ca.pem"));
    QHttpClient client;
    client.setSslConfiguration(config);
    const QUrl https(QStringLiteral("https://127.0.0.1:%1/json").arg(ca_signed_port_));
    const Outcome out = call(client, qhttp::EHTTP_GET, https, {}, 1024);
    QCOMPARE(out.failures, 0);
    QCOMPARE(out.ends, 1);
    QCOMPARE(QJsonDocument::fromJson(out.body).object().value("errorcode").toInt(), 200);
}

void TestHttpClient::httpsUntrustedIsRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("self_signed");
    QTest::addColumn<bool>("trust_ca");
    QTest::newRow("self-signed, system CAs") << "127.0.0.1" << true << false;
    QTest::newRow("self-signed, other CA trusted") << "127.0.0.1" << true << true;
    QTest::newRow("unknown CA") << "127.0.0.1" << false << false;
    // The chain is valid and its CA is trusted; only the host differs from the address in the
    // certificate.
    QTest::newRow("name mismatch") << "localhost" << false << true;
}

void TestHttpClient::httpsUntrustedIsRefused()
{
    QFETCH(QString, host);
    QFETCH(bool, self_signed);
    QFETCH(bool, trust_ca);
    QHttpClient client;
    // Without the test CA the client keeps the configuration it was created with.
    if (trust_ca) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(certs_.path() + "/ca.pem"));
        client.setSslConfiguration(config);
    }
    const quint16 port = self_signed ? self_signed_port_ : ca_signed_port_;
    const Outcome out = call(client, qhttp::EHTTP_GET,
                             QUrl(QStringLiteral("https://%1:%2/json").arg(host).arg(port)));
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    // The connection is refused before any HTTP answer is accepted.
    QCOMPARE(out.status, 0);
    QVERIFY(out.elapsed_ms < 4000); // refused at once, not left to the time-out
    QVERIFY(!out.error.isEmpty());
}

void TestHttpClient::tlsHandshakeThatNeverEndsTimesOut()
{
    // Accepts the TCP connection and never says a word: the TLS session never comes up.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
    QHttpClient client;
    // The -1 keeps streaming as the mode and is there only to reach the next parameter, a
    // connecting time-out of 500 ms. TCP connects at once, so that time-out has to cover the TLS
    // handshake too.
    const Outcome out
        = call(client, qhttp::EHTTP_GET,
               QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(mute.serverPort())), {}, -1, 500);
    QCOMPARE(out.failures, 1);
    QCOMPARE(out.ends, 0);
    QVERIFY2(out.error.contains("no connection"), qPrintable(out.error));
    QVERIFY(out.elapsed_ms >= 450);
    QVERIFY(out.elapsed_ms < 4000);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
