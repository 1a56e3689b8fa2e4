/*
 * Runs the HTTP server inside the test process and drives it with curl, a Python client and raw
 * sockets to check framing, connection reuse, limits and time-outs. initTestCase has to come
 * first: it shortens the time-outs that later tests measure, starts the shared server and writes
 * the files it serves. Requests to that server reach handle(), which picks an answer by path and
 * records the request in seen_; tests then compare what the peer reports with what was recorded.
 * Tests that need other limits or a server of their own create a separate one.
 */
#include "LogCapture.h"
#include "PeerProcess.h"

#include "net/QHttpServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;
using qhttp::server::QHttpServer;
using qhttp::server::QHttpServerLimits;

namespace {

// Byte i of every streamed body is i % 256, as in the Python peers.
QByteArray pattern(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<char>(i & 0xff);
    }
    return out;
}

// Comparing digests keeps a mismatch between bodies of many megabytes down to two short strings in
// the test output. The lower-case hex matches what the /upload answer contains.
QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Writes a body of `size` pattern bytes in pieces whenever the response asks for more, and
// remembers how much was ever queued at once.
class StreamWriter : public QObject
{
public:
    // The request is the parent, so the writer is deleted along with it and nobody has to keep the
    // pointer.
    StreamWriter(QHttpRequest* request, QHttpResponse* response, qint64 size, qint64* max_pending)
        : QObject(request)
        , response_(response)
        , left_(size)
        , max_pending_(max_pending)
    {
        // Connected before the first write, so that a readyForMore signal caused by that write is
        // not missed.
        connect(response, &QHttpResponse::readyForMore, this, &StreamWriter::next);
        // The first piece is written without being asked for, to get the stream going.
        next();
    }

private:
    // Writes at most one piece per call, which bounds what is queued. A size of 150000 goes out as
    // 65536, 65536 and 18928 bytes.
    void next()
    {
        // Shared by all writers. Its length is a multiple of 256, so each piece continues the
        // pattern exactly where the last one stopped.
        static const QByteArray piece = pattern(64 * 1024);
        // A body of size 0 ends here without a write.
        if (left_ <= 0) {
            response_->end();
            return;
        }
        const qint64 n = qMin<qint64>(left_, piece.size());
        response_->write(n == piece.size() ? piece : piece.left(static_cast<int>(n)));
        left_ -= n;
        *max_pending_ = qMax(*max_pending_, response_->bytesPending());
        // The end follows the last piece directly instead of waiting for another readyForMore.
        if (left_ <= 0) {
            response_->end();
        }
    }

    QHttpResponse* response_;
    qint64 left_;
    // Points to a member of the test object, so the highest value can still be read after the
    // writer is gone.
    qint64* max_pending_;
};

// One request as the handler met it. The peer port identifies the connection, and ended stays
// false when the body was never completed.
struct Seen
{
    QString path;
    quint16 peer_port = 0;
    bool ended = false;
};

} // namespace

// One server and its records are shared by most tests. seen_ and max_pending_ keep growing from
// test to test, so a test that checks them resets them first.
class TestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void curlKeepAlive();
    void curlUploads_data();
    void curlUploads();
    void curlStreamedDownloads_data();
    void curlStreamedDownloads();
    void curlHeadRequest();
    void fileBodiesGoByKernel_data();
    void fileBodiesGoByKernel();
    void readerOfFileStallsAlone();
    void readerLeavingMidFileFreesSlot();
    void pythonKeepAlive();
    void pythonChunkedUpload();
    void pipelinedAnswersInOrder();
    void headSplitByteByByte();
    void oversizedHeads_data();
    void oversizedHeads();
    void malformedRequests_data();
    void malformedRequests();
    void clientStallsMidBody();
    void clientClosesMidBody();
    void slowHeadTimesOut();
    void idleConnectionCloses();
    void collectDataCutsRequest();
    void http10StreamEndsWithClose();
    void clientNotReadingAnswers();
    void connectionLimit();
    void listenAndStop();

private:
    void handle(QHttpRequest* request, QHttpResponse* response);
    // Port 0 stands for the shared server; tests with their own server pass its port.
    QJsonObject python(const QString& scenario, quint16 port = 0);
    QByteArray curl(const QStringList& args, bool* ok);
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    QHttpServer server_;
    // In order of arrival. It must only be cleared while no request is in progress, because the
    // end handler of each request writes to its entry by index.
    QList<Seen> seen_;
    // Highest value of bytesPending() that a StreamWriter has seen since the last reset.
    qint64 max_pending_ = 0;
    QTemporaryDir dir_;
    // The content of body.bin, kept in memory for comparison with what the peers receive.
    QByteArray file_data_;
};

namespace {

constexpr qint64 kLargeFileBytes = 48 * 1024 * 1024;

// How many file answers went wholly by sendfile: the server's own account of each.
int countKernelSent(const LogCapture& log, qint64 bytes)
{
    return log.count(
        QtDebugMsg,
        QStringLiteral("HTTP answer body from a file: %1 bytes by sendfile, 0 copied").arg(bytes));
}

// A raw connection that has asked for `path` and is yet to read the answer.
std::unique_ptr<QTcpSocket> askRaw(quint16 port, const QByteArray& path)
{
    auto socket = std::make_unique<QTcpSocket>();
    // Once 64 KiB are waiting unread, Qt stops taking data from the socket. The kernel buffers
    // then fill up and the server's sends stall; without the limit, the event loop would pull in
    // the whole file.
    socket->setReadBufferSize(64 * 1024);
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Callers have to check for null before they use the socket.
    if (!socket->waitForConnected(5000)) {
        return nullptr;
    }
    socket->write("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    // Hands the request to the kernel now rather than on the next turn of the event loop.
    socket->flush();
    return socket;
}

} // namespace

// Request handler of the shared server. Each path stands for one way of producing an answer, and
// the answer may come at once, at the request's end, piece by piece or not at all.
void TestHttpServer::handle(QHttpRequest* request, QHttpResponse* response)
{
    const QString path = request->url().path();
    const QUrlQuery query(request->url());
    // The entry is remembered by index, since a reference could become invalid when the list grows
    // for a later request.
    const int index = seen_.size();
    seen_.append(Seen{path, request->remotePort(), false});
    // Connected before the end handlers of the paths below, so the request is marked as ended by
    // the time they answer.
    connect(request, &QHttpRequest::end, this, [this, index] { seen_[index].ended = true; });

    if (path == "/json") {
        response->addHeader("Content-Type", "application/json");
        response->end(R"({"ok":true})");
    } else if (path == "/echo") {
        request->collectData(1 << 20);
        // The response is the context object, so the answer is not attempted once the response has
        // been destroyed.
        connect(request, &QHttpRequest::end, response,
                [request, response] { response->end(request->collectedData()); });
    } else if (path == "/collect") {
        // Answers with the number of bytes kept, which is 1024 for a longer body.
        request->collectData(1024);
        connect(request, &QHttpRequest::end, response, [request, response] {
            response->end(QByteArray::number(request->collectedData().size()));
        });
    } else if (path == "/upload") {
        // The body is hashed as it arrives and not stored. Digest and counter live on the heap
        // because the lambdas run after handle() has returned.
        auto* hash = new QCryptographicHash(QCryptographicHash::Md5);
        auto* size = new qint64(0);
        // Ties everything to the request: when the request deletes this child, the digest and the
        // counter are freed and the two connections below are dropped.
        auto* owner = new QObject(request);
        connect(owner, &QObject::destroyed, [hash, size] {
            delete hash;
            delete size;
        });
        connect(request, &QHttpRequest::data, owner, [hash, size](const QByteArray& d) {
            hash->addData(d);
            *size += d.size();
        });
        connect(request, &QHttpRequest::end, owner, [hash, size, response] {
            // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond
            // these sizes.
            response->end(QJsonDocument(QJsonObject{{"size", double(*size)},
                                                    {"md5", QString(hash->result().toHex())}})
                              .toJson(QJsonDocument::Compact));
        });
    } else if (path == "/stream") {
        // A missing or unreadable size gives 0 and therefore an empty body.
        const qint64 size = query.queryItemValue("size").toLongLong();
        // Without a declared length the server has to mark the body's end itself, by chunks or,
        // for HTTP/1.0, by closing.
        if (query.queryItemValue("chunked") != "1") {
            response->addHeader("Content-Length", size);
        }
        new StreamWriter(request, response, size, &max_pending_);
    } else if (path == "/file") {
        auto* file = new QFile(dir_.path() + "/body.bin");
        file->open(QIODevice::ReadOnly);
        response->streamBody(file);
    } else if (path == "/part") {
        // A file from a position the handler chose, as a resumed download would be.
        auto* file = new QFile(dir_.path() + "/" + query.queryItemValue("name"));
        file->open(QIODevice::ReadOnly);
        // The body begins at the file's current position: from=1000003 in the 5242897 bytes of
        // body.bin leaves 4242894 to send.
        file->seek(query.queryItemValue("from").toLongLong());
        response->streamBody(file);
    } else if (path == "/blob") {
        // Built once, as clientNotReadingAnswers asks for it 2000 times.
        static const QByteArray blob = pattern(65536);
        response->end(blob);
    } else if (path == "/never") {
        // Left unanswered: the transfer time-out has to end it.
    } else {
        response->setStatusCode(404);
        response->end("no such path");
    }
}

void TestHttpServer::initTestCase()
{
    QHttpServerLimits limits;
    // Short limits keep the run quick, and the tests' lower bounds sit just below them: 1.2 s for
    // the idle limit, 1.8 s for the head limit and 900 ms for the transfer limit. Change a limit
    // and its bound together.
    limits.idle_timeout_ms = 1500;
    limits.head_timeout_ms = 2000;
    limits.io_timeout_ms = 1000;
    limits.linger_ms = 500;
    server_.setLimits(limits);
    QVERIFY(server_.listen(QHostAddress::LocalHost, 0,
                           [this](QHttpRequest* req, QHttpResponse* resp) { handle(req, resp); }));
    QVERIFY(server_.serverPort() != 0);

    // The extra 17 bytes keep the file from ending on a round block boundary.
    file_data_ = pattern(5 * 1024 * 1024 + 17);
    QFile file(dir_.path() + "/body.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(file_data_);
    // Opening for writing is enough to create a file of length 0. All three files are closed when
    // this function returns, before the first test reads them.
    QFile empty(dir_.path() + "/empty.bin");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    // Larger than the kernel's socket buffers on loopback, so a reader that stops holds the
    // server's side at a full socket.
    QFile large(dir_.path() + "/large.bin");
    QVERIFY(large.open(QIODevice::WriteOnly));
    // Repeats the 5242897 bytes nine times and fills up with the first 3145575, which gives
    // exactly 50331648. The file as a whole is therefore not one unbroken pattern.
    for (qint64 done = 0; done < kLargeFileBytes; done += file_data_.size())
        large.write(file_data_.left(int(qMin<qint64>(file_data_.size(), kLargeFileBytes - done))));
}

// Runs one scenario of the Python client and returns the JSON object it prints. On failure the
// peer's errors are logged and the result is an empty object, so comparisons with expected values
// fail in the calling test.
QJsonObject TestHttpServer::python(const QString& scenario, quint16 port)
{
    PeerProcess peer;
    const bool done = peer.run(QStringLiteral("python3"),
                               {QStringLiteral(NET_TEST_DIR "/peer_client.py"),
                                QString::number(port ? port : server_.serverPort()), scenario},
                               30000);
    const QByteArray out = peer.output();
    if (!done || peer.exitCode() != 0) {
        qWarning() << "peer_client.py" << scenario << "failed:" << peer.errors();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(out).object();
}

// The 30 s limit makes curl give up and explain itself before the 40 s limit on the process
// applies. An HTTP error status does not make curl fail here, so ok speaks only for the transfer.
QByteArray TestHttpServer::curl(const QStringList& args, bool* ok)
{
    PeerProcess peer;
    *ok = peer.run(QStringLiteral("curl"), QStringList{"-sS", "--max-time", "30"} + args, 40000)
          && peer.exitCode() == 0;
    if (!*ok) {
        qWarning() << "curl failed:" << peer.errors();
    }
    return peer.output();
}

void TestHttpServer::curlKeepAlive()
{
    seen_.clear();
    bool ok = false;
    // curl prints the -w text after each transfer, and num_connects counts the new connections it
    // needed. The first line therefore ends in 1 and the two that reuse the connection end in 0.
    // Each URL takes an -o of its own.
    const QByteArray out
        = curl({"-w", "%{http_code} %{num_connects}\\n", "-o", "/dev/null", url("/json"), "-o",
                "/dev/null", url("/json?b"), "-o", "/dev/null", url("/json?c")},
               &ok);
    QVERIFY(ok);
    QCOMPARE(out, QByteArray("200 1\n200 0\n200 0\n"));
    QCOMPARE(seen_.size(), 3);
    QCOMPARE(seen_.at(1).peer_port, seen_.at(0).peer_port);
    QCOMPARE(seen_.at(2).peer_port, seen_.at(0).peer_port);
}

void TestHttpServer::curlUploads_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("content-length") << QStringList();
    // With this header curl sends the file in chunks and declares no length.
    QTest::newRow("chunked") << QStringList{"-H", "Transfer-Encoding: chunked"};
    // curl waits this long for "100 Continue" before sending anyway; the answer must come
    // well before that.
    QTest::newRow("expect 100-continue")
        << QStringList{"-H", "Expect: 100-continue", "--expect100-timeout", "20"};
}

void TestHttpServer::curlUploads()
{
    QFETCH(QStringList, options);
    // Contains every byte value, including CR, LF and zero, and ends 5 bytes past a round size.
    const QByteArray data = pattern(3 * 1024 * 1024 + 5);
    const QString path = dir_.path() + "/upload.bin";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    // The --data-binary option sends the file unchanged, whereas plain -d would strip its line
    // breaks.
    const QByteArray out
        = curl(options + QStringList{"--data-binary", "@" + path, url("/upload")}, &ok);
    QVERIFY(ok);
    // For the Expect row, curl would hold the body back for 20 s, so finishing within 10 s proves
    // that 100 Continue was sent.
    QVERIFY(clock.elapsed() < 10000);
    const QJsonObject answer = QJsonDocument::fromJson(out).object();
    QCOMPARE(qint64(answer.value("size").toDouble()), qint64(data.size()));
    QCOMPARE(answer.value("md5").toString().toLatin1(), md5Hex(data));
}

void TestHttpServer::curlStreamedDownloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("framing");
    QTest::newRow("declared length, 64 MiB")
        << "/stream?size=67108864" << 64 * 1024 * 1024 << QByteArray("content-length");
    // The size is 3 bytes more than 128 pieces of 64 KiB, so the stream ends with a very short
    // write.
    QTest::newRow("chunked, 8 MiB")
        << "/stream?size=8388611&chunked=1" << 8388611 << QByteArray("transfer-encoding: chunked");
    QTest::newRow("from a file") << "/file" << 5 * 1024 * 1024 + 17
                                 << QByteArray("content-length: 5242897");
}

void TestHttpServer::curlStreamedDownloads()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(QByteArray, framing);
    // The record may hold a value from an earlier row. The /file row uses no StreamWriter and
    // leaves it at 0, so the last check matters for the /stream rows.
    max_pending_ = 0;
    const QString target = dir_.path() + "/download.bin";
    const QString head = dir_.path() + "/head.txt";
    bool ok = false;
    // The -D option stores the answer's head in a file of its own, where the framing is looked up
    // in lower case.
    curl({"--limit-rate", "200M", "-D", head, "-o", target, url(path)}, &ok);
    QVERIFY(ok);
    QFile got(target);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.size(), qint64(size));
    QCryptographicHash hash(QCryptographicHash::Md5);
    QVERIFY(hash.addData(&got));
    QCOMPARE(hash.result().toHex(), md5Hex(path == "/file" ? file_data_ : pattern(size)));
    QFile head_file(head);
    QVERIFY(head_file.open(QIODevice::ReadOnly));
    QVERIFY(head_file.readAll().toLower().contains(framing));
    // Never more queued than one piece beyond the low-water mark.
    QVERIFY2(max_pending_ <= QHttpResponse::kLowWaterBytes + 64 * 1024 + 64,
             qPrintable(QString::number(max_pending_)));
}

// The handler treats HEAD like GET and still writes 1000 bytes. The server must announce that
// length but keep the bytes off the connection.
void TestHttpServer::curlHeadRequest()
{
    bool ok = false;
    const QByteArray out = curl({"-I", url("/stream?size=1000")}, &ok);
    QVERIFY(ok);
    QVERIFY(out.toLower().contains("content-length: 1000"));
    QVERIFY(out.endsWith("\r\n\r\n")); // head only
}

void TestHttpServer::fileBodiesGoByKernel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray body = pattern(5 * 1024 * 1024 + 17);
    QTest::newRow("empty file") << "empty.bin" << 0 << QByteArray();
    QTest::newRow("whole file") << "body.bin" << 0 << body;
    QTest::newRow("from an odd offset") << "body.bin" << 1000003 << body.mid(1000003);
    QTest::newRow("last byte") << "body.bin" << body.size() - 1 << body.right(1);
    // Starting at the very end leaves nothing to send, yet a valid empty answer is expected.
    QTest::newRow("at its end") << "body.bin" << body.size() << QByteArray();
}

void TestHttpServer::fileBodiesGoByKernel()
{
    QFETCH(QString, name);
    QFETCH(int, from);
    QFETCH(QByteArray, expected);
    // Has to exist before the requests are made, so that it sees the server's message about each
    // file.
    const LogCapture log;
    const QString first = dir_.path() + "/first.bin";
    const QString second = dir_.path() + "/second.bin";
    const QString part = QStringLiteral("/part?name=%1&from=%2").arg(name).arg(from);
    // Twice on one connection: the answer after a file sent by the kernel starts clean.
    bool ok = false;
    curl({"-o", first, url(part), "-o", second, url(part)}, &ok);
    QVERIFY(ok);
    for (const QString& target : {first, second}) {
        QFile got(target);
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QByteArray bytes = got.readAll();
        QCOMPARE(bytes.size(), expected.size());
        QCOMPARE(md5Hex(bytes), md5Hex(expected));
    }
    // Each of the two transfers must be logged with the expected size; for an empty body the
    // message is looked up with 0 bytes.
    QVERIFY2(countKernelSent(log, expected.size()) == 2, qPrintable(log.dump()));
}

void TestHttpServer::readerOfFileStallsAlone()
{
    const LogCapture log;
    // This reader takes the head and a little of the body, then nothing.
    const auto stalled = askRaw(server_.serverPort(), "/part?name=large.bin&from=0");
    QVERIFY(stalled);
    // The answer has started. From here on nothing reads from this socket, and 48 MiB cannot fit
    // into its buffer and the kernel's.
    QTRY_VERIFY(stalled->bytesAvailable() > 0);
    QTRY_COMPARE(server_.connectionCount(), 1);
    // Another reader is served in full meanwhile.
    bool ok = false;
    const QString target = dir_.path() + "/while-stalled.bin";
    curl({"-o", target, url("/file")}, &ok);
    QVERIFY(ok);
    QFile got(target);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(md5Hex(got.readAll()), md5Hex(file_data_));
    // Counts only the complete transfer of body.bin, as the stalled answer has a different size.
    QCOMPARE(countKernelSent(log, file_data_.size()), 1);
    // The transfer time-out ends the stalled answer.
    QTRY_COMPARE_WITH_TIMEOUT(server_.connectionCount(), 0, 10000);
    // The stalled file never went out in full, so its message must be missing.
    QCOMPARE(countKernelSent(log, kLargeFileBytes), 0);
}

void TestHttpServer::readerLeavingMidFileFreesSlot()
{
    QHttpServer single;
    QHttpServerLimits limits;
    // With a single slot, one that is not given back would keep the next reader from being served.
    limits.max_connections = 1;
    single.setLimits(limits);
    const QString path = dir_.path() + "/large.bin";
    QVERIFY(single.listen(QHostAddress::LocalHost, 0, [path](QHttpRequest*, QHttpResponse* resp) {
        auto* file = new QFile(path);
        file->open(QIODevice::ReadOnly);
        resp->streamBody(file);
    }));
    // Readers that reset the connection while the server is busy sending: the server must
    // take the failed send (no SIGPIPE ends the process) and give the one slot back.
    for (int round = 0; round < 5; ++round) {
        const auto reader = askRaw(single.serverPort(), "/");
        QVERIFY(reader);
        qint64 received = 0;
        QElapsedTimer clock;
        clock.start();
        // Reading 4 MiB of 48 makes sure the server still has plenty to send when the connection
        // is reset. The clock ends the loop if the data stops coming.
        while (received < 4 * 1024 * 1024 && clock.elapsed() < 10000) {
            // Runs the event loop, without which the reader's socket would take in no data.
            QTest::qWait(1);
            received += reader->readAll().size();
        }
        QVERIFY(received >= 4 * 1024 * 1024);
        reader->abort();
        // The slot has to be free before the next round connects, or that reader would be over the
        // limit.
        QTRY_COMPARE(single.connectionCount(), 0);
    }
    const auto next = askRaw(single.serverPort(), "/");
    QVERIFY(next);
    // Twelve bytes are just enough for the protocol version and status code compared below.
    QTRY_VERIFY(next->bytesAvailable() >= 12);
    QVERIFY(next->read(12) == "HTTP/1.1 200");
}

void TestHttpServer::pythonKeepAlive()
{
    seen_.clear();
    const QJsonObject out = python("keepalive");
    QCOMPARE(out.value("bodies").toArray().size(), 5);
    QCOMPARE(out.value("bodies").toArray().at(4).toString(), QStringLiteral(R"({"ok":true})"));
    QCOMPARE(seen_.size(), 5);
    // One source port for all five requests means they shared one connection.
    for (const Seen& s : seen_) {
        QCOMPARE(s.peer_port, seen_.first().peer_port);
    }
}

void TestHttpServer::pythonChunkedUpload()
{
    const QJsonObject out = python("chunked-upload");
    QCOMPARE(out.value("status").toInt(), 200);
    QCOMPARE(out.value("answer").toObject().value("size").toInt(), out.value("size").toInt());
    // The Python client computes this digest from what it sent, so a chunk lost or joined wrongly
    // by the server would show.
    QCOMPARE(out.value("answer").toObject().value("md5").toString(), out.value("md5").toString());
}

void TestHttpServer::pipelinedAnswersInOrder()
{
    seen_.clear();
    const QJsonObject out = python("pipelined");
    const QJsonArray answers = out.value("answers").toArray();
    QCOMPARE(answers.size(), 4);
    QCOMPARE(answers.at(0).toObject().value("body").toString(), QStringLiteral(R"({"ok":true})"));
    QCOMPARE(answers.at(1).toObject().value("body").toString(), QStringLiteral("hello"));
    QCOMPARE(answers.at(2).toObject().value("body").toString(), QStringLiteral("abcde"));
    // The last answer announces the close, and the peer then has to see the connection end.
    QCOMPARE(answers.at(3).toObject().value("headers").toObject().value("connection").toString(),
             QStringLiteral("close"));
    QVERIFY(out.value("closed").toBool());
    QCOMPARE(seen_.size(), 4);
}

void TestHttpServer::headSplitByteByByte()
{
    // The head arrives in many tiny reads, so the server has to keep what it has parsed so far and
    // still answer exactly once.
    const QJsonObject out = python("bytewise");
    const QJsonArray answers = out.value("answers").toArray();
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0).toObject().value("status").toInt(), 200);
    QCOMPARE(answers.at(0).toObject().value("body").toString(), QStringLiteral("hello world"));
}

void TestHttpServer::oversizedHeads_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("20 KiB head") << "oversized-head";
    QTest::newRow("150 header fields") << "too-many-headers";
}

void TestHttpServer::oversizedHeads()
{
    QFETCH(QString, scenario);
    seen_.clear();
    const QJsonObject out = python(scenario);
    QCOMPARE(out.value("answers").toArray().at(0).toObject().value("status").toInt(), 431);
    QVERIFY(out.value("closed").toBool());
    // The server answers 431 by itself; a head that is too large must not reach the handler.
    QVERIFY(seen_.isEmpty());
}

void TestHttpServer::malformedRequests_data()
{
    QTest::addColumn<QString>("scenario");
    for (const char* name : {"malformed-garbage", "malformed-chunk", "malformed-smuggling",
                             "malformed-field", "malformed-version"}) {
        // The row is named after its scenario. Qt Test stores a const char* as a QString, which
        // fits the column type.
        QTest::newRow(name) << name;
    }
}

void TestHttpServer::malformedRequests()
{
    QFETCH(QString, scenario);
    // seen_ is not checked here, because a bad chunk can turn up after the head has already been
    // handed to the handler.
    const QJsonObject out = python(scenario);
    QCOMPARE(out.value("answers").toArray().at(0).toObject().value("status").toInt(), 400);
    QVERIFY(out.value("closed").toBool());
}

void TestHttpServer::clientStallsMidBody()
{
    seen_.clear();
    QElapsedTimer clock;
    clock.start();
    const QJsonObject out = python("stall-mid-body");
    QCOMPARE(out.value("answers").toArray().at(0).toObject().value("status").toInt(), 408);
    QVERIFY(out.value("closed").toBool());
    // The transfer limit is 1000 ms, so an earlier answer would mean the server did not wait for
    // the rest of the body.
    QVERIFY(clock.elapsed() >= 900);
    QCOMPARE(seen_.size(), 1);
    // The handler got the request once its head was complete, but must not be told that the body
    // has ended.
    QVERIFY(!seen_.first().ended);
}

void TestHttpServer::clientClosesMidBody()
{
    seen_.clear();
    QVERIFY(!python("close-mid-body").isEmpty());
    // The server notices the closed connection only when its events are processed, so this waits
    // instead of comparing once.
    QTRY_COMPARE(server_.connectionCount(), 0);
    QCOMPARE(seen_.size(), 1);
    QVERIFY(!seen_.first().ended);
    // A handler that never answers is cut off by the transfer time-out as well.
    bool ok = false;
    curl({"-o", "/dev/null", url("/never")}, &ok);
    QVERIFY(!ok);
    QTRY_COMPARE(server_.connectionCount(), 0);
    // The body goes to /dev/null, so empty output is expected. The call stands left of the && and
    // has therefore set ok before it is read.
    QVERIFY(curl({"-o", "/dev/null", url("/json")}, &ok).isEmpty() && ok);
}

void TestHttpServer::slowHeadTimesOut()
{
    // One header line every 100 ms keeps the connection busy but the head never ends.
    const QJsonObject out = python("slow-head");
    QVERIFY2(out.value("answer").toString().startsWith("HTTP/1.1 408"),
             qPrintable(out.value("answer").toString()));
    // The head limit is 2000 ms from the start. A limit restarted by each line would keep the
    // connection open past the upper bound of 6 s.
    QVERIFY(out.value("seconds").toDouble() >= 1.8);
    QVERIFY(out.value("seconds").toDouble() < 6);
}

void TestHttpServer::idleConnectionCloses()
{
    const QJsonObject out = python("idle");
    QCOMPARE(out.value("answers").toArray().at(0).toObject().value("status").toInt(), 200);
    QVERIFY(out.value("closed").toBool());
    // The idle limit is 1500 ms and counts after the answer; the bound leaves room for inaccuracy.
    QVERIFY(out.value("seconds").toDouble() >= 1.2);
}

void TestHttpServer::collectDataCutsRequest()
{
    seen_.clear();
    const QJsonObject out = python("collect-cut");
    QCOMPARE(out.value("status").toInt(), 200);
    QCOMPARE(out.value("body").toString(), QStringLiteral("1024"));
    // Part of the body was left unread, so the connection cannot carry another request and the
    // answer has to say so.
    QCOMPARE(out.value("connection").toString(), QStringLiteral("close"));
    QCOMPARE(seen_.size(), 1);
    // Reaching the collect limit counts as the request's end, unlike the stalled and broken bodies
    // above.
    QVERIFY(seen_.first().ended);
}

void TestHttpServer::http10StreamEndsWithClose()
{
    const QJsonObject out = python("http10");
    QVERIFY(out.value("head").toString().startsWith("HTTP/1.1 200"));
    // HTTP/1.0 knows no chunked coding, so with no length declared only the closed connection
    // marks the end of this body.
    QVERIFY(!out.value("head").toString().toLower().contains("chunked"));
    QCOMPARE(out.value("size").toInt(), 100000);
    QCOMPARE(out.value("md5").toString().toLatin1(), md5Hex(pattern(100000)));
}

void TestHttpServer::clientNotReadingAnswers()
{
    // 2000 pipelined requests for 64 KiB each, 125 MiB of answers, and the client reads
    // nothing for 0.8 s. The server must not queue them all: by the time the client starts
    // reading, only as many requests may have been handled as fit the output limit and the
    // kernel's socket buffers.
    seen_.clear();
    QProcess peer;
    // Stays -1 until the peer's marker has been seen, so that a missing marker fails the check
    // below.
    int handled_before_reading = -1;
    QByteArray out;
    connect(&peer, &QProcess::readyReadStandardOutput, this, [&] {
        out += peer.readAllStandardOutput();
        // Taken once, at the first sight of the marker. The output is gathered first because the
        // marker may arrive in parts.
        if (handled_before_reading < 0 && out.contains("READING")) {
            handled_before_reading = seen_.size();
        }
    });
    // Created before the start so that an early exit is not missed. The signal is overloaded, so
    // the variant has to be named.
    QSignalSpy finished(&peer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    peer.start(QStringLiteral("python3"), {QStringLiteral(NET_TEST_DIR "/peer_client.py"),
                                           QString::number(server_.serverPort()), "no-read"});
    // Waiting runs the event loop, which the marker handler above depends on.
    QVERIFY(finished.wait(30000));
    QCOMPARE(peer.exitCode(), 0);
    out += peer.readAllStandardOutput();
    // The marker comes before the result in the output, so parsing starts at the first brace.
    const QJsonObject result = QJsonDocument::fromJson(out.mid(out.indexOf('{'))).object();
    QCOMPARE(result.value("answers").toInt(), 2000);
    QCOMPARE(seen_.size(), 2000);
    QVERIFY(handled_before_reading >= 1);
    // 500 answers of 64 KiB would be about 31 MiB, a quarter of the total, so the bound is
    // generous but still excludes a server that queues everything.
    QVERIFY2(handled_before_reading < 500, qPrintable(QString::number(handled_before_reading)));
}

void TestHttpServer::connectionLimit()
{
    QHttpServer small;
    QHttpServerLimits limits;
    limits.max_connections = 2;
    small.setLimits(limits);
    QVERIFY(small.listen(QHostAddress::LocalHost, 0,
                         [](QHttpRequest*, QHttpResponse* resp) { resp->end("ok"); }));
    const QJsonObject out = python("busy", small.serverPort());
    // The connection beyond the two slots is answered with 503 and closed. The later 200 shows
    // that a slot becomes usable again once it is free.
    QCOMPARE(out.value("answers").toArray().at(0).toObject().value("status").toInt(), 503);
    QVERIFY(out.value("closed").toBool());
    QCOMPARE(out.value("after").toInt(), 200);
}

void TestHttpServer::listenAndStop()
{
    QHttpServer other;
    // The port is already taken by the shared server. The failed attempt must leave the object not
    // listening and able to try again on another port.
    QVERIFY(!other.listen(QHostAddress::LocalHost, server_.serverPort(), {}));
    QVERIFY(!other.isListening());
    QVERIFY(other.listen(QHostAddress::LocalHost, 0, {}));
    QVERIFY(other.isListening());
    const quint16 port = other.serverPort();
    other.stopListening();
    QVERIFY(!other.isListening());
    bool ok = false;
    // After the stop nothing accepts on the old port, so curl must fail to connect.
    curl({"-o", "/dev/null", QStringLiteral("http://127.0.0.1:%1/").arg(port)}, &ok);
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
