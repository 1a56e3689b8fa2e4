// A camera's download of a large package from the PC-side service ("/download", cmd 1),
// by curl over loopback, beside nginx serving the same file from the same directory. Prints
// throughput and the peak memory of this process (which runs the service) while serving;
// never fails on the figures. Also the camera's "/query" of that package, first (the package
// read for its digest) and again (the digest kept).
#include "BenchFigures.h"
#include "comm/GlobalParams.h"
#include "httpserver/HttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// The parts of this name return as the values of the query strings in main() (product, branch,
// platform, status, version), so the name and the queries have to change together.
const QString kName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin";

class Params : public kalo::pc::GlobalParams
{
public:
    explicit Params(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

// VmHWM and VmRSS of this process in kB.
qint64 statusKb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   51200 kB" the text after the field name is trimmed to "51200 kB" and its
        // first word gives 51200. The field has to be passed with its colon.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong();
    }
    // Also the answer when /proc cannot be opened, so a negative value means there is no figure.
    return -1;
}

// Starts a new peak for VmHWM (Linux: writing 5 to clear_refs).
void resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Run
{
    bool ok = false;
    double seconds = 0;
    qint64 bytes = 0;
};

// curl throws the body away and prints two numbers through -w, such as "268435456 0.250", which
// become bytes and seconds. The early returns hand back a Run whose ok is still false.
Run curlOnce(const QString& url)
{
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}", url});
    Run run;
    // waitForFinished() is also false when curl could not be started; one transfer may take up to
    // five minutes.
    if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
        return run;
    const QList<QByteArray> out = curl.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2)
        return run;
    run.bytes = out[0].toLongLong();
    run.seconds = out[1].toDouble();
    // A time of zero counts as a failure because the figures printed later divide by it.
    run.ok = run.seconds > 0;
    return run;
}

// Best of `times` runs.
Run curlBest(const QString& url, int times)
{
    // Starts as a failed run, so the first success is taken whatever its time and later ones only
    // when faster: 0.40 s, a failure, then 0.35 s gives 0.35 s. If no run succeeds, the result
    // stays failed.
    Run best;
    for (int i = 0; i < times; ++i) {
        const Run run = curlOnce(url);
        if (run.ok && (!best.ok || run.seconds < best.seconds))
            best = run;
    }
    return best;
}

// Port 0 lets the system choose; the probe closes on return, which leaves the number for nginx to
// bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// nginx as a plain foreground process on a loopback port, from a configuration of its own.
class Nginx
{
public:
    // Returns true only once nginx accepts a connection, so the caller can measure at once. dir
    // must exist and takes the configuration, pid file, error log and temporary paths; root is
    // what gets served. After false the process may still be running, and the destructor ends it.
    bool start(const QString& nginx, const QString& dir, const QString& root)
    {
        port_ = freePort();
        QFile conf(dir + "/nginx.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // Without a daemon or master process, nginx stays the very process that process_ started,
        // so terminate() reaches the server itself.
        conf.write(QString("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                           "pid %1/nginx.pid;\nerror_log %1/error.log;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n  access_log off;\n  sendfile on;\n"
                           "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                           "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                           "  scgi_temp_path %1/scgi;\n"
                           "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n  }\n}\n")
                       .arg(dir)
                       .arg(port_)
                       .arg(root)
                       .toUtf8());
        // Flushes the text to the file before nginx reads it.
        conf.close();
        process_.start(nginx, {"-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"});
        if (!process_.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && process_.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Nginx()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

void printRun(const char* who, const Run& run)
{
    if (!run.ok) {
        std::printf("%-10s failed\n", who);
        return;
    }
    std::printf("%-10s %10.1f %10.3f %12lld\n", who, run.bytes / run.seconds / 1e6, run.seconds,
                static_cast<long long>(run.bytes));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An unset, non-numeric or non-positive variable falls back to 256.
    const int mb = qEnvironmentVariableIntValue("PRAVIX_BENCH_MB") > 0
                       ? qEnvironmentVariableIntValue("PRAVIX_BENCH_MB")
                       : 256;
    const int times = 3;
    QTemporaryDir tmp;
    const QString fw = tmp.path() + "/firmware/";
    // The size is widened before the shift, since 4096 MB in bytes would not fit an int.
    if (!tmp.isValid() || !QDir().mkpath(fw)
        || !BenchFigures::writeVaryingFile(fw + kName, qint64(mb) << 20)) {
        std::printf("bench_service_download: cannot write the %d MB package\n", mb);
        return 1;
    }

    Params params(tmp.path() + "/config/pravix_macos.ini");
    kalo::pc::HttpServiceConfig config;
    // The config keeps a pointer, so params has to outlive the server; it stays in scope until the
    // thread has been waited for.
    config.params = &params;
    config.firmware_dir = fw;
    config.address = QHostAddress::LocalHost;
    config.port = 0;
    QThread thread;
    auto* server = new kalo::pc::HttpServer(config);
    // The server has no parent, as an object with one cannot change threads. initServer() then
    // runs on the new thread, and deleteLater() destroys the server there when the thread
    // finishes.
    server->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, server, &kalo::pc::HttpServer::initServer);
    QObject::connect(&thread, &QThread::finished, server, &QObject::deleteLater);
    thread.start();
    QElapsedTimer wait_listen;
    wait_listen.start();
    // With port 0 the system picks the number, and a port other than 0 is the sign that the
    // service is listening.
    while (server->serverPort() == 0 && wait_listen.elapsed() < 5000)
        QThread::msleep(10);
    const quint16 port = server->serverPort();
    if (port == 0) {
        std::printf("bench_service_download: the service did not start\n");
        thread.quit();
        thread.wait();
        return 1;
    }

    const QString path = QString("/download?cmd=1&product=Pravix_kivu_2P&branch=OA_E"
                                 "&platform=Hi3516DV300&status=release&version=1.0.2.3");
    // The first read brings the file into the page cache for both servers.
    curlOnce(QString("http://127.0.0.1:%1%2").arg(port).arg(path));

    const QString query = QString("http://127.0.0.1:%1/query?cmd=1&product=Pravix_kivu_2P"
                                  "&branch=OA_E&platform=Hi3516DV300&status=release")
                              .arg(port);
    // Has to be the first query of the package, or the digest would already be kept. The download
    // above has warmed the page cache, so this time holds no disk reading.
    const Run query_first = curlOnce(query);
    const Run query_again = curlBest(query, times);

    // Order matters: the resident size is read first, then the peak is reset so that writing the
    // package does not count, and VmHWM is read right after the service's runs.
    const qint64 rss_before = statusKb("VmRSS:");
    resetPeak();
    const Run service = curlBest(QString("http://127.0.0.1:%1%2").arg(port).arg(path), times);
    const qint64 peak = statusKb("VmHWM:");

    Run nginx_run;
    const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"});
    QTemporaryDir nginx_dir;
    // Declared after nginx_dir and so destroyed before it: nginx has ended by the time its
    // directory is deleted.
    Nginx nginx_process;
    const bool have_nginx = !nginx.isEmpty() && nginx_process.start(nginx, nginx_dir.path(), fw);
    if (have_nginx)
        nginx_run = curlBest(QString("http://127.0.0.1:%1/%2").arg(nginx_process.port()).arg(kName),
                             times);

    std::printf("bench_service_download: %d MB package over loopback to curl, best of %d\n", mb,
                times);
    std::printf("%-10s %10s %10s %12s\n", "server", "MB/s", "seconds", "bytes");
    printRun("service", service);
    if (have_nginx)
        printRun("nginx", nginx_run);
    else
        std::printf("%-10s not installed or did not start, skipped\n", "nginx");
    // Both sent the same file, so the throughput ratio is the inverse ratio of the times: 0.20 s
    // for nginx over 0.25 s for the service gives 0.80.
    if (service.ok && nginx_run.ok)
        std::printf("throughput service/nginx: %.2f (target at least 0.50)\n",
                    nginx_run.seconds / service.seconds);
    std::printf("/query: %.3f s first, %.3f s again (digest kept)\n", query_first.seconds,
                query_again.seconds);
    std::printf("process memory: %.1f MB resident before serving, %.1f MB peak while serving "
                "(target below 64 MB)\n",
                rss_before / 1024.0, peak / 1024.0);

    // The thread must have ended before thread, and the params the server points to, go out of
    // scope; destroying a running QThread aborts the program.
    thread.quit();
    thread.wait();
    return 0;
}
