// The frame transport against the simulated camera, through the real camera object and its
// thread: how fast a burst of asynchronous frames drains, how long a synchronous round trip
// takes, and what an idle device thread costs.
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "uvc/UvcDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using kalo::pc::CameraLink;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimTransfer;
using kalo::pc::UvcDevice;

namespace {

// Debug and info lines are dropped and the rest goes to stderr, so standard output carries just
// the printed figures.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

// The camera is declared first because members are built in that order and the device's link is
// made from it. The benches read the camera's records through the same shared pointer. A failed
// open exits the process with 1, so no figure is taken from a closed device.
struct Rig
{
    Rig()
        : camera(std::make_shared<SimCamera>(SimCameraConfig()))
        , device(SimCameraConfig().usb_id, std::make_unique<SimCameraLink>(camera),
                 UvcDevice::UVC_MODE)
    {
        if (device.open() != 0) {
            std::fprintf(stderr, "open failed\n");
            std::exit(1);
        }
        device.inited_ = true;
    }
    std::shared_ptr<SimCamera> camera;
    UvcDevice device;
};

// User and system time of all threads together, so the device thread is included. Whole seconds
// and microseconds are summed apart: 1.9 s user and 0.3 s system give 1 + 1200000 / 1e6 = 2.2.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sorts its own copy and needs at least one value. With 499 gaps, p 50 picks index 249; p 100
// computes 499, which the clamp brings to 498, the maximum.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

void asyncBurst()
{
    constexpr int kBurst = 500;
    Rig rig;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kBurst; ++i) {
        rig.device.aiGimbalSpeedCtrl(i % 30, -(i % 30));
    }
    // Times the calls alone. The clock keeps running, so the drain time includes the queueing, and
    // the 20 ms poll below sets how finely it is measured.
    const double queue_ms = double(timer.nsecsElapsed()) / 1e6;
    while (rig.camera->frames().size() < kBurst && timer.elapsed() < 60000) {
        QThread::msleep(20);
    }
    const double drain_s = double(timer.nsecsElapsed()) / 1e9;
    std::vector<qint64> writes;
    for (const SimTransfer& t : rig.camera->transfers()) {
        if (t.request == CameraLink::SET_CUR && t.selector == 2) {
            writes.push_back(t.at_us);
        }
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < writes.size(); ++i) {
        gaps.push_back(double(writes[i] - writes[i - 1]) / 1000.0);
    }
    // The rate counts intervals, not writes: 500 writes 20 ms apart span 9.98 s, and 499 / 9.98
    // gives 50 frames/s.
    const double span_s = double(writes.back() - writes.front()) / 1e6;
    std::printf("async burst of %d frames: queued in %.2f ms, drained in %.2f s\n", kBurst,
                queue_ms, drain_s);
    std::printf("  frames written: %zu, rate %.2f frames/s (design 50/s)\n", writes.size(),
                double(writes.size() - 1) / span_s);
    std::printf("  gap between writes: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(gaps, 50), percentile(gaps, 99), percentile(gaps, 100));
}

void syncRoundTrip()
{
    constexpr int kRequests = 300;
    Rig rig;
    std::vector<double> times;
    for (int i = 0; i < kRequests; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString version = rig.device.getDevVersion();
        // Stored before the answer is checked, so a failed request still counts in the
        // percentiles.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (version.isEmpty()) {
            std::fprintf(stderr, "request %d failed\n", i);
        }
    }
    std::printf("synchronous round trip, %d requests: median %.2f ms, p99 %.2f ms, max %.2f ms "
                "(targets 45 / 65 ms)\n",
                kRequests, percentile(times, 50), percentile(times, 99), percentile(times, 100));
}

void idleCpu(bool selected, int seconds)
{
    Rig rig;
    rig.device.selected_ = selected;
    // Lets the work of opening and selecting settle before the first CPU reading. This thread then
    // sleeps, so what the process uses is close to the device thread's own cost.
    QThread::msleep(200);
    const double cpu_before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpu_before;
    std::printf("%s device thread over %.1f s: %.3f s CPU, %.3f %% of one core (target < 1 %%)\n",
                selected ? "selected (status poll every 20 cycles)" : "idle", wall, cpu,
                100.0 * cpu / wall);
}

} // namespace

// Targets are printed, not enforced: slow figures still return 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    asyncBurst();
    syncRoundTrip();
    idleCpu(false, 10);
    idleCpu(true, 10);
    return 0;
}
