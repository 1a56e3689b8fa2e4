// Twenty simulated cameras attached at once to one upgrade station, sixteen over UVC and
// four over serial lines, each upgrading itself through the station's service in a private
// network namespace. Prints the time until every row reads "Successful", the peak memory
// and CPU time of the process (which runs the station, its service and the cameras), the
// CPU time of the service's thread, and whether every camera's reports all arrived; never
// fails on the figures.
#include "NamespaceChild.h"
#include "StationFleet.h"

#include "comm/GlobalParams.h"
#include "factory/UpgradePcUi.h"
#include "httpserver/HttpServer.h"
#include "sim/camera/SimCameraNetwork.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

using kalo::pc::GlobalParams;

namespace {

constexpr char kChildFlag[] = "PRAVIX_STATION_SCALE_CHILD";
constexpr int kUvcCameras = 16;
constexpr int kSerialCameras = 4;
// The station's hold on a camera, and so how long finished rows stay listed.
constexpr int kUpgradePeriodMs = 240000;
// Only keeps a broken build from running for ever.
constexpr int kAllDoneMs = 200000;
constexpr int kChildMs = 600000;

// VmHWM and VmRSS of this process in kB.
qint64 statusKb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// Starts a new peak for VmHWM (Linux: writing 5 to clear_refs).
void resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct ThreadCpu
{
    QString name;
    double ms = 0;
};

// User and system time of one thread of this process from its stat line, whose name field
// may hold blanks and is closed by the last ')'.
ThreadCpu threadCpu(const QString& task_dir)
{
    ThreadCpu cpu;
    QFile comm(task_dir + "/comm");
    if (comm.open(QIODevice::ReadOnly))
        cpu.name = QString::fromLocal8Bit(comm.readAll().trimmed());
    QFile stat(task_dir + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return cpu;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the line, counted from the state field (3).
    if (fields.size() > 12) {
        const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
        cpu.ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return cpu;
}

double processCpuMs()
{
    return threadCpu(QStringLiteral("/proc/self")).ms;
}

// Debug and info records are the station's running commentary; the figures are what this
// prints, and warnings and criticals are only counted.
int g_warnings = 0;
int g_criticals = 0;

void countMessages(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtWarningMsg)
        ++g_warnings;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        ++g_criticals;
}

struct Completion
{
    qint64 first_report_ms = -1;
    qint64 success_ms = -1;
};

int runScale()
{
    qInstallMessageHandler(countMessages);
    StationFleet fleet(kUvcCameras, kSerialCameras, kUpgradePeriodMs);
    QMap<QString, Completion> completions;
    QElapsedTimer clock;
    QObject::connect(
        &GlobalParams::get(), &GlobalParams::devUpgradeProgress, &GlobalParams::get(),
        [&](GlobalParams::UgProgressEnum type, const QString& uuid, const QString&) {
            Completion& c = completions[uuid.toUpper()];
            if (c.first_report_ms < 0)
                c.first_report_ms = clock.elapsed();
            if (type == GlobalParams::UgSuccess)
                c.success_ms = clock.elapsed();
        },
        Qt::QueuedConnection);

    const qint64 rss_before_kb = statusKb("VmRSS:");
    const double cpu_before_ms = processCpuMs();
    resetPeak();
    QString error;
    clock.start();
    if (!fleet.start(&error)) {
        std::printf("bench_station_scale: cannot start: %s\n", qPrintable(error));
        return 1;
    }
    pid_t service_tid = 0;
    QMetaObject::invokeMethod(
        fleet.rig().station().server(), [] { return gettid(); }, Qt::BlockingQueuedConnection,
        &service_tid);
    // The package was made before the clock started again; from here the cameras count.
    clock.restart();
    fleet.plugUvcCameras();
    const bool done = QTest::qWaitFor([&] { return fleet.allSuccessful(); }, kAllDoneMs);
    const qint64 all_done_ms = clock.elapsed();

    // Let the last reports' queued deliveries arrive before counting them.
    QTest::qWait(200);
    const qint64 rss_peak_kb = statusKb("VmHWM:");
    const qint64 rss_after_kb = statusKb("VmRSS:");
    const double cpu_ms = processCpuMs() - cpu_before_ms;
    const ThreadCpu service = threadCpu(QStringLiteral("/proc/self/task/%1").arg(service_tid));
    const ThreadCpu gui = threadCpu(QStringLiteral("/proc/self/task/%1").arg(getpid()));
    QMap<QString, QPair<int, double>> by_name;
    for (const QString& tid :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const ThreadCpu thread = threadCpu("/proc/self/task/" + tid);
        by_name[thread.name].first += 1;
        by_name[thread.name].second += thread.ms;
    }

    // What every camera should have sent, by the first one's: the same package, the same
    // steps, so the same reports.
    const QList<StationFleet::Report> reference = fleet.reports(0);
    int complete = 0;
    int identical = 0;
    int upgraded = 0;
    int asked_once = 0;
    int total_reports = 0;
    int fewest = INT_MAX;
    int most = 0;
    QList<qint64> finish_times;
    qint64 last_uvc_ms = -1;
    qint64 last_serial_ms = -1;
    for (int i = 0; i < fleet.size(); ++i) {
        const QList<StationFleet::Report> reports = fleet.reports(i);
        total_reports += reports.size();
        fewest = std::min<int>(fewest, reports.size());
        most = std::max<int>(most, reports.size());
        const bool whole
            = !reports.isEmpty() && reports.first().type == GlobalParams::UgStart
              && reports.last().type == GlobalParams::UgSuccess
              && std::none_of(reports.cbegin(), reports.cend(), [](const auto& r) {
                     return r.type == GlobalParams::UgError || r.type == GlobalParams::UgFailed;
                 });
        complete += whole ? 1 : 0;
        const bool same = reports.size() == reference.size()
                          && std::equal(reports.cbegin(), reports.cend(), reference.cbegin(),
                                        [](const auto& a, const auto& b) {
                                            return a.type == b.type && a.msg == b.msg;
                                        });
        identical += same ? 1 : 0;
        upgraded += fleet.camera(i).config().version == StationFleet::kNewVersionNumber ? 1 : 0;
        asked_once += fleet.network(i).upgradeRequests().size() == 1 ? 1 : 0;
        const Completion c = completions.value(StationRig::uuidHex(fleet.camera(i).config()));
        if (c.success_ms >= 0)
            finish_times.append(c.success_ms);
        qint64& last = fleet.isSerial(i) ? last_serial_ms : last_uvc_ms;
        last = std::max(last, c.success_ms);
    }
    std::sort(finish_times.begin(), finish_times.end());
    const int green = fleet.rowsShowing(QStringLiteral("Successful"), QColor(Qt::green));
    const int rows = fleet.rig().table()->rowCount();

    std::printf("bench_station_scale: %d cameras at once, %d over UVC and %d over serial\n",
                fleet.size(), kUvcCameras, kSerialCameras);
    if (done)
        std::printf("every row Successful after: %lld ms\n", static_cast<long long>(all_done_ms));
    else
        std::printf("NOT every row Successful within %d ms\n", kAllDoneMs);
    if (!finish_times.isEmpty())
        std::printf("success reports at: first %lld ms, median %lld ms, last %lld ms\n",
                    static_cast<long long>(finish_times.first()),
                    static_cast<long long>(finish_times.at(finish_times.size() / 2)),
                    static_cast<long long>(finish_times.last()));
    std::printf("last success report: UVC cameras %lld ms, serial cameras %lld ms\n",
                static_cast<long long>(last_uvc_ms), static_cast<long long>(last_serial_ms));
    std::printf("rows: %d listed, %d Successful on green\n", rows, green);
    std::printf("cameras at the new version: %d/%d, asked to upgrade exactly once: %d/%d\n",
                upgraded, fleet.size(), asked_once, fleet.size());
    std::printf("reports received: %d (per camera %d to %d); start..success without error: "
                "%d/%d; same sequence as camera 1: %d/%d -> %s\n",
                total_reports, fewest == INT_MAX ? 0 : fewest, most, complete, fleet.size(),
                identical, fleet.size(),
                complete == fleet.size() && identical == fleet.size() ? "no report lost"
                                                                      : "REPORTS MISSING");
    std::printf("process memory: %.1f MB resident before, %.1f MB peak, %.1f MB at the end "
                "(station, service and the simulated cameras together)\n",
                rss_before_kb / 1024.0, rss_peak_kb / 1024.0, rss_after_kb / 1024.0);
    std::printf("process CPU: %.0f ms over %lld ms wall\n", cpu_ms,
                static_cast<long long>(all_done_ms));
    std::printf("service thread (tid %d): %.0f ms CPU; GUI thread (station, registry): %.0f ms\n",
                static_cast<int>(service_tid), service.ms, gui.ms);
    std::printf("threads by name (count, CPU ms):");
    for (auto it = by_name.cbegin(); it != by_name.cend(); ++it)
        std::printf(" [%s] %d %.0f;", qPrintable(it.key()), it.value().first, it.value().second);
    std::printf("\nlog records: %d warnings, %d criticals\n", g_warnings, g_criticals);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (NamespaceChild::isChild(kChildFlag))
        return runScale();
    if (!NamespaceChild::available()) {
        std::printf("bench_station_scale: cannot create a private network namespace, skipped\n");
        return 0;
    }
    const NamespaceChild::Outcome outcome = NamespaceChild::run(kChildFlag, {}, kChildMs);
    std::fwrite(outcome.output.constData(), 1, static_cast<size_t>(outcome.output.size()), stdout);
    if (outcome.timed_out)
        std::printf("bench_station_scale: did not end within %d ms\n", kChildMs);
    return outcome.passed ? 0 : 1;
}
