// The control API on the simulated camera: the time from a move request leaving the client
// to the camera taking the speed frame (median and p99 over many moves), then wrk's request
// rates for GET /v1/cameras beside the PC-side service's /common?cmd=1, both in this process
// as the application runs them (the API on the main thread, the service on its own). Prints
// figures; never fails on them.
#include "ApiRig.h"
#include "BenchFigures.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServiceThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMoves = 200;
constexpr int kWrkSeconds = 3;

class Params : public kalo::pc::GlobalParams
{
public:
    explicit Params(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
    return values[at];
}

// One kept-alive connection, so the figure is the API's and the camera's, not connecting.
class Client
{
public:
    explicit Client(quint16 port)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { received_ += socket_.readAll(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        spinUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    void send(const QByteArray& method, const QByteArray& path, const QByteArray& body)
    {
        received_.clear();
        socket_.write(method + ' ' + path + " HTTP/1.1\r\n" + ApiRig::standardHeaders()
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    // The answer to the last request has come whole (its bodies are short JSON objects).
    bool answered() const { return received_.contains("\r\n\r\n") && received_.endsWith('}'); }
    bool ok() const { return received_.startsWith("HTTP/1.1 200"); }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

// idle_ms: how long the camera's channel rests before each move. From rest (a button pressed
// after a pause) the frame that suspends tracking goes out at once and the speed frame one
// cycle later; right behind other frames both wait for their cycles.
void measureMoves(ApiRig& rig, int idle_ms, const char* label)
{
    Client client(rig.server->serverPort());
    const QByteArray move = QByteArray("/v1/cameras/") + ApiRig::kSerial + "/move";
    const QByteArray stop = QByteArray("/v1/cameras/") + ApiRig::kSerial + "/stop";
    std::vector<double> to_frame;
    std::vector<double> to_answer;
    int failures = 0;
    for (int i = 0; i < kMoves; ++i) {
        rig.settle();
        if (idle_ms > 0)
            spinUntil([] { return false; }, idle_ms);
        rig.camera->clearRecords();
        QElapsedTimer clock;
        clock.start();
        client.send("POST", move, R"({"pan": 1, "tilt": 0, "duration_ms": 200})");
        double answer_ms = -1;
        const bool seen = spinUntil(
            [&] {
                if (answer_ms < 0 && client.answered())
                    answer_ms = clock.nsecsElapsed() / 1e6;
                return !rig.speedFrames().isEmpty();
            },
            5000);
        const double frame_ms = clock.nsecsElapsed() / 1e6;
        spinUntil([&] { return client.answered(); }, 5000);
        if (!seen || !client.ok()) {
            ++failures;
        } else {
            to_frame.push_back(frame_ms);
            to_answer.push_back(answer_ms < 0 ? clock.nsecsElapsed() / 1e6 : answer_ms);
        }
        client.send("POST", stop, "{}");
        spinUntil([&] { return client.answered(); }, 5000);
    }
    if (to_frame.empty()) {
        std::printf("move: every request failed\n");
        return;
    }
    std::printf("move request to speed frame at the camera, %s, %zu moves (%d failed)\n", label,
                to_frame.size(), failures);
    std::printf("  to the frame:  median %.2f ms, p99 %.2f ms, max %.2f ms (target p99 at most "
                "25 ms)\n",
                percentile(to_frame, 0.5), percentile(to_frame, 0.99), percentile(to_frame, 1.0));
    std::printf("  to the answer: median %.2f ms, p99 %.2f ms\n", percentile(to_answer, 0.5),
                percentile(to_answer, 0.99));
}

using Load = BenchFigures::WrkFigures;

// wrk runs while this thread's event loop serves the API.
Load wrk(const QString& url, int connections, const QStringList& headers)
{
    QStringList args{"-t", QString::number(std::min(connections, 4)),
                     "-c", QString::number(connections),
                     "-d", QString("%1s").arg(kWrkSeconds)};
    for (const QString& header : headers)
        args << "-H" << header;
    args << url;
    QProcess process;
    process.start("wrk", args);
    const Load load;
    if (!process.waitForStarted(5000)
        || !spinUntil([&] { return process.state() == QProcess::NotRunning; },
                      (kWrkSeconds + 30) * 1000)
        || process.exitCode() != 0)
        return load;
    return BenchFigures::readWrkOutput(QString::fromUtf8(process.readAllStandardOutput()));
}

void measureRates(ApiRig& rig)
{
    if (QStandardPaths::findExecutable("wrk").isEmpty()) {
        std::printf("wrk not installed, request rates skipped\n");
        return;
    }
    QTemporaryDir tmp;
    QDir().mkpath(tmp.path() + "/firmware");
    Params params(tmp.path() + "/config/pravix_macos.ini");
    kalo::pc::HttpServiceConfig config;
    config.params = &params;
    config.firmware_dir = tmp.path() + "/firmware/";
    config.address = QHostAddress::LocalHost;
    config.port = 0;
    config.limits.max_connections_per_peer = 0;
    kalo::pc::HttpServiceThread service(config);
    service.start();
    if (!spinUntil([&] { return service.server()->serverPort() != 0; }, 5000)) {
        std::printf("the PC-side service did not start, request rates skipped\n");
        return;
    }
    const QString api = QString("http://127.0.0.1:%1/v1/cameras").arg(rig.server->serverPort());
    const QString common
        = QString("http://127.0.0.1:%1/common?cmd=1").arg(service.server()->serverPort());
    const QStringList auth{QString("Authorization: Bearer ") + ApiRig::kToken};
    std::printf("wrk, %d s each: API GET /v1/cameras beside the service's /common?cmd=1\n",
                kWrkSeconds);
    std::printf("%-12s %12s %8s %16s %8s\n", "connections", "API req/s", "errors", "service req/s",
                "errors");
    for (int connections : {1, 16, 200}) {
        const Load a = wrk(api, connections, auth);
        const Load b = wrk(common, connections, {});
        if (!a.ok || !b.ok) {
            std::printf("%-12d wrk failed\n", connections);
            continue;
        }
        std::printf("%-12d %12.0f %8lld %16.0f %8lld\n", connections, a.requests_per_second,
                    static_cast<long long>(a.errors), b.requests_per_second,
                    static_cast<long long>(b.errors));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(BenchFigures::dropDebug);
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false");
    ApiRig rig;
    if (!rig.start()) {
        std::printf("bench_control_api: the simulated camera did not come up\n");
        return 1;
    }
    measureMoves(rig, 2 * kalo::pc::UvcDevice::kCycleMs, "from rest");
    measureMoves(rig, 0, "right behind the previous move's frames");
    measureRates(rig);
    return 0;
}
