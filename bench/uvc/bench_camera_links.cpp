// The two real camera links against the simulated camera through emulated kernel devices:
// one control transfer, a synchronous frame through the camera object and its 20 ms cycle,
// and what an open camera costs while nothing is sent. Beside them, where there is one, a
// peer tool run under the same emulation, so the figures can be read against a program that
// is not ours. The emulation answers inside this process: every figure includes its share.
#include "EmulatedBus.h"
#include "PreloadRelaunch.h"

#include "sim/camera/SimCamera.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLinkProvider.h"
#include "uvc/V4l2LinkProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using kalo::pc::CameraLink;
using kalo::pc::CameraLinkProvider;
using kalo::pc::EmulatedBus;
using kalo::pc::EmulatedCamera;
using kalo::pc::EmulatedPlacement;
using kalo::pc::SimCamera;
using kalo::pc::UvcDevice;
using kalo::pc::UvcLinkProvider;
using kalo::pc::V4l2LinkProvider;

namespace {

// Sample sizes decide what p99 can show: with 500 samples it is the sixth-largest value, with 200
// the second-largest, and with the 40 peer calls it is the maximum itself.
constexpr int kControlTransfers = 500;
constexpr int kSyncRequests = 200;
constexpr int kPeerCalls = 40;
constexpr int kIdleSeconds = 3;
constexpr int kPeerTimeoutMs = 10000;

// Installed as Qt's message handler, so debug and info logging does not break up the figures;
// warnings and worse still reach stderr.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

// User plus system time of all threads in this process, so the in-process emulation is counted
// too. Child processes are not part of RUSAGE_SELF.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds are summed apart and then joined: 1 s 600000 us of user time
    // and 0 s 700000 us of system time give 1 + 1.3 = 2.3 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes the vector by value because it sorts it; the caller's samples keep their order. The result
// is a measured sample, never an interpolation: the median of 200 values is the one at index 100.
double percentile(std::vector<double> values, double p)
{
    // Reached when every call of a run failed. Without it size() - 1 would wrap around and the
    // index would point into nothing; the printed line shows n=0 beside the zeros.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // p = 100 gives an index equal to the size, which the clamp brings back to the last element,
    // the maximum.
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

// Times count calls of one operation in milliseconds; failed calls are counted, not timed.
std::vector<double> timeCalls(int count, const std::function<bool()>& call, int& failures)
{
    std::vector<double> times;
    failures = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = call();
        // Read before the result is stored, so growth of the vector is not timed.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (ok) {
            times.push_back(ms);
        } else {
            ++failures;
        }
    }
    return times;
}

void printTimes(const char* what, const std::vector<double>& times, int failures,
                const char* target = nullptr)
{
    std::printf("  %-44s n=%zu median %7.3f ms, p99 %7.3f ms, max %7.3f ms", what, times.size(),
                percentile(times, 50), percentile(times, 99), percentile(times, 100));
    if (failures > 0) {
        std::printf(", %d failed", failures);
    }
    if (target != nullptr) {
        std::printf("  (%s)", target);
    }
    std::printf("\n");
}

// Calls the link directly, past the camera object's own send path, so these figures are the bare
// transfer. The device must be open, and it keeps ownership of the link.
void controlRoundTrips(UvcDevice& device)
{
    CameraLink& link = *device.link_;
    const uint8_t xu = device.xu_;
    int failures = 0;
    uint8_t block[SimCamera::kBlockLen] = {};
    const std::vector<double> status = timeCalls(
        kControlTransfers,
        [&] {
            // Success here is the full block length, so a short read counts as a failure; the zoom
            // call below signals success with 0 instead.
            return link.xuGet(xu, UvcDevice::kStatusSelector, block, SimCamera::kBlockLen,
                              CameraLink::GET_CUR)
                   == SimCamera::kBlockLen;
        },
        failures);
    printTimes("control: status block GET_CUR (selector 6)", status, failures);
    uint16_t zoom = 0;
    const std::vector<double> zooms = timeCalls(
        kControlTransfers, [&] { return link.zoomAbsoluteGet(zoom, CameraLink::GET_CUR) == 0; },
        failures);
    printTimes("control: zoom absolute GET_CUR", zooms, failures);
}

// Goes through the camera object, so compared with the control figures it adds the cost of framing
// and waiting for the reply. An empty version string counts as a failed call. The targets are only
// printed, not checked.
void syncRoundTrips(UvcDevice& device)
{
    int failures = 0;
    const std::vector<double> times = timeCalls(
        kSyncRequests, [&] { return !device.getDevVersion().isEmpty(); }, failures);
    printTimes("sendMsgSync: version frame", times, failures, "targets median <= 45, p99 <= 65");
}

void idleCpu(UvcDevice& device, bool selected)
{
    device.selected_ = selected;
    // Lets work left over from the previous measurement and the changed selection settle before
    // the first CPU reading.
    QThread::msleep(200);
    const double cpu_before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // The calling thread sleeps, so the CPU time gathered belongs almost entirely to the process's
    // other threads.
    QThread::sleep(kIdleSeconds);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpu_before;
    // CPU time over wall time: 0.015 s used in 3.0 s prints as 0.500 % of one core. Several busy
    // threads together could exceed 100 %.
    std::printf("  %-44s %.1f s: %.4f s CPU, %.3f %% of one core%s\n",
                selected ? "selected, status poll every 20 cycles" : "open camera, nothing sent",
                wall, cpu, 100.0 * cpu / wall, selected ? "" : "  (target < 1 %)");
    device.selected_ = false;
}

// One run of a child; its output when it fails.
bool runChild(const QString& program, const QStringList& args, QByteArray& output)
{
    QProcess child;
    // Error text joins normal output, so a failing tool's reason can be printed by the caller.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, args);
    const bool ok = child.waitForFinished(kPeerTimeoutMs)
                    && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!ok) {
        // After a timeout the child is still running; it is ended and waited for here so that it
        // neither disturbs the next sample nor outlives its QProcess.
        child.kill();
        child.waitForFinished(kPeerTimeoutMs);
    }
    output = child.readAll().trimmed();
    return ok;
}

// Process start included: a peer is a program started once per call, and what it costs is
// read against the same start of a program that does nothing.
std::vector<double> timeChildren(const QString& program, const QStringList& args, int& failures)
{
    return timeCalls(
        kPeerCalls,
        [&] {
            QByteArray output;
            return runChild(program, args, output);
        },
        failures);
}

void peerTool(const EmulatedCamera& camera)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("v4l2-ctl"));
    if (tool.isEmpty()) {
        std::printf("  peer: v4l2-ctl is not installed (package v4l-utils), skipped\n");
        return;
    }
    // value(0) yields an empty string when the camera has no video node, where indexing would be
    // out of range.
    const QStringList device = {QStringLiteral("-d"), camera.videoNodes().value(0)};
    const QStringList get_zoom
        = device + QStringList{QStringLiteral("--get-ctrl"), QStringLiteral("zoom_absolute")};
    int failures = 0;
    QByteArray output;
    // v4l2-ctl finds a control by name through the node's control enumeration; where the
    // node offers none, the capability query alone still times open, one ioctl and close.
    if (runChild(tool, get_zoom, output)) {
        printTimes("peer: v4l2-ctl --get-ctrl zoom_absolute",
                   timeChildren(tool, get_zoom, failures), failures,
                   "per call, process start included");
    } else {
        std::printf("  peer: v4l2-ctl --get-ctrl zoom_absolute failed (%s); timing --info\n",
                    output.constData());
        printTimes("peer: v4l2-ctl --info (QUERYCAP)",
                   timeChildren(tool, device + QStringList{QStringLiteral("--info")}, failures),
                   failures, "per call, process start included");
    }
    // Subtracting this baseline leaves the tool's own work: 6 ms per call against 2 ms for `true`
    // means about 4 ms.
    const QString nothing = QStandardPaths::findExecutable(QStringLiteral("true"));
    printTimes("peer baseline: start of `true`", timeChildren(nothing, {}, failures), failures,
               "same preload, no device");
}

// Each call plugs in a fresh camera and unplugs it on every path after that, so the next link
// starts with an empty bus.
void benchLink(EmulatedBus& bus, const char* name, bool kernel_driver, CameraLinkProvider& provider)
{
    EmulatedPlacement where;
    where.kernel_driver = kernel_driver;
    EmulatedCamera* camera = bus.plug(std::make_shared<SimCamera>(), where);
    if (camera == nullptr) {
        std::printf("%s: the emulated camera could not be plugged in\n", name);
        return;
    }
    QString reason;
    std::unique_ptr<CameraLink> link = provider.linkFor(camera->id(), reason);
    if (!link) {
        std::printf("%s: no link (%s)\n", name, qPrintable(reason));
        bus.unplugAll();
        return;
    }
    std::printf("%s link (%s):\n", name, qPrintable(reason));
    {
        // The device takes over the link, leaving the local pointer empty. Its block ends before
        // the final unplugAll, so after the measurements the device is destroyed while its camera
        // is still plugged in.
        UvcDevice device(camera->id(), std::move(link), UvcDevice::UVC_MODE);
        if (device.open() != 0) {
            std::printf("  open failed\n");
            bus.unplugAll();
            return;
        }
        device.inited_ = true;
        controlRoundTrips(device);
        syncRoundTrips(device);
        // Run unselected first, then selected: the difference between the two lines is the cost of
        // the status poll.
        idleCpu(device, false);
        idleCpu(device, true);
        if (kernel_driver) {
            peerTool(*camera);
        } else {
            std::printf("  peer: none for usbfs here (v4l2-ctl needs the driver bound)\n");
        }
    }
    bus.unplugAll();
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before QCoreApplication, which may remove arguments it recognises from argv, and
    // before any device is touched.
    if (!kalo::pc::PreloadRelaunch::ensure(argv)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    EmulatedBus bus;
    if (!bus.isReady()) {
        std::fprintf(stderr, "no emulated bus\n");
        return 1;
    }
    // Declared after the bus and therefore destroyed before it; both providers also outlive the
    // links they hand out.
    V4l2LinkProvider v4l2;
    UvcLinkProvider libuvc;
    benchLink(bus, "Video4Linux", true, v4l2);
    benchLink(bus, "libuvc", false, libuvc);
    return 0;
}
