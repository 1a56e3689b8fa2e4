// Download throughput of our client beside curl's, both fetching a streamed body from our
// server on loopback, with the client's peak memory for two body sizes: streaming keeps it
// independent of the size. Prints figures; never fails on them.
//
// Run without arguments. The client side runs in a child process of this executable
// ("--client URL"), so its peak memory is its own.
#include "BenchServerThread.h"

#include "net/QHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The 6 is the length of "VmHWM:". The value is in kB and is the peak since the
            // process started, as nothing resets it here.
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Streams `size` bytes from one static piece as the socket drains.
class Feeder : public QObject
{
public:
    // The request is the parent, so the feeder is deleted along with it and the handler that
    // creates it keeps no pointer.
    Feeder(QHttpRequest* request, QHttpResponse* response, qint64 size)
        : QObject(request)
        , response_(response)
        , left_(size)
    {
        response->addHeader("Content-Type", "application/octet-stream");
        // The length is announced before any body is written, so next() must send exactly this
        // many bytes.
        response->addHeader("Content-Length", size);
        connect(response, &QHttpResponse::readyForMore, this, &Feeder::next);
        // Makes the first fill directly; the later ones are driven by readyForMore.
        next();
    }

private:
    void next()
    {
        // One piece shared by all feeders, so the server does not build the whole body in memory.
        static const QByteArray piece(256 * 1024, 'x');
        // Writes until the response holds kLowWaterBytes or more, then returns and waits for
        // readyForMore. Without this limit the loop would queue the whole body at once.
        while (left_ > 0 && response_->bytesPending() < QHttpResponse::kLowWaterBytes) {
            const qint64 n = qMin<qint64>(left_, piece.size());
            // The last piece is cut to the remainder: a size of 300 KiB goes out as 256 KiB and
            // then 44 KiB.
            response_->write(n == piece.size() ? piece : piece.left(static_cast<int>(n)));
            left_ -= n;
        }
        // A size of zero or less, as from a URL without a size, skips the loop and ends the
        // response at once with no body.
        if (left_ <= 0) {
            response_->end();
        }
    }

    QHttpResponse* response_;
    qint64 left_;
};

// Child: one download with our client, body discarded like curl -o /dev/null.
int runClient(const QString& url)
{
    // Taken before the client exists, to show what the bare process already used.
    const qint64 baseline = peakRssKiB();
    qhttp::client::QHttpClient client;
    QEventLoop loop;
    qint64 received = 0;
    bool ok = false;
    QElapsedTimer clock;
    clock.start();
    // A connection timeout leaves the loop with ok still false, so the child exits with 1 and the
    // parent drops the run.
    QObject::connect(&client, &qhttp::client::QHttpClient::connectingTimeOut, &loop,
                     &QEventLoop::quit);
    // The callbacks capture locals by reference. That holds because loop.exec() below keeps this
    // function's frame alive while they run.
    client.request(qhttp::EHTTP_GET, QUrl(url), {}, [&](qhttp::client::QHttpResponse* r) {
        QObject::connect(r, &qhttp::client::QHttpResponse::data, &loop,
                         [&](const QByteArray& d) { received += d.size(); });
        // Only the end of the response counts as success; received bytes alone do not set ok.
        QObject::connect(r, &qhttp::client::QHttpResponse::end, &loop, [&] {
            ok = true;
            loop.quit();
        });
    });
    client.setConnectingTimeOut(5000);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Five fields in the order runOurs() reads them: bytes, seconds, peak KiB, KiB before the
    // request, and success as 1 or 0. Change both sides together.
    std::printf("%lld %.6f %lld %lld %d\n", static_cast<long long>(received), seconds,
                static_cast<long long>(peakRssKiB()), static_cast<long long>(baseline), ok ? 1 : 0);
    return ok ? 0 : 1;
}

// One measured download. runCurl() fills in only bytes and seconds, since the memory figures are
// about our own client.
struct Run
{
    qint64 bytes = 0;
    double seconds = 0;
    qint64 peak_kib = 0;
    qint64 baseline_kib = 0;
};

bool runOurs(const QString& url, Run* run)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"--client", url});
    // A child that does not start, takes over two minutes or exits with an error gives no result,
    // and *run is left as it was.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        p.kill();
        return false;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    // The fifth field is required but not read, as the exit code has already told success.
    if (f.size() < 5) {
        return false;
    }
    *run = Run{f[0].toLongLong(), f[1].toDouble(), f[2].toLongLong(), f[3].toLongLong()};
    return true;
}

bool runCurl(const QString& curl, const QString& url, Run* run)
{
    QProcess p;
    // curl times itself, so starting its process is left out, just as runClient() starts its clock
    // inside the child.
    p.start(curl, {"-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        p.kill();
        return false;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() < 2) {
        return false;
    }
    run->bytes = f[0].toLongLong();
    run->seconds = f[1].toDouble();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child branches off before the server is created, so it does not listen and its memory
    // figure holds no server.
    if (argc == 3 && QByteArray(argv[1]) == "--client") {
        return runClient(QString::fromLocal8Bit(argv[2]));
    }

    BenchServerThread server([](QHttpRequest* request, QHttpResponse* response) {
        new Feeder(request, response,
                   QUrlQuery(request->url()).queryItemValue("size").toLongLong());
    });
    if (server.port() == 0) {
        std::printf("bench_http_download: cannot listen\n");
        return 1;
    }
    // Builds the address with the body size in bytes, which the handler reads back: 32 MiB becomes
    // size=33554432.
    const auto url = [&server](qint64 size) {
        return QStringLiteral("http://127.0.0.1:%1/big?size=%2").arg(server.port()).arg(size);
    };
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    constexpr int kRuns = 7;

    // Interleaved runs; best and median of each, to keep scheduling noise out of the ratio.
    QList<Run> ours;
    QList<Run> theirs;
    for (int i = 0; i < kRuns; ++i) {
        Run r;
        // A run counts only with the full 268435456 bytes, so a short download cannot pass for a
        // fast one. Either list may therefore hold fewer than kRuns entries.
        if (runOurs(url(256 * kMiB), &r) && r.bytes == 256 * kMiB) {
            ours << r;
        }
        if (!curl.isEmpty() && runCurl(curl, url(256 * kMiB), &r) && r.bytes == 256 * kMiB) {
            theirs << r;
        }
    }
    const auto byTime = [](const Run& a, const Run& b) { return a.seconds < b.seconds; };
    std::sort(ours.begin(), ours.end(), byTime);
    std::sort(theirs.begin(), theirs.end(), byTime);
    Run small;
    // The small download is made just for its peak memory, to set beside that of the large one.
    runOurs(url(32 * kMiB), &small);

    const auto mibps
        = [](const Run& r) { return r.seconds > 0 ? r.bytes / kMiB / r.seconds : 0.0; };
    // Must come before first() and at(), which need a list that is not empty.
    if (ours.isEmpty()) {
        std::printf("bench_http_download: our client failed\n");
        return 1;
    }
    const Run& ours_best = ours.first();
    // The list is sorted from fastest to slowest, so with all seven runs this is index 3, the
    // fourth.
    const Run& ours_median = ours.at(ours.size() / 2);
    std::printf("256 MiB download over loopback from our server (%d interleaved runs)\n", kRuns);
    std::printf("  our client : best %8.1f MiB/s, median %8.1f MiB/s\n", mibps(ours_best),
                mibps(ours_median));
    // An empty list means that curl is not installed or that none of its runs delivered the full
    // size.
    if (!theirs.isEmpty()) {
        const Run& curl_best = theirs.first();
        const Run& curl_median = theirs.at(theirs.size() / 2);
        std::printf("  curl       : best %8.1f MiB/s, median %8.1f MiB/s\n", mibps(curl_best),
                    mibps(curl_median));
        std::printf("  ratio      : best %.2f, median %.2f x curl (target >= 0.80)\n",
                    mibps(ours_best) / mibps(curl_best), mibps(ours_median) / mibps(curl_median));
    } else {
        std::printf("  curl       : not available\n");
    }
    std::printf("Client peak RSS: %lld KiB for 256 MiB, %lld KiB for 32 MiB "
                "(%lld KiB before the request)\n",
                static_cast<long long>(ours_best.peak_kib), static_cast<long long>(small.peak_kib),
                static_cast<long long>(ours_best.baseline_kib));
    return 0;
}
