// Twenty simulated cameras attached at once to one upgrade station, sixteen over UVC and
// four over serial lines, each upgrading itself through the station's service in a private
// network namespace. Three runs: one camera alone and the twenty, both with the registry's
// shipped settle wait, which sets the pace a station really runs at, and the twenty with a
// short one, which leaves the station's own work in view. Each prints when the cameras were
// registered and when every row read "Successful", the peak memory and CPU time of the
// process (which runs the station, its service and the cameras), the CPU time of the
// service's thread, and whether every camera's reports all arrived; never fails on the
// figures.
#include "NamespaceChild.h"
#include "StationFleet.h"

#include "comm/GlobalParams.h"
#include "factory/UpgradePcUi.h"
#include "httpserver/HttpServer.h"
#include "sim/camera/SimCameraNetwork.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTableWidget>
#include <QTest>
#include <QVector>

#include <QRegularExpression>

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
// A short settle wait, as the station's tests use.
constexpr int kShortSettleMs = 300;
// Only keeps a broken build from running for ever.
constexpr int kAllDoneMs = 200000;
constexpr int kChildMs = 600000;

struct Run
{
    const char* label;
    int uvc;
    int serial;
    int settle_ms;
};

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

int runScale(const Run& run)
{
    qInstallMessageHandler(countMessages);
    StationFleet fleet(run.uvc, run.serial, kUpgradePeriodMs);
    fleet.rig().registry_options.add_wait_ms = run.settle_ms;
    QMap<QString, Completion> completions;
    // Every announcement of a camera by the station's registry, by serial number: a UVC
    // camera is announced once in each personality, a serial one only as a network device.
    QMap<QString, QList<qint64>> registrations;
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
    QObject::connect(fleet.rig().station().registry(), &kalo::pc::UvcDevices::devChanged,
                     [&](const QByteArray& sn, bool present) {
                         if (present)
                             registrations[QString::fromLatin1(sn)].append(clock.elapsed());
                     });
    pid_t service_tid = 0;
    QMetaObject::invokeMethod(
        fleet.rig().station().server(), [] { return gettid(); }, Qt::BlockingQueuedConnection,
        &service_tid);
    // The package was made before the clock started again; from here the cameras count.
    clock.restart();
    fleet.plugUvcCameras();
    // When each camera's row first appears: the station lists it as one it will upgrade.
    QVector<qint64> listed_ms(fleet.size(), -1);
    const bool done = QTest::qWaitFor(
        [&] {
            for (int i = 0; i < fleet.size(); ++i) {
                if (listed_ms[i] < 0 && fleet.rig().rowOf(fleet.camera(i).config()) >= 0)
                    listed_ms[i] = clock.elapsed();
            }
            return fleet.allSuccessful();
        },
        kAllDoneMs);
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
    QList<qint64> registered_times;
    QList<qint64> listed_times;
    qint64 last_uvc_listed_ms = -1;
    qint64 last_serial_listed_ms = -1;
    int announced_twice = 0;
    for (int i = 0; i < fleet.size(); ++i) {
        if (listed_ms[i] >= 0)
            listed_times.append(listed_ms[i]);
        qint64& last_listed = fleet.isSerial(i) ? last_serial_listed_ms : last_uvc_listed_ms;
        last_listed = std::max(last_listed, listed_ms[i]);
        const QList<qint64> announced
            = registrations.value(QString::fromLatin1(fleet.camera(i).config().serial_number));
        if (!announced.isEmpty())
            registered_times.append(announced.first());
        announced_twice += announced.size() >= 2 ? 1 : 0;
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
    std::sort(registered_times.begin(), registered_times.end());
    std::sort(listed_times.begin(), listed_times.end());
    const int green = fleet.rowsShowing(QStringLiteral("Successful"), QColor(Qt::green));
    const int rows = fleet.rig().table()->rowCount();

    std::printf("bench_station_scale [%s]: %d camera(s) at once, %d over UVC and %d over serial, "
                "settle wait %d ms\n",
                run.label, fleet.size(), run.uvc, run.serial, run.settle_ms);
    if (!registered_times.isEmpty())
        std::printf("registered (first announcement) after plugging: first %lld ms, median %lld "
                    "ms, last %lld ms; %d/%d registered, %d/%d announced in both "
                    "personalities\n",
                    static_cast<long long>(registered_times.first()),
                    static_cast<long long>(registered_times.at(registered_times.size() / 2)),
                    static_cast<long long>(registered_times.last()),
                    static_cast<int>(registered_times.size()), fleet.size(), announced_twice,
                    fleet.size());
    else
        std::printf("registered: none of %d\n", fleet.size());
    if (!listed_times.isEmpty())
        std::printf("listed by the station after plugging: first %lld ms, median %lld ms, last "
                    "%lld ms (UVC cameras %lld ms, serial cameras %lld ms); %d/%d listed\n",
                    static_cast<long long>(listed_times.first()),
                    static_cast<long long>(listed_times.at(listed_times.size() / 2)),
                    static_cast<long long>(listed_times.last()),
                    static_cast<long long>(last_uvc_listed_ms),
                    static_cast<long long>(last_serial_listed_ms),
                    static_cast<int>(listed_times.size()), fleet.size());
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

// The milliseconds after `label` in a run's output; -1 when the line is missing.
qint64 figureAfter(const QByteArray& output, const char* label)
{
    const QRegularExpression pattern(QRegularExpression::escape(QLatin1String(label))
                                     + QStringLiteral("\\s*(\\d+) ms"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(output));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const Run runs[] = {
        {"one camera, shipped settle wait", 1, 0, kalo::pc::UvcDevices::Options().add_wait_ms},
        {"twenty cameras, shipped settle wait", kUvcCameras, kSerialCameras,
         kalo::pc::UvcDevices::Options().add_wait_ms},
        {"twenty cameras, short settle wait", kUvcCameras, kSerialCameras, kShortSettleMs},
    };
    constexpr int kRuns = static_cast<int>(sizeof(runs) / sizeof(runs[0]));
    QApplication app(argc, argv);
    if (NamespaceChild::isChild(kChildFlag)) {
        QCommandLineParser parser;
        const QCommandLineOption run_option(QStringLiteral("run"), QString(), QStringLiteral("n"));
        parser.addOption(run_option);
        parser.process(app);
        bool ok = false;
        const int run = parser.value(run_option).toInt(&ok);
        if (!ok || run < 0 || run >= kRuns) {
            std::printf("bench_station_scale: no run %s\n", qPrintable(parser.value(run_option)));
            return 1;
        }
        return runScale(runs[run]);
    }
    if (!NamespaceChild::available()) {
        std::printf("bench_station_scale: cannot create a private network namespace, skipped\n");
        return 0;
    }
    bool passed = true;
    QList<QByteArray> outputs;
    for (int run = 0; run < kRuns; ++run) {
        // A process per run: each starts with a fresh namespace, registry and service.
        const NamespaceChild::Outcome outcome = NamespaceChild::run(
            kChildFlag, {QStringLiteral("--run"), QString::number(run)}, kChildMs);
        std::fwrite(outcome.output.constData(), 1, static_cast<size_t>(outcome.output.size()),
                    stdout);
        if (outcome.timed_out)
            std::printf("bench_station_scale: run %d did not end within %d ms\n", run, kChildMs);
        std::printf("\n");
        passed = passed && outcome.passed;
        outputs.append(outcome.output);
    }
    const qint64 alone_ms = figureAfter(outputs.at(0), "every row Successful after:");
    const qint64 twenty_ms = figureAfter(outputs.at(1), "every row Successful after:");
    if (alone_ms >= 0 && twenty_ms >= 0)
        std::printf("with the shipped settle wait: twenty cameras Successful %lld ms after one "
                    "camera alone (%lld ms against %lld ms)\n",
                    static_cast<long long>(twenty_ms - alone_ms), static_cast<long long>(twenty_ms),
                    static_cast<long long>(alone_ms));
    std::fflush(stdout);
    return passed ? 0 : 1;
}
