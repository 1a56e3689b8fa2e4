// How soon a steering input reaches the camera as a speed frame, through the main window's
// path (event filter, motion model, camera worker, transport) on a simulated camera, and how
// many frames a second a 1 kHz input source turns into. Figures only.
#include "BenchFigures.h"
#include "motion/MotionModel.h"
#include "source/image/icon/ImageResources.h"
#include "user/WindowRig.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using kalo::pc::GlobalParams;
using kalo::pc::MotionInput;
using kalo::pc::MotionModel;
using kalo::pc::SimCamera;

namespace {

const int kSamples = 200;

int speedFrames(SimCamera& camera)
{
    return framesOf(camera, 3, 0x023).size();
}

int trackingFrames(SimCamera& camera)
{
    return framesOf(camera, 3, 0x051).size();
}

// Runs the event loop without sleeping until the camera holds more than `count` frames of
// the kind `frames` counts; the time it took in milliseconds, or -1 after a second.
double waitForFrame(SimCamera& camera, int count, const QElapsedTimer& since,
                    int (*frames)(SimCamera&) = speedFrames)
{
    while (since.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (frames(camera) > count)
            return since.nsecsElapsed() / 1e6;
    }
    return -1.0;
}

// The event loop run for ms without sleeping, so the window's timers keep their time; the
// test library's own wait sleeps between its looks.
void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

void printFigures(const char* what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-40s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("%-40s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%zu samples)\n", what, at(0.5),
                at(0.99), ms.back(), ms.size());
}

} // namespace

class BenchMotionLatency : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void inputToFrame();
    void fastInputSource();

private:
    bool ready(CameraBus& bus, std::shared_ptr<SimCamera>& camera,
               std::unique_ptr<MainUserUi>& window);
};

void BenchMotionLatency::initTestCase()
{
    qInstallMessageHandler(BenchFigures::dropDebug);
    initImageResources();
    startFromDefaultSettings();
    GlobalParams::get().motion_ramp = true;
    GlobalParams::get().motion_nudge = true;
}

bool BenchMotionLatency::ready(CameraBus& bus, std::shared_ptr<SimCamera>& camera,
                               std::unique_ptr<MainUserUi>& window)
{
    camera = bus.add(CameraBus::cameraConfig(1));
    bus.plug(camera);
    window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
    auto* list = window->findChild<QComboBox*>("cbConnectStatus");
    return QTest::qWaitFor(
               [&] { return list->currentText() == CameraBus::nameOf(camera->config()); }, 10000)
           && bus.settle(camera);
}

// From rest: a key press to the first speed frame. While moving: a second key that turns the
// direction to the frame that carries it, which may wait out the rest of a frame period.
void BenchMotionLatency::inputToFrame()
{
    CameraBus bus;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    QVERIFY(ready(bus, camera, window));
    MotionModel* model = window->motionModel();

    std::vector<double> suspend;
    std::vector<double> from_rest;
    std::vector<double> turn;
    for (int i = 0; i < kSamples; ++i) {
        int before = speedFrames(*camera);
        const int switches = trackingFrames(*camera);
        QElapsedTimer t;
        t.start();
        QTest::keyPress(window.get(), Qt::Key_Right);
        const double suspend_ms = waitForFrame(*camera, switches, t, trackingFrames);
        if (suspend_ms >= 0)
            suspend.push_back(suspend_ms);
        const double rest_ms = waitForFrame(*camera, before, t);
        if (rest_ms >= 0)
            from_rest.push_back(rest_ms);
        // Somewhere inside a frame period, varying from sample to sample.
        spinFor(i % MotionModel::kFramePeriodMs + 1);
        before = speedFrames(*camera);
        t.restart();
        QTest::keyPress(window.get(), Qt::Key_Down);
        const double turn_ms = waitForFrame(*camera, before, t);
        if (turn_ms >= 0)
            turn.push_back(turn_ms);
        QTest::keyRelease(window.get(), Qt::Key_Down);
        QTest::keyRelease(window.get(), Qt::Key_Right);
        QVERIFY(spinUntil([model] { return !model->isMoving(); }, 2000));
        // At rest for longer than a frame period, so the next press is one from rest.
        spinFor(2 * MotionModel::kFramePeriodMs);
    }
    std::printf("\nsteering input to speed frame on the simulated camera (target 20 + 5 ms)\n");
    printFigures("key press to tracking suspended", suspend);
    printFigures("key press from rest to speed", from_rest);
    printFigures("direction change while moving", turn);
    window->close();
}

// A source that changes its deflection every millisecond for two seconds, as a gamepad's
// stick can: what reaches the camera, and whether anything still arrives after the stop.
void BenchMotionLatency::fastInputSource()
{
    CameraBus bus;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    QVERIFY(ready(bus, camera, window));
    MotionModel* model = window->motionModel();
    GlobalParams::get().motion_ramp = false;
    model->setSettings(kalo::pc::MotionSettings::fromParams(GlobalParams::get()));

    const int before = speedFrames(*camera);
    int inputs = 0;
    QElapsedTimer t;
    t.start();
    QTimer source;
    source.setTimerType(Qt::PreciseTimer);
    QObject::connect(&source, &QTimer::timeout, [&] {
        ++inputs;
        model->hold(MotionInput::Gamepad, std::sin(t.elapsed() / 100.0), 0.5);
    });
    source.start(1);
    spinFor(2000);
    source.stop();
    const double seconds = t.nsecsElapsed() / 1e9;
    model->release(MotionInput::Gamepad);
    QVERIFY(spinUntil([model] { return !model->isMoving(); }, 2000));
    // The zero frame is on its way still; the count starts once it has arrived.
    QVERIFY(spinUntil(
        [&camera] {
            const QList<SentFrame> frames = framesOf(*camera, 3, 0x023);
            return !frames.isEmpty() && frames.last().f32(5) == 0.0f
                   && frames.last().f32(9) == 0.0f;
        },
        1000));
    const int at_stop = speedFrames(*camera);
    spinFor(300);
    const int after_stop = speedFrames(*camera) - at_stop;

    std::printf("\n1 kHz input source for %.2f s: %d inputs (%.0f a second)\n", seconds, inputs,
                inputs / seconds);
    std::printf("%-40s %.1f a second (limit 50)\n", "speed frames to the camera",
                (at_stop - before) / seconds);
    std::printf("%-40s %d\n", "frames arriving after the zero frame", after_stop);
    window->close();
}

QTEST_MAIN(BenchMotionLatency)
#include "bench_motion_latency.moc"
