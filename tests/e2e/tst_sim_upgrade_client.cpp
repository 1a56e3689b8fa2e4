/*
 * Tests the simulated camera's HTTP body reader, its HTTP client and its package checker, each
 * without the rest of the camera. The body reader is fed bytes by hand. The client talks to a
 * small scripted server in the same thread, so both advance only while the event loop runs, which
 * the waits in fetchFrom take care of. The checker gets a real package that is built, derived,
 * changed in one field and resealed, which needs the tool named by PRAVIX_FWTOOL.
 */
#include "UpgradePackages.h"
#include "sim/camera/SimHttpBodyReader.h"
#include "sim/camera/SimHttpFetch.h"
#include "sim/camera/SimPackageChecker.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::SimHttpBodyReader;
using kalo::pc::SimHttpFetch;
using kalo::pc::SimPackageChecker;

// Test data columns travel as QVariant, which needs these enums known as metatypes. The
// declarations stand at global scope, ahead of the first addColumn that uses them.
Q_DECLARE_METATYPE(SimHttpBodyReader::Framing)
Q_DECLARE_METATYPE(SimHttpBodyReader::State)

namespace {

// Answers every connection on loopback with fixed bytes once the request head (and its
// declared body) is in, and keeps what was asked.
class ScriptedServer : public QObject
{
public:
    // Port 0 takes a free port, which port() then reports. With close_after false the connection
    // stays open after the answer, so the client has to end the exchange by its own timeout.
    explicit ScriptedServer(const QByteArray& answer, bool close_after = true)
        : answer_(answer)
        , close_after_(close_after)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray asked() const { return asked_; }

private:
    // Runs for each arriving piece of the request and returns until the request is whole. Both
    // asked_ and answered_ belong to the server rather than to a connection, so one instance gives
    // its answer once and a test needs a new one for each exchange.
    void take(QTcpSocket* socket)
    {
        asked_ += socket->readAll();
        const int end = asked_.indexOf("\r\n\r\n");
        if (end < 0 || answered_) {
            return;
        }
        // Only this copy is lowercased, so the length is found however the client spells the
        // header, while asked_ keeps the exact bytes for the test to compare.
        const QByteArray head = asked_.left(end).toLower();
        const int at = head.indexOf("content-length:");
        const int body = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toInt();
        // The 4 is the blank line's "\r\n\r\n". For the 11-byte body {"cmd":"x"} the answer waits
        // for end + 15 bytes; closing with input still unread could reset the connection and lose
        // the answer.
        if (asked_.size() < end + 4 + body) {
            return;
        }
        answered_ = true;
        socket->write(answer_);
        if (close_after_) {
            // Pending bytes are still sent before the socket closes, so the answer goes out whole.
            // An empty answer turns this into a close without a word.
            socket->disconnectFromHost();
        }
    }

    QTcpServer server_;
    const QByteArray answer_;
    const bool close_after_;
    QByteArray asked_;
    bool answered_ = false;
};

// Status stays 0 when the fetch ended before a status was known, and body holds whatever reached
// the sink, even if the fetch failed.
struct FetchOutcome
{
    bool ok = false;
    QString error;
    int status = 0;
    QByteArray body;
};

// Runs one exchange to its end and returns what came of it. The sink refuses once the body exceeds
// sink_limit; idle_ms is the silence the client puts up with. Both have to end the fetch well
// within the ten seconds waited below, or the outcome reads "never finished".
FetchOutcome fetchFrom(quint16 port, const QByteArray& method, const QByteArray& body,
                       qint64 sink_limit = 1 << 20, int idle_ms = 3000)
{
    SimHttpFetch::Target target;
    target.local = QHostAddress::LocalHost;
    target.server = QHostAddress::LocalHost;
    target.port = port;
    target.connect_timeout_ms = 3000;
    target.idle_timeout_ms = idle_ms;
    SimHttpFetch fetch(target);
    FetchOutcome outcome;
    QSignalSpy finished(&fetch, &SimHttpFetch::finished);
    fetch.start(method, "/query?cmd=2&v=1.0", body.isEmpty() ? QByteArray() : "application/json",
                body, [&outcome, sink_limit](const QByteArray& piece) {
                    // The piece is added before the limit is tested, so the body also shows the
                    // piece that was refused.
                    outcome.body += piece;
                    return outcome.body.size() <= sink_limit;
                });
    // The fetch may already have finished inside start(). The spy's wait() counts only signals
    // that come after it is called, so without the first test such a fetch would wait the full ten
    // seconds and be reported as never finished.
    if (finished.isEmpty() && !finished.wait(10000)) {
        outcome.error = QStringLiteral("never finished");
        return outcome;
    }
    outcome.ok = finished.first().at(0).toBool();
    outcome.error = finished.first().at(1).toString();
    outcome.status = fetch.status();
    // Keeps the event loop running a little longer, so that a second finished signal, say from the
    // socket closing after an error, would be caught by the count below.
    QTest::qWait(50);
    if (finished.size() != 1) {
        outcome.error = QStringLiteral("finished more than once");
        outcome.ok = false;
    }
    return outcome;
}

} // namespace

// The camera's own HTTP client and package reader, on their own: every framing a server may
// choose, answers cut anywhere, and input that must be refused without holding it.
class TestSimUpgradeClient : public QObject
{
    Q_OBJECT

private slots:
    void bodyReader_data();
    void bodyReader();
    void fetch_data();
    void fetch();
    void fetchGivesUpOnASilentServer();
    void fetchGivesUpWithoutAConnection();
    void checkerRefusesLayouts_data();
    void checkerRefusesLayouts();
};

void TestSimUpgradeClient::bodyReader_data()
{
    QTest::addColumn<SimHttpBodyReader::Framing>("framing");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("body");
    // After the wire, and then after the server closes.
    QTest::addColumn<SimHttpBodyReader::State>("state");
    QTest::addColumn<SimHttpBodyReader::State>("closed");
    QTest::addColumn<QByteArray>("left");

    using F = SimHttpBodyReader::Framing;
    using S = SimHttpBodyReader::State;
    QTest::newRow("length, more bytes after it")
        << F::Length << qint64(5) << QByteArray("helloextra") << QByteArray("hello") << S::Done
        << S::Done << QByteArray("extra");
    // Five of eight bytes are not an error while the connection is open; only the close turns More
    // into Failed. The bytes that came are still handed on.
    QTest::newRow("length, cut short")
        << F::Length << qint64(8) << QByteArray("hello") << QByteArray("hello") << S::More
        << S::Failed << QByteArray();
    // The wire is empty, so feed() is never called and More is just the starting value in
    // bodyReader(). The row really tests that closing at once completes a body of length zero.
    QTest::newRow("length zero") << F::Length << qint64(0) << QByteArray() << QByteArray()
                                 << S::More << S::Done << QByteArray();
    // The sizes 5 and 6 cover "hello" and " world". The extension after ';' and the trailer line
    // are read past and do not reach the body, and "next" stays in the input.
    QTest::newRow("chunks with extension and trailer")
        << F::Chunked << qint64(0)
        << QByteArray("5\r\nhello\r\n6;name=v\r\n world\r\n0\r\nX-Trace: 1\r\n\r\nnext")
        << QByteArray("hello world") << S::Done << S::Done << QByteArray("next");
    QTest::newRow("chunk size not hexadecimal")
        << F::Chunked << qint64(0) << QByteArray("zz\r\nhello\r\n") << QByteArray() << S::Failed
        << S::Failed << QByteArray();
    // Fourteen F digits make 2^56 - 1, which still fits a qint64, so the refusal has to come from
    // a limit on the size and not from a failed conversion.
    QTest::newRow("chunk size beyond any package")
        << F::Chunked << qint64(0) << QByteArray("FFFFFFFFFFFFFF\r\n") << QByteArray() << S::Failed
        << S::Failed << QByteArray();
    // After the three bytes "hel" a line end is due, but "lo" follows.
    QTest::newRow("chunk longer than its size")
        << F::Chunked << qint64(0) << QByteArray("3\r\nhello\r\n") << QByteArray("hel") << S::Failed
        << S::Failed << QByteArray();
    // No line end ever comes, so the reader must give up by the line's length instead of gathering
    // digits without bound.
    QTest::newRow("endless chunk size line")
        << F::Chunked << qint64(0) << QByteArray(4096, '1') << QByteArray() << S::Failed
        << S::Failed << QByteArray();
    QTest::newRow("chunks cut short") << F::Chunked << qint64(0) << QByteArray("5\r\nhel")
                                      << QByteArray("hel") << S::More << S::Failed << QByteArray();
    QTest::newRow("until close") << F::UntilClose << qint64(0) << QByteArray("all of it")
                                 << QByteArray("all of it") << S::More << S::Done << QByteArray();
}

// Whole and one byte at a time: where a piece ends must not change what is read.
void TestSimUpgradeClient::bodyReader()
{
    QFETCH(SimHttpBodyReader::Framing, framing);
    QFETCH(qint64, length);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, body);
    QFETCH(SimHttpBodyReader::State, state);
    QFETCH(SimHttpBodyReader::State, closed);
    QFETCH(QByteArray, left);

    // The first pass feeds the wire in one piece, the second byte by byte. The max() keeps the
    // step above zero for an empty wire.
    for (const int piece : {std::max(1, int(wire.size())), 1}) {
        SimHttpBodyReader reader;
        reader.reset(framing, length);
        QByteArray input;
        QByteArray out;
        SimHttpBodyReader::State got = SimHttpBodyReader::State::More;
        for (int at = 0; at < wire.size(); at += piece) {
            // The reader takes what it has used off the front of input, and the rest stays there
            // for the next call.
            input += wire.mid(at, piece);
            got = reader.feed(input, out);
            if (got != SimHttpBodyReader::State::More) {
                // Adds the bytes not yet fed, so both passes end with the same remainder. Byte by
                // byte, "helloextra" is done at index 4, and "extra" is appended here; in one
                // piece there is nothing to add.
                input += wire.mid(at + piece);
                break;
            }
        }
        QCOMPARE(out, body);
        QCOMPARE(got, state);
        // What remains in the input is compared only for a finished body; the other rows leave it
        // open.
        if (state == SimHttpBodyReader::State::Done) {
            QCOMPARE(input, left);
        }
        // The close must leave a Done or Failed reader as it was and settle one that still wants
        // More. An error text is then present exactly when the outcome is not Done.
        QCOMPARE(reader.closed(), closed);
        QCOMPARE(reader.error().isEmpty(), closed == SimHttpBodyReader::State::Done);
    }
}

void TestSimUpgradeClient::fetch_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")
                            << QByteArray("GET") << true << 200 << QByteArray("{}") << QString();
    QTest::newRow("chunked") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
                             << QByteArray("POST") << true << 200 << QByteArray("{}") << QString();
    // A 404 still counts as ok: the flag tells whether the exchange completed, and the status is
    // judged separately.
    QTest::newRow("until close") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\nnothing")
                                 << QByteArray("GET") << true << 404 << QByteArray("nothing")
                                 << QString();
    // The 100 head is skipped, and status and body come from the answer after it.
    QTest::newRow("interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx")
        << QByteArray("POST") << true << 200 << QByteArray("x") << QString();
    QTest::newRow("closed before its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort") << QByteArray("GET")
        << false << 200 << QByteArray("short") << "connection closed before the end";
    // The status stays 0 although a good status line came first, because the head is refused
    // before it is complete.
    QTest::newRow("head too long")
        << "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(SimHttpFetch::kMaxHeadBytes + 10, 'a')
               + "\r\n\r\n"
        << QByteArray("GET") << false << 0 << QByteArray() << "answer head too long";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << QByteArray("GET") << false << 0
                              << QByteArray() << "bad status line";
    // The status line was accepted before the lengths were compared, hence 200 on a failed fetch.
    QTest::newRow("conflicting lengths")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy")
        << QByteArray("GET") << false << 200 << QByteArray() << "conflicting content lengths";
    QTest::newRow("negative length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << QByteArray("GET") << false
        << 200 << QByteArray() << "bad content length";
    // 5000 bytes exceed the 4096 that fetch() lets the sink take, so this refusal comes from the
    // receiver, not from the answer's form.
    QTest::newRow("more than the camera takes")
        << "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'z')
        << QByteArray("GET") << false << 200 << QByteArray(5000, 'z')
        << "answer refused by the camera";
    QTest::newRow("no answer at all") << QByteArray() << QByteArray("GET") << false << 0
                                      << QByteArray() << "closed before the answer head";
}

void TestSimUpgradeClient::fetch()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, method);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    ScriptedServer server(answer);
    const QByteArray sent = method == "POST" ? QByteArray(R"({"cmd":"x"})") : QByteArray();
    const FetchOutcome outcome = fetchFrom(server.port(), method, sent, 4096);
    QVERIFY2(outcome.ok == ok, qPrintable(outcome.error));
    QCOMPARE(outcome.status, status);
    // Only the start of the body is compared, as long as the expected one; rows that expect no
    // body put no demand on it. Likewise an empty expected error is contained in any text, so the
    // successful rows rest on the ok flag.
    QCOMPARE(outcome.body.left(body.size()), body);
    QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));

    // The request as the server saw it: target as given, one connection per exchange.
    const QByteArray asked = server.asked();
    QVERIFY(asked.startsWith(method + " /query?cmd=2&v=1.0 HTTP/1.1\r\n"));
    QVERIFY(asked.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"));
    QVERIFY(asked.contains("\r\nConnection: close\r\n"));
    if (method == "POST") {
        QVERIFY(asked.contains("\r\nContent-Type: application/json\r\n"));
        QVERIFY(asked.contains("\r\nContent-Length: " + QByteArray::number(sent.size())));
        // Ending with the blank line and the body shows that nothing was sent after the declared
        // length.
        QVERIFY(asked.endsWith("\r\n\r\n" + sent));
    } else {
        QVERIFY(!asked.contains("Content-Length"));
    }
}

void TestSimUpgradeClient::fetchGivesUpOnASilentServer()
{
    // Four of ten bytes arrive and the connection stays open, so only the 300 ms idle limit can
    // end the fetch.
    ScriptedServer server(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"), false);
    const FetchOutcome outcome = fetchFrom(server.port(), "GET", QByteArray(), 4096, 300);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("server silent"));
    QCOMPARE(outcome.body, QByteArray("half"));
}

void TestSimUpgradeClient::fetchGivesUpWithoutAConnection()
{
    quint16 closed_port = 0;
    {
        // Binding a probe and letting it go out of scope yields a port that was free a moment ago
        // and that no server here listens on. The error text comes from the system, so only its
        // presence is checked.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed_port = probe.serverPort();
    }
    const FetchOutcome outcome = fetchFrom(closed_port, "GET", QByteArray());
    QVERIFY(!outcome.ok);
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(outcome.status, 0);
}

void TestSimUpgradeClient::checkerRefusesLayouts_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");

    // The control row: it goes through the same build, derive and reseal steps, so a refusal in
    // another row is due to its changed field.
    QTest::newRow("intact") << ""
                            << "";
    QTest::newRow("empty file") << "empty"
                                << "Package shorter than its header";
    QTest::newRow("module count beyond its headers") << "module count"
                                                     << "Package header invalid";
    // The offset is set to the file's size, the first position with no data behind it.
    QTest::newRow("module data beyond the file") << "module offset"
                                                 << "lies outside the package";
    QTest::newRow("no camera module") << "device id"
                                      << "Package holds no camera module";
    QTest::newRow("camera package of another size") << "unite size"
                                                    << "Camera package header invalid";
    QTest::newRow("packet beyond its package") << "packet offset"
                                               << "Camera packet 0 lies outside its package";
}

// Sizes and offsets come from the file; each is checked before anything is read through
// it, with every digest made to agree so that only the layout check can refuse.
void TestSimUpgradeClient::checkerRefusesLayouts()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString error;
    const QString source = UpgradePackages::build(dir.path(), "1.0.2.3", 4000, &error);
    QVERIFY2(!source.isEmpty(), qPrintable(error));
    const QString ug = UpgradePackages::derive(source, &error);
    QVERIFY2(!ug.isEmpty(), qPrintable(error));
    QByteArray pkg = UpgradePackages::readAll(ug);
    // Read before any field changes, because cameraBase() takes it from the module header, which
    // one of the cases overwrites.
    const int base = UpgradePackages::cameraBase(pkg);
    constexpr int kModule = UpgradePackages::kHeader;
    if (change == "empty") {
        pkg.clear();
    } else if (change == "module count") {
        UpgradePackages::setU32(pkg, 0x0C, 2);
    } else if (change == "module offset") {
        UpgradePackages::setU32(pkg, kModule + 0x08, quint32(pkg.size()));
        UpgradePackages::resealModule(pkg);
    } else if (change == "device id") {
        UpgradePackages::setU32(pkg, kModule, 2);
        UpgradePackages::resealModule(pkg);
    } else if (change == "unite size") {
        // One byte less than the real size. Resealing reads the changed field, so the camera
        // digest covers one byte less too and still agrees with its header.
        UpgradePackages::setU32(pkg, base + 0x08, UpgradePackages::u32(pkg, base + 0x08) - 1);
        UpgradePackages::resealCameraHeader(pkg);
        UpgradePackages::resealModule(pkg);
    } else if (change == "packet offset") {
        UpgradePackages::setU32(pkg, UpgradePackages::packetHeader(pkg, 0) + 0x08,
                                quint32(UpgradePackages::cameraSize(pkg)));
        // The order runs from the inside out: each outer digest covers the headers within it, so
        // sealing an outer level first would leave it stale once an inner one is rewritten.
        UpgradePackages::resealPackets(pkg);
        UpgradePackages::resealCameraHeader(pkg);
        UpgradePackages::resealModule(pkg);
    }
    // Every case above changes a header, whose CRC-32 and the package MD5 then agree.
    if (!pkg.isEmpty()) {
        // The outermost seal comes last for the same reason. An emptied package has no header
        // fields to read, so it is skipped.
        UpgradePackages::resealPackage(pkg);
    }
    QVERIFY(UpgradePackages::write(ug, pkg));

    const SimPackageChecker::Result result = SimPackageChecker::check(
        ug, {UpgradePackages::kProduct, UpgradePackages::kBranch, UpgradePackages::kPlatform});
    QCOMPARE(result.ok, reason.isEmpty());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    if (result.ok) {
        QCOMPARE(result.version, 0x01000203u);
        // The source holds camera packets 0, 3 and 7, but derive() keeps only 0 and 7, so packet 7
        // moves up to index 1.
        QCOMPARE(result.packets.size(), 2);
        QCOMPARE(result.packets.at(0).id, 0u);
        QCOMPARE(result.packets.at(0).size, qint64(4000));
        QCOMPARE(result.packets.at(1).id, 7u);
        QCOMPARE(result.packets.at(0).name, QStringLiteral("part0"));
    }
}

QTEST_GUILESS_MAIN(TestSimUpgradeClient)
#include "tst_sim_upgrade_client.moc"
