#include "LogCapture.h"
#include "NamespaceChild.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServiceThread.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using kalo::pc::GlobalParams;
using kalo::pc::HttpServiceConfig;
using kalo::pc::HttpServiceThread;
using qhttp::server::QHttpServerLimits;

namespace {

constexpr int kWaitMs = 10000;
const char* const kNamespaceFlag = "SERVICE_SLOTS_IN_NETNS";
const QByteArray kQuestion = "GET /common?cmd=1 HTTP/1.1\r\nHost: pc\r\n\r\n";

class Params : public GlobalParams
{
public:
    explicit Params(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A raw connection from `source`, an address of this machine, so that the service sees
// that address as its peer; null if it did not connect.
std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& source, const QHostAddress& server,
                                        quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(source)) {
        qWarning() << "cannot bind" << source << socket->errorString();
        return nullptr;
    }
    socket->connectToHost(server, port);
    if (!socket->waitForConnected(kWaitMs)) {
        qWarning() << "cannot connect from" << source << socket->errorString();
        return nullptr;
    }
    return socket;
}

// Connections the service has not closed (yet).
int stillOpen(const Sockets& sockets)
{
    int open = 0;
    for (const auto& socket : sockets) {
        socket->readAll();
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

// The status of the service's answer to one camera question from `source`, 0 for none.
int statusFrom(const QHostAddress& source, const QHostAddress& server, quint16 port)
{
    const auto socket = connectFrom(source, server, port);
    if (!socket)
        return 0;
    socket->write(kQuestion);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.contains("\r\n") && clock.elapsed() < kWaitMs
           && socket->state() == QAbstractSocket::ConnectedState) {
        socket->waitForReadyRead(100);
        answer += socket->readAll();
    }
    answer += socket->readAll();
    if (!answer.startsWith("HTTP/1.1 "))
        return 0;
    return answer.mid(9, 3).toInt();
}

} // namespace

// How the PC-side service keeps its connection slots for cameras: peers that withhold,
// trickle or crowd are closed, and a camera asking afterwards is served. Peers are distinct
// loopback addresses; one off the camera link exists only in a private network namespace.
class TestServiceSlots : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedPeersHoldNoSlot();
    void onePeerHoldsFewSlots();
    void trickledRequestsAreCut_data();
    void trickledRequestsAreCut();
    void idlePeersGiveWayWhenSlotsRunLow();

private:
    quint16 startService(const QHttpServerLimits& limits,
                         const QHostAddress& address = QHostAddress::LocalHost);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<Params> params_;
    std::unique_ptr<HttpServiceThread> service_;
};

void TestServiceSlots::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(tmp_->path() + "/firmware"));
    params_ = std::make_unique<Params>(tmp_->path() + "/config/pravix_macos.ini");
}

void TestServiceSlots::cleanup()
{
    service_.reset();
    params_.reset();
    tmp_.reset();
}

quint16 TestServiceSlots::startService(const QHttpServerLimits& limits, const QHostAddress& address)
{
    HttpServiceConfig config;
    config.params = params_.get();
    config.firmware_dir = tmp_->path() + "/firmware/";
    config.address = address;
    config.limits = limits;
    service_ = std::make_unique<HttpServiceThread>(config);
    service_->start();
    QElapsedTimer clock;
    clock.start();
    while (service_->server()->serverPort() == 0 && clock.elapsed() < kWaitMs)
        QTest::qWait(10);
    return service_->server()->serverPort();
}

void TestServiceSlots::refusedPeersHoldNoSlot()
{
    if (!NamespaceChild::isChild(kNamespaceFlag)) {
        if (!NamespaceChild::available() || QStandardPaths::findExecutable("ip").isEmpty())
            QSKIP("no private network namespace on this machine");
        const NamespaceChild::Outcome outcome
            = NamespaceChild::run(kNamespaceFlag, {"refusedPeersHoldNoSlot"}, 60000);
        QVERIFY2(outcome.passed, outcome.verdict().constData());
        QVERIFY2(outcome.output.contains("Totals: 3 passed, 0 failed"),
                 outcome.verdict().constData());
        return;
    }
    QProcess ip;
    ip.start("ip", {"addr", "add", "10.9.9.9/32", "dev", "lo"});
    QVERIFY(ip.waitForFinished(kWaitMs));
    QCOMPARE(ip.exitCode(), 0);

    QHttpServerLimits limits = HttpServiceConfig::serviceLimits();
    limits.max_connections = 4;
    const quint16 port = startService(limits, QHostAddress::AnyIPv4);
    QVERIFY(port != 0);
    const QHostAddress stranger("10.9.9.9");
    LogCapture capture;
    Sockets sockets;
    for (int i = 0; i < 10; ++i) {
        sockets.push_back(connectFrom(stranger, stranger, port));
        QVERIFY(sockets.back());
    }
    QTRY_COMPARE_WITH_TIMEOUT(stillOpen(sockets), 0, kWaitMs);
    QCOMPARE(capture.count(QtWarningMsg, "refused a connection from 10.9.9.9"), 10);
    QCOMPARE(statusFrom(QHostAddress::LocalHost, QHostAddress::LocalHost, port), 200);
}

// With the service's own limits, one address opening more connections than there are
// slots keeps four; the rest are closed and another camera is served.
void TestServiceSlots::onePeerHoldsFewSlots()
{
    const QHttpServerLimits limits = HttpServiceConfig::serviceLimits();
    const quint16 port = startService(limits);
    QVERIFY(port != 0);
    LogCapture capture;
    Sockets sockets;
    const int opened = limits.max_connections + 44;
    for (int i = 0; i < opened; ++i) {
        sockets.push_back(connectFrom(QHostAddress("127.0.0.2"), QHostAddress::LocalHost, port));
        QVERIFY(sockets.back());
    }
    QTRY_COMPARE_WITH_TIMEOUT(stillOpen(sockets), limits.max_connections_per_peer, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(capture.count(QtWarningMsg, "closed a connection from 127.0.0.2"),
                              opened - limits.max_connections_per_peer, kWaitMs);
    QCOMPARE(statusFrom(QHostAddress("127.0.0.3"), QHostAddress::LocalHost, port), 200);
}

void TestServiceSlots::trickledRequestsAreCut_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<char>("trickled");

    QTest::newRow("empty lines before the request line") << QByteArray() << '\n';
    QTest::newRow("head") << QByteArray("GET /common?cmd=1 HTTP/1.1\r\nX-Pad: ") << 'x';
    QTest::newRow("body") << QByteArray(
        "POST / HTTP/1.1\r\nHost: pc\r\nContent-Length: 900\r\n\r\n")
                          << '{';
    QTest::newRow("chunk extension")
        << QByteArray("POST / HTTP/1.1\r\nHost: pc\r\nTransfer-Encoding: chunked\r\n\r\n5;") << 'e';
}

// One byte every 100 ms keeps the silence time-out from ever firing; the head's and the
// body's own deadlines end the request with 408 and close the connection.
void TestServiceSlots::trickledRequestsAreCut()
{
    QFETCH(QByteArray, opening);
    QFETCH(char, trickled);

    QHttpServerLimits limits = HttpServiceConfig::serviceLimits();
    limits.head_timeout_ms = 1000;
    limits.body_timeout_ms = 1000;
    limits.io_timeout_ms = 5000;
    const quint16 port = startService(limits);
    QVERIFY(port != 0);
    const auto socket = connectFrom(QHostAddress::LocalHost, QHostAddress::LocalHost, port);
    QVERIFY(socket);
    socket->write(opening);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < kWaitMs) {
        socket->write(&trickled, 1);
        socket->waitForReadyRead(100);
        answer += socket->readAll();
    }
    answer += socket->readAll();
    QVERIFY2(socket->state() != QAbstractSocket::ConnectedState, answer.constData());
    QVERIFY2(answer.startsWith("HTTP/1.1 408 "), answer.constData());
}

// Once three quarters of the slots are in use, idle kept-alive connections are closed
// within the shorter keep-alive instead of the usual minute.
void TestServiceSlots::idlePeersGiveWayWhenSlotsRunLow()
{
    QHttpServerLimits limits = HttpServiceConfig::serviceLimits();
    limits.max_connections = 8;
    limits.crowded_idle_timeout_ms = 300;
    const quint16 port = startService(limits);
    QVERIFY(port != 0);
    Sockets sockets;
    for (int i = 1; i <= 6; ++i) {
        sockets.push_back(
            connectFrom(QHostAddress(QString("127.0.1.%1").arg(i)), QHostAddress::LocalHost, port));
        QVERIFY(sockets.back());
    }
    QTRY_COMPARE_WITH_TIMEOUT(stillOpen(sockets), 0, kWaitMs);
    QCOMPARE(statusFrom(QHostAddress("127.0.0.3"), QHostAddress::LocalHost, port), 200);
}

QTEST_GUILESS_MAIN(TestServiceSlots)
#include "tst_ServiceSlots.moc"
