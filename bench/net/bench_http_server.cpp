// Requests per second of our server for a small JSON answer over keep-alive connections,
// driven by wrk at 1, 16 and 200 concurrent connections. Prints figures; never fails on them.
#include "BenchServerThread.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("bench_http_server: wrk not installed, skipped\n");
        return 0;
    }
    // The handler counts in the server's thread while main reads, hence the atomic. It is declared
    // before the server, so it is still there when the server is destroyed.
    std::atomic<qint64> served{0};
    BenchServerThread server([&served](QHttpRequest*, QHttpResponse* response) {
        response->addHeader("Content-Type", "application/json");
        response->end(R"({"errorcode":200,"reason":"OK"})");
        ++served;
    });
    if (server.port() == 0) {
        std::printf("bench_http_server: cannot listen\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/query?cmd=1").arg(server.port());
    // Length of one round. Unset, non-numeric, zero and negative values give 3 seconds.
    const int seconds = qEnvironmentVariableIntValue("PRAVIX_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("PRAVIX_BENCH_SECONDS")
                            : 3;

    std::printf("%-12s %12s %12s %10s %8s\n", "connections", "requests/s", "requests", "p99",
                "errors");
    for (int connections : {1, 16, 200}) {
        // The counter runs on over all rounds, so a round's own answers are the difference from
        // this value.
        const qint64 before = served.load();
        QProcess p;
        // wrk refuses more threads than connections, and half the cores are left to the server.
        // With 8 cores the three rounds use 1, 4 and 4 threads; on a single core the inner qMax
        // keeps the count at 1 instead of 0.
        const int threads = qMin(connections, qMax(1, QThread::idealThreadCount() / 2));
        p.start(wrk, {"-t", QString::number(threads), "-c", QString::number(connections), "-d",
                      QString::number(seconds) + "s", "--latency", url});
        // Allows wrk 30 s beyond its run, so 33000 ms for the default length. A round that
        // overruns is reported and the next one still takes place.
        if (!p.waitForFinished((seconds + 30) * 1000)) {
            p.kill();
            std::printf("%-12d wrk did not finish\n", connections);
            continue;
        }
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // Returns the first captured group, or an empty string that leaves the column blank if
        // wrk's output has no such line.
        const auto grab = [&out](const QString& pattern) {
            const auto m = QRegularExpression(pattern).match(out);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        const QString rps = grab(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
        const QString total = grab(QStringLiteral("([0-9]+) requests in"));
        // This line is printed because of --latency. The captured text keeps its unit, as in
        // "1.23ms".
        const QString p99 = grab(QStringLiteral("99%\\s+(\\S+)"));
        // wrk prints these two lines only when something went wrong.
        const QString socket_errors = grab(QStringLiteral("Socket errors: ([^\\n]+)"));
        const QString non2xx = grab(QStringLiteral("Non-2xx or 3xx responses: ([0-9]+)"));
        // The column reads 0 if both lines are absent; otherwise the two texts are joined, and
        // either may be empty.
        const QString errors = socket_errors.isEmpty() && non2xx.isEmpty()
                                   ? QStringLiteral("0")
                                   : socket_errors + " non-2xx " + non2xx;
        // The server's own count stands beside wrk's total as a cross-check from the other end.
        std::printf("%-12d %12s %12s %10s %8s   (server answered %lld)\n", connections,
                    qPrintable(rps), qPrintable(total), qPrintable(p99), qPrintable(errors),
                    static_cast<long long>(served.load() - before));
    }
    return 0;
}
