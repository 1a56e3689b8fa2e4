// The PC-side service beside nginx, each a single process pinned to the same two cores:
// server CPU time (utime + stime from /proc/<pid>/stat) and throughput of a large
// "/download" fetched by curl, then wrk at 1, 16 and 200 connections on "/common?cmd=1"
// against a tiny static file on nginx. Clients run on other cores where the machine has
// them. Prints figures; never fails on them.
#include "BenchFigures.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServiceThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

const QString kName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin";
// The query values repeat the parts of kName, so the two have to change together.
const QString kDownloadPath = "/download?cmd=1&product=Pravix_kivu_2P&branch=OA_E"
                              "&platform=Hi3516DV300&status=release&version=1.0.2.3";
constexpr int kDownloadRuns = 5;
constexpr int kWrkSeconds = 5;

class Params : public kalo::pc::GlobalParams
{
public:
    explicit Params(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

// The child's side: the service on its own thread, as in the application, until terminated.
int serve(QCoreApplication& app, const QString& dir)
{
    // One line per request on standard error would cost more than the request.
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false");
    Params params(dir + "/config/pravix_macos.ini");
    kalo::pc::HttpServiceConfig config;
    config.params = &params;
    config.firmware_dir = dir + "/firmware/";
    config.address = QHostAddress::LocalHost;
    // The system picks the port; the parent learns it from the PORT line below.
    config.port = 0;
    // wrk's connections all come from one address; the camera link's four per address
    // would turn most of them away.
    config.limits.max_connections_per_peer = 0;
    kalo::pc::HttpServiceThread service(config);
    service.start();
    QElapsedTimer clock;
    clock.start();
    while (service.server()->serverPort() == 0 && clock.elapsed() < 5000)
        QThread::msleep(10);
    // The parent searches this output for "PORT" and a number. A service that did not start
    // reports port 0, which the parent treats as a failure.
    std::printf("PORT %u\n", service.server()->serverPort());
    // Standard output is a pipe here and so fully buffered; without the flush the line would stay
    // in this process while app.exec() runs.
    std::fflush(stdout);
    return service.server()->serverPort() == 0 ? 1 : app.exec();
}

// The probe gives the port back on return, so the number can go into nginx's configuration and be
// bound by nginx.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A started process is not yet a listening one: this is true only once a connection succeeds. It
// gives up after about 5 s, or as soon as the process is seen not running.
bool waitListening(quint16 port, const QProcess& process)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000 && process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Prefixes `taskset -c cores` when the machine has taskset and the cores are set.
QStringList pinned(const QString& cores, const QStringList& command)
{
    // With cores "0,1" the command {"nginx", "-p", dir} becomes {"taskset", "-c", "0,1", "nginx",
    // "-p", dir}; with no cores it is returned unchanged.
    if (cores.isEmpty())
        return command;
    return QStringList{"taskset", "-c", cores} + command;
}

// The command must not be empty, as its first entry is the program. A failed start is not reported
// here; callers notice it when they wait for the port or for the process to finish.
void startPinned(QProcess& process, const QString& cores, const QStringList& command)
{
    const QStringList line = pinned(cores, command);
    process.start(line.front(), line.mid(1));
    process.waitForStarted(5000);
}

// Asks the process to end and kills it if it is still there after 5 s. Does nothing for a process
// that never started, so it also serves the path where a server failed to come up.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// utime + stime of a process, in seconds; taskset execs its command, so the pid is the
// server's own.
double cpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting begins after the last ')' and the space behind it. Entry 0 is then the state, the
    // third field of the line, which puts utime (field 14) at 11 and stime (field 15) at 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The counters are in clock ticks: at 100 ticks a second, 37 + 63 ticks make 1.00 s.
    return (fields[11].toLongLong() + fields[12].toLongLong())
           / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// best_seconds is the fastest run, while cpu_per_run is the mean over all of them. ok is set last,
// so after an early return the other fields may hold part of a result and must not be used.
struct Download
{
    bool ok = false;
    double best_seconds = 0;
    double cpu_per_run = 0;
    qint64 bytes = 0;
};

// pid is the server's, so the CPU time read before and after the runs leaves out curl's own. The
// pid has to belong to the server behind url, or the time and the CPU figure describe different
// processes.
Download download(const QString& url, qint64 pid, const QString& client_cores)
{
    Download result;
    const double cpu_before = cpuSeconds(pid);
    for (int i = 0; i < kDownloadRuns; ++i) {
        QProcess curl;
        startPinned(curl, client_cores,
                    {"curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url});
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
            return result;
        const QList<QByteArray> out = curl.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2)
            return result;
        const double seconds = out[1].toDouble();
        // The first run is taken as it is, because best_seconds starts at 0 and no time would be
        // below that.
        if (i == 0 || seconds < result.best_seconds)
            result.best_seconds = seconds;
        result.bytes = out[0].toLongLong();
    }
    // The difference covers all the runs together: 1.5 s of CPU over five runs gives 0.30 s a run.
    result.cpu_per_run = (cpuSeconds(pid) - cpu_before) / kDownloadRuns;
    // A negative cpu_before means /proc could not be read, so there is no CPU figure to give.
    result.ok = result.best_seconds > 0 && cpu_before >= 0;
    return result;
}

using Load = BenchFigures::WrkFigures;

Load wrk(const QString& url, int connections, const QString& client_cores)
{
    QProcess process;
    // wrk refuses to run with fewer connections than threads, so 1 connection gets 1 thread, while
    // 16 and 200 get 4.
    const int threads = std::min(connections, 4);
    startPinned(process, client_cores,
                {"wrk", "-t", QString::number(threads), "-c", QString::number(connections), "-d",
                 QString("%1s").arg(kWrkSeconds), url});
    const Load load;
    // Allows 30 s beyond the measuring time, 35 s in all, before wrk counts as failed.
    if (!process.waitForFinished((kWrkSeconds + 30) * 1000) || process.exitCode() != 0)
        return load;
    return BenchFigures::readWrkOutput(QString::fromUtf8(process.readAllStandardOutput()));
}

bool writeNginxConf(const QString& dir, const QString& root, quint16 port)
{
    // conf is closed, and so flushed, when the function returns; the caller starts nginx only
    // after that.
    QFile conf(dir + "/nginx.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // One process, as the service is one thread, with the kernel doing the copying as ours
    // now does.
    conf.write(QString("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                       "pid %1/nginx.pid;\nerror_log %1/error.log;\n"
                       "events { worker_connections 1024; }\n"
                       "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                       "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                       "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                       "  scgi_temp_path %1/scgi;\n"
                       "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n  }\n}\n")
                   .arg(dir)
                   .arg(port)
                   .arg(root)
                   .toUtf8());
    return true;
}

void printDownload(const char* who, const Download& run, int mb)
{
    if (!run.ok) {
        std::printf("%-8s failed\n", who);
        return;
    }
    // MB/s counts in units of 1e6 bytes, while the package is mb times 2^20. CPU per byte divides
    // by the package size: 0.05 s for 256 MB is 0.05e9 / 268435456, about 0.19 ns.
    std::printf("%-8s %10.1f %10.3f %12.3f %14.2f %12lld\n", who,
                run.bytes / run.best_seconds / 1e6, run.best_seconds, run.cpu_per_run,
                run.cpu_per_run * 1e9 / (qint64(mb) << 20), static_cast<long long>(run.bytes));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same program plays both parts: started with --serve and a directory it becomes the
    // server. A process of its own lets /proc/<pid>/stat show the service's CPU time without that
    // of the benchmark.
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0)
        return serve(app, QString::fromLocal8Bit(argv[2]));

    const int mb = qEnvironmentVariableIntValue("PRAVIX_BENCH_MB") > 0
                       ? qEnvironmentVariableIntValue("PRAVIX_BENCH_MB")
                       : 256;
    const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"});
    const bool have_wrk = !QStandardPaths::findExecutable("wrk").isEmpty();
    // A missing tool counts as a skip and returns 0; wrk is optional and only costs the request
    // rates.
    if (nginx.isEmpty() || QStandardPaths::findExecutable("curl").isEmpty()) {
        std::printf("bench_service_vs_nginx: needs nginx and curl (scripts/bench installs "
                    "them), skipped\n");
        return 0;
    }
    const bool can_pin = !QStandardPaths::findExecutable("taskset").isEmpty();
    const int cores = QThread::idealThreadCount();
    // Pinning the servers takes two cores, and pinning the clients to 2-5 takes six. On a
    // four-core machine the servers get 0,1 and the clients run anywhere, also on the servers'
    // cores.
    const QString server_cores = can_pin && cores >= 2 ? "0,1" : "";
    const QString client_cores = can_pin && cores >= 6 ? "2-5" : "";

    QTemporaryDir tmp;
    const QString fw = tmp.path() + "/firmware";
    QFile tiny(fw + "/common.json");
    // The order of the conditions matters: the directory has to be made before the package and the
    // tiny file can be created in it.
    if (!tmp.isValid() || !QDir().mkpath(fw)
        || !BenchFigures::writeVaryingFile(fw + "/" + kName, qint64(mb) << 20)
        || !tiny.open(QIODevice::WriteOnly)
        || tiny.write("{\n    \"errorcode\": 200,\n    \"reason\": \"OK\"\n}\n") < 0) {
        std::printf("bench_service_vs_nginx: cannot write the files\n");
        return 1;
    }
    // Flushes the reply text, so nginx serves the whole file.
    tiny.close();

    QProcess service;
    // Standard error goes straight through to the terminal, while standard output stays with this
    // process, which reads the PORT line from it.
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startPinned(service, server_cores,
                {QCoreApplication::applicationFilePath(), "--serve", tmp.path()});
    quint16 service_port = 0;
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (service_port == 0 && clock.elapsed() < 10000 && service.waitForReadyRead(200))
        said += service.readAllStandardOutput();
    const QRegularExpressionMatch port_line
        = QRegularExpression("PORT (\\d+)").match(QString::fromLatin1(said));
    // No PORT line and "PORT 0" both leave service_port at 0, which is handled below as a server
    // that did not start.
    if (port_line.hasMatch())
        service_port = static_cast<quint16>(port_line.captured(1).toUInt());

    const QString nginx_dir = tmp.path() + "/nginx";
    QDir().mkpath(nginx_dir);
    const quint16 nginx_port = freePort();
    QProcess nginx_process;
    nginx_process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (writeNginxConf(nginx_dir, fw, nginx_port))
        startPinned(nginx_process, server_cores,
                    {nginx, "-p", nginx_dir, "-e", nginx_dir + "/error.log", "-c",
                     nginx_dir + "/nginx.conf"});
    if (service_port == 0 || !waitListening(service_port, service)
        || !waitListening(nginx_port, nginx_process)) {
        // nginx's own log tells why it did not come up. The bytes from readAll() live until printf
        // has returned, so the pointer into them stays valid.
        QFile log(nginx_dir + "/error.log");
        std::printf("bench_service_vs_nginx: a server did not start (service port %u)\n%s\n",
                    service_port, log.open(QIODevice::ReadOnly) ? log.readAll().constData() : "");
        stop(service);
        stop(nginx_process);
        return 1;
    }

    const QString ours = QString("http://127.0.0.1:%1").arg(service_port);
    const QString theirs = QString("http://127.0.0.1:%1").arg(nginx_port);
    // The first read brings the file into the page cache for both servers.
    download(ours + kDownloadPath, service.processId(), client_cores);

    std::printf("bench_service_vs_nginx: servers on cores %s, clients on cores %s\n",
                server_cores.isEmpty() ? "any" : qPrintable(server_cores),
                client_cores.isEmpty() ? "any" : qPrintable(client_cores));
    std::printf("/download of %d MB to curl over loopback, best time of %d, CPU per run\n", mb,
                kDownloadRuns);
    std::printf("%-8s %10s %10s %12s %14s %12s\n", "server", "MB/s", "seconds", "cpu s/run",
                "cpu ns/byte", "bytes");
    // The two servers are measured one after the other, since they share the same cores and would
    // otherwise slow each other down.
    const Download service_run = download(ours + kDownloadPath, service.processId(), client_cores);
    const Download nginx_run
        = download(theirs + "/" + kName, nginx_process.processId(), client_cores);
    printDownload("service", service_run, mb);
    printDownload("nginx", nginx_run, mb);
    if (service_run.ok && nginx_run.ok) {
        // nginx's CPU time can come out as zero when the runs take less than a clock tick; the
        // ratio is then printed as 0.00 instead of dividing by zero.
        std::printf("server CPU per byte service/nginx: %.2f (target at most 2.00)\n",
                    nginx_run.cpu_per_run > 0 ? service_run.cpu_per_run / nginx_run.cpu_per_run
                                              : 0.0);
        // Both send the same package, so the inverse ratio of the times is the ratio of
        // throughputs: 0.30 s for nginx over 0.25 s for the service gives 1.20.
        std::printf("throughput service/nginx: %.2f (target at least 1.00)\n",
                    nginx_run.best_seconds / service_run.best_seconds);
    }

    if (!have_wrk) {
        std::printf("wrk not installed, request rates skipped\n");
    } else {
        std::printf("wrk, %d s each: service /common?cmd=1 beside nginx /common.json\n",
                    kWrkSeconds);
        std::printf("%-12s %14s %10s %14s %10s %8s\n", "connections", "service req/s", "errors",
                    "nginx req/s", "errors", "ratio");
        for (const int connections : {1, 16, 200}) {
            const Load a = wrk(ours + "/common?cmd=1", connections, client_cores);
            const Load b = wrk(theirs + "/common.json", connections, client_cores);
            // A failure costs one row only; the remaining connection counts are still tried.
            if (!a.ok || !b.ok) {
                std::printf("%-12d wrk failed\n", connections);
                continue;
            }
            std::printf("%-12d %14.0f %10lld %14.0f %10lld %8.2f\n", connections,
                        a.requests_per_second, static_cast<long long>(a.errors),
                        b.requests_per_second, static_cast<long long>(b.errors),
                        b.requests_per_second > 0 ? a.requests_per_second / b.requests_per_second
                                                  : 0.0);
        }
    }
    // Both servers are stopped before tmp goes out of scope and removes the files they serve.
    stop(service);
    stop(nginx_process);
    return 0;
}
