/*
 * Plays scripted inputs into a MotionModel on a simulated clock and checks the speed frames it
 * sends, when it sends them, and its starting and stopped signals. Small factories turn each input
 * into a timed step; a rig applies the steps, ticks the model when it asks for it and records what
 * comes out of the send callback. Most of the behaviour is held in a table of timelines played by
 * one test. Two further tests cover input arriving faster than frames may go out, and a model that
 * has nothing to do.
 */
#include "motion/MotionModel.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

using kalo::pc::MotionInput;
using kalo::pc::MotionModel;
using kalo::pc::MotionSettings;

namespace {

// A frame as the send callback delivers it, tilt before pan. The inputs below take pan before
// tilt, so hold(0, K, 1, 0) is expected as {0, 0, 30}.
struct Frame
{
    qint64 at;
    double tilt;
    double pan;
};

// One thing done to the model at a moment of the timeline.
struct Step
{
    // Milliseconds on the rig's clock. Steps must be listed in ascending order, because run() only
    // looks at the next one and applies it when the clock equals this value.
    qint64 at;
    std::function<void(MotionModel&)> apply;
};

// The arguments are captured by value, since the step is applied long after this call has
// returned.
Step hold(qint64 at, MotionInput input, double pan, double tilt)
{
    return {at, [=](MotionModel& m) { m.hold(input, pan, tilt); }};
}

Step release(qint64 at, MotionInput input)
{
    return {at, [=](MotionModel& m) { m.release(input); }};
}

Step nudge(qint64 at, double pan, double tilt)
{
    return {at, [=](MotionModel& m) { m.nudge(pan, tilt); }};
}

Step moveFor(qint64 at, MotionInput input, double pan, double tilt, int ms)
{
    return {at, [=](MotionModel& m) { m.moveFor(input, pan, tilt, ms); }};
}

Step stopAll(qint64 at)
{
    return {at, [](MotionModel& m) { m.stopAll(); }};
}

Step zoom(qint64 at, double ratio)
{
    return {at, [=](MotionModel& m) { m.setZoom(ratio); }};
}

Step settings(qint64 at, MotionSettings s)
{
    return {at, [=](MotionModel& m) { m.setSettings(s); }};
}

// Starts from the default settings, so a row states only what differs from them.
MotionSettings settingsWith(std::function<void(MotionSettings&)> change)
{
    MotionSettings s;
    change(s);
    return s;
}

// Without the nudge even a short tap ramps, which lets the ramp be examined alone.
const MotionSettings kRampOnly = settingsWith([](MotionSettings& s) { s.nudge = false; });
// With neither ramp nor nudge the speed follows the input at once, so the rows built on this show
// limits, scaling and hand-over with few frames.
const MotionSettings kPlain = settingsWith([](MotionSettings& s) {
    s.nudge = false;
    s.ramp = false;
});

// The model on a clock of the test's own. Time advances to the next input or to the tick the
// model asked for, as its timer would; with every_ms the model is also ticked each
// millisecond in between, which it must tolerate without sending more.
struct Rig
{
    // The callback and the clock given to the model refer to this object's members, so now and
    // frames are declared before the model and outlive it.
    qint64 now = 0;
    std::vector<Frame> frames;
    MotionModel model;
    QSignalSpy starting;
    QSignalSpy stopped;

    Rig()
        : model([this](double tilt, double pan) {
            frames.push_back({now, tilt, pan});
        })
        , starting(&model, &MotionModel::starting)
        , stopped(&model, &MotionModel::stopped)
    {
        // The model must not tick from real time; run() is the only caller of tick(), which makes
        // each timeline repeatable.
        model.setAutoTick(false);
        model.setClock([this] { return now; });
    }

    // Plays the steps up to and including end. Time jumps from one event to the next, so a
    // timeline of a second takes no real second.
    void run(std::vector<Step> steps, qint64 end, bool every_ms = false)
    {
        size_t next_step = 0;
        while (now <= end) {
            // Steps that share a moment are applied in the order listed, so zoom(0, 2.0) before
            // hold(0, ...) already shapes the first frame. They come before the tick, which then
            // sees the new input.
            while (next_step < steps.size() && steps[next_step].at == now)
                steps[next_step++].apply(model);
            if (model.nextTickAt() == now || (every_ms && model.isMoving()))
                model.tick();
            // With no step and no tick pending, this value lets the clock pass end and finishes
            // the loop.
            qint64 next = end + 1;
            if (next_step < steps.size())
                next = std::min(next, steps[next_step].at);
            // An idle model reports -1, which this comparison leaves out along with any tick that
            // is already past.
            if (model.nextTickAt() > now)
                next = std::min(next, model.nextTickAt());
            // At least one millisecond is always added, so the loop cannot stall on a moment
            // already handled.
            now = every_ms ? now + 1 : std::max(next, now + 1);
        }
    }
};

// Ramped and scaled speeds are results of floating-point arithmetic, so they are compared with a
// tolerance.
bool sameSpeed(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

// Turns frames into text for comparison and for failure messages. Numbers are written with six
// significant digits, so tiny rounding differences do not fail an exact row.
QString describe(const std::vector<Frame>& frames)
{
    QStringList out;
    for (const Frame& f : frames)
        out << QStringLiteral("%1:(%2,%3)").arg(f.at).arg(f.tilt).arg(f.pan);
    return out.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::vector<Frame>)
Q_DECLARE_METATYPE(MotionSettings)

class TestMotionModel : public QObject
{
    Q_OBJECT
private slots:
    void timelines_data();
    void timelines();
    void fastInputIsThinnedNotQueued();
    void idleModelHasNoTick();
};

// Each row: the settings, a timeline of inputs, and either every frame expected (exact) or
// frames that must be among them; silent lists moments where no frame may go out.
void TestMotionModel::timelines_data()
{
    QTest::addColumn<MotionSettings>("config");
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<std::vector<Frame>>("expected");
    QTest::addColumn<std::vector<qint64>>("silent");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("stops");
    // A count of -1 means the number of frames is not checked.
    QTest::addColumn<int>("count");

    const auto P = MotionInput::Pad;
    const auto K = MotionInput::Keys;
    const auto A = MotionInput::Api;
    using Fs = std::vector<Frame>;
    using Ts = std::vector<qint64>;

    // The default limit is 30. An unchanged speed is sent again 100 ms after the last frame, hence
    // 100 and 200, and the release at 250 gives a zero frame at once.
    QTest::newRow("no ramp: full speed at once, kept alive, stopped on release")
        << kPlain << std::vector<Step>{hold(0, K, 1, 0), release(250, K)} << qint64(400) << true
        << Fs{{0, 0, 30}, {100, 0, 30}, {200, 0, 30}, {250, 0, 0}} << Ts{} << 1 << 1 << -1;
    // A 20 ms step of a 300 ms ramp is 30 * 20 / 300 = 2, so full speed is reached with the 15th
    // frame at 280. The count is 15 frames up, 2 repeats at 380 and 480, and 15 down, 32 in all.
    QTest::newRow("ramp up over 300 ms, kept alive, ramp down after release")
        << kRampOnly << std::vector<Step>{hold(0, K, 1, 0), release(500, K)} << qint64(1000)
        << false << Fs{{0, 0, 2},    {20, 0, 4},   {140, 0, 16}, {280, 0, 30}, {380, 0, 30},
                       {480, 0, 30}, {520, 0, 28}, {780, 0, 2},  {800, 0, 0}}
        << Ts{300, 500} << 1 << 1 << 32;
    // A 100 ms ramp gives 30 * 20 / 100 = 6 per frame, so five frames lead up to 30 and five lead
    // back to zero.
    QTest::newRow("ramp time follows the setting")
        << settingsWith([](MotionSettings& s) {
               s.nudge = false;
               s.ramp_ms = 100;
           })
        << std::vector<Step>{hold(0, P, 1, 0), release(200, P)} << qint64(400) << true
        << Fs{{0, 0, 6},    {20, 0, 12},  {40, 0, 18},  {60, 0, 24}, {80, 0, 30}, {180, 0, 30},
              {220, 0, 24}, {240, 0, 18}, {260, 0, 12}, {280, 0, 6}, {300, 0, 0}}
        << Ts{} << 1 << 1 << -1;
    QTest::newRow("zoom 2.0 halves both speeds")
        << kPlain << std::vector<Step>{zoom(0, 2.0), hold(0, P, 1, 1), release(50, P)}
        << qint64(100) << true << Fs{{0, 15, 15}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The divisor is capped: the result is 30 / 2 = 15, not 30 / 5 = 6.
    QTest::newRow("zoom above 2.0 counts as 2.0")
        << kPlain << std::vector<Step>{zoom(0, 5.0), hold(0, P, 1, 0), release(50, P)}
        << qint64(100) << true << Fs{{0, 0, 15}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("zoom scaling off keeps the full speed")
        << settingsWith([](MotionSettings& s) {
               // This replaces the whole object, so it has to come before the individual changes.
               s = kPlain;
               s.zoom_scaling = false;
           })
        << std::vector<Step>{zoom(0, 2.0), hold(0, P, 1, 1), release(50, P)} << qint64(100) << true
        << Fs{{0, 30, 30}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("zoom changed while moving rescales at once")
        << kPlain << std::vector<Step>{hold(0, P, 1, 0), zoom(50, 2.0), release(80, P)}
        << qint64(200) << true << Fs{{0, 0, 30}, {50, 0, 15}, {80, 0, 0}} << Ts{} << 1 << 1 << -1;
    // Pan is 0.5 * 40 = 20 and tilt is -1 * 10 = -10, which shows that the two limits are not
    // mixed up.
    QTest::newRow("each axis has its own limit")
        << settingsWith([](MotionSettings& s) {
               s = kPlain;
               s.max_pan_speed = 40;
               s.max_tilt_speed = 10;
           })
        << std::vector<Step>{hold(0, P, 0.5, -1), release(50, P)} << qint64(100) << true
        << Fs{{0, -10, 20}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("a limit that is no speed falls back to the default")
        << settingsWith([](MotionSettings& s) {
               s = kPlain;
               s.max_pan_speed = -5;
               s.max_tilt_speed = std::nan("");
           })
        << std::vector<Step>{hold(0, P, 1, 1), release(50, P)} << qint64(100) << true
        << Fs{{0, 30, 30}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("deflections beyond full are full")
        << kPlain << std::vector<Step>{hold(0, P, 3, -7), release(50, P)} << qint64(100) << true
        << Fs{{0, -30, 30}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("inverted axes") << settingsWith([](MotionSettings& s) {
        s = kPlain;
        s.invert_pan = true;
        s.invert_tilt = true;
    }) << std::vector<Step>{hold(0, K, 1, 0.5), release(50, K)}
                                   << qint64(100) << true << Fs{{0, -15, -30}, {50, 0, 0}} << Ts{}
                                   << 1 << 1 << -1;
    QTest::newRow("settings changed while moving apply at once")
        << kPlain
        << std::vector<Step>{hold(0, K, 1, 0), settings(50, settingsWith([](MotionSettings& s) {
                                                            s = kPlain;
                                                            s.invert_pan = true;
                                                        })),
                             release(80, K)}
        << qint64(200) << true << Fs{{0, 0, 30}, {50, 0, -30}, {80, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The release at 50 does not end the motion: the nudge runs on to 160 at speed 9, with the
    // usual repeat at 100.
    QTest::newRow("a key tap is a nudge: nudge speed, then a stop at 160 ms")
        << MotionSettings() << std::vector<Step>{hold(0, K, 1, 0), release(50, K)} << qint64(400)
        << true << Fs{{0, 0, 9}, {100, 0, 9}, {160, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("a pad tap is a nudge")
        << MotionSettings() << std::vector<Step>{hold(0, P, 0, -1), release(10, P)} << qint64(400)
        << true << Fs{{0, -9, 0}, {100, -9, 0}, {160, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The nudge's length is over at 160 but the key is still down, so the motion goes on until the
    // release at 190.
    QTest::newRow("a tap past the nudge's length stops at once")
        << MotionSettings() << std::vector<Step>{hold(0, K, 1, 0), release(190, K)} << qint64(400)
        << true << Fs{{0, 0, 9}, {100, 0, 9}, {190, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("without the ramp a tap runs at full speed for the nudge's length")
        << settingsWith([](MotionSettings& s) { s.ramp = false; })
        << std::vector<Step>{hold(0, K, 1, 0), release(50, K)} << qint64(400) << true
        << Fs{{0, 0, 30}, {100, 0, 30}, {160, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The release falls between the frames at 40 and 60. No frame goes out at 60, and the way down
    // begins at 80.
    QTest::newRow("nudge off: a tap ramps and ramps down")
        << kRampOnly << std::vector<Step>{hold(0, K, 1, 0), release(50, K)} << qint64(400) << true
        << Fs{{0, 0, 2}, {20, 0, 4}, {40, 0, 6}, {80, 0, 4}, {100, 0, 2}, {120, 0, 0}} << Ts{} << 1
        << 1 << -1;
    // The speed stays at 9 while the hold may still be a tap, so 20 and 180 are silent. From 200
    // on it climbs by 2 per frame, 11 up to 29, and the last step is cut to reach 30 at 400.
    QTest::newRow("a hold past the tap time ramps on from nudge speed")
        << MotionSettings() << std::vector<Step>{hold(0, K, 1, 0), release(600, K)} << qint64(1000)
        << false << Fs{{0, 0, 9},    {100, 0, 9},  {200, 0, 11}, {380, 0, 29}, {400, 0, 30},
                       {500, 0, 30}, {600, 0, 30}, {620, 0, 28}, {880, 0, 2},  {900, 0, 0}}
        << Ts{20, 180} << 1 << 1 << -1;
    QTest::newRow("an explicit nudge steps and stops")
        << MotionSettings() << std::vector<Step>{nudge(0, -1, 0)} << qint64(400) << true
        << Fs{{0, 0, -9}, {100, 0, -9}, {160, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("an explicit nudge while a hold steers is ignored")
        << kPlain << std::vector<Step>{hold(0, K, 1, 0), nudge(50, -1, 0), release(250, K)}
        << qint64(400) << true << Fs{{0, 0, 30}, {100, 0, 30}, {200, 0, 30}, {250, 0, 0}} << Ts{}
        << 1 << 1 << -1;
    QTest::newRow("a timed move stops by itself")
        << kPlain << std::vector<Step>{moveFor(0, A, 0, 1, 150)} << qint64(400) << true
        << Fs{{0, 30, 0}, {100, 30, 0}, {150, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The first frame is 6 from the ramp, not the nudge speed 9, and the way down starts at 100,
    // when the time is up, instead of a stop at 160.
    QTest::newRow("a short timed move ramps and is no nudge")
        << settingsWith([](MotionSettings& s) { s.ramp_ms = 100; })
        << std::vector<Step>{moveFor(0, A, 1, 0, 100)} << qint64(400) << true
        << Fs{{0, 0, 6},    {20, 0, 12},  {40, 0, 18},  {60, 0, 24}, {80, 0, 30},
              {100, 0, 24}, {120, 0, 18}, {140, 0, 12}, {160, 0, 6}, {180, 0, 0}}
        << Ts{} << 1 << 1 << -1;
    QTest::newRow("a timed move of no length moves nothing")
        << kPlain << std::vector<Step>{moveFor(0, A, 1, 0, 0)} << qint64(100) << true << Fs{}
        << Ts{} << 0 << 0 << -1;
    // Taking over and handing back happen within one motion, so there is a single start and a
    // single stop. The repeat at 220 is counted from the hand-back frame at 120.
    QTest::newRow("the latest input steers; its release hands back to the one still held")
        << kPlain
        << std::vector<Step>{hold(0, P, 1, 0), hold(50, K, 0, 1), release(120, K), release(300, P)}
        << qint64(400) << true
        << Fs{{0, 0, 30}, {50, 30, 0}, {120, 0, 30}, {220, 0, 30}, {300, 0, 0}} << Ts{} << 1 << 1
        << -1;
    // The release at 120 sends nothing; the frame at 150 is just the repeat due 100 ms after the
    // one at 50.
    QTest::newRow("releasing an older input does not stop the latest")
        << kPlain
        << std::vector<Step>{hold(0, P, 1, 0), hold(50, K, -1, 0), release(120, P), release(200, K)}
        << qint64(400) << true << Fs{{0, 0, 30}, {50, 0, -30}, {150, 0, -30}, {200, 0, 0}} << Ts{}
        << 1 << 1 << -1;
    // Nudges are on here, yet the release at 350 takes effect at once, because the pad is still
    // held and steers again.
    QTest::newRow("a tap while another input is held hands back without a nudge")
        << settingsWith([](MotionSettings& s) { s.ramp = false; })
        << std::vector<Step>{hold(0, P, 1, 0), hold(300, K, 0, 1), release(350, K), release(500, P)}
        << qint64(600) << false << Fs{{300, 30, 0}, {350, 0, 30}, {500, 0, 0}} << Ts{} << 1 << 1
        << -1;
    // The speed would be zero at 700, but a zero frame means stop, so that moment must stay
    // silent. The input is still held at the end, hence one start and no stop.
    QTest::newRow("a reversal ramps through zero without a stop")
        << kRampOnly << std::vector<Step>{hold(0, K, 1, 0), hold(400, K, -1, 0)} << qint64(1200)
        << false << Fs{{420, 0, 28}, {680, 0, 2}, {720, 0, -2}, {980, 0, -28}, {1000, 0, -30}}
        << Ts{700} << 1 << 0 << -1;
    QTest::newRow("both deflections zero is a release")
        << kPlain << std::vector<Step>{hold(0, P, 1, 0), hold(40, P, 0, 0)} << qint64(200) << true
        << Fs{{0, 0, 30}, {40, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The stop goes out at 50, only 10 ms after the frame before it; waiting for the next period
    // would prolong the motion.
    QTest::newRow("stopAll stops a ramp at once, inside the frame period")
        << kRampOnly << std::vector<Step>{hold(0, K, 1, 0), stopAll(50)} << qint64(300) << true
        << Fs{{0, 0, 2}, {20, 0, 4}, {40, 0, 6}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("stopAll ends a nudge")
        << MotionSettings() << std::vector<Step>{nudge(0, 1, 0), stopAll(30)} << qint64(300) << true
        << Fs{{0, 0, 9}, {30, 0, 0}} << Ts{} << 1 << 1 << -1;
    // The keys' hold at 10 comes too soon after the frame at 0 and is sent at 20. The release at
    // 60 finds nothing held and adds no frame.
    QTest::newRow("stopAll lets go of every input")
        << kPlain
        << std::vector<Step>{hold(0, P, 1, 0), hold(10, K, 0, 1), stopAll(50), release(60, K)}
        << qint64(300) << true << Fs{{0, 0, 30}, {20, 30, 0}, {50, 0, 0}} << Ts{} << 1 << 1 << -1;
    QTest::newRow("stopAll with nothing moving sends nothing")
        << kPlain << std::vector<Step>{stopAll(10)} << qint64(100) << true << Fs{} << Ts{} << 0 << 0
        << -1;
    QTest::newRow("a release with nothing held sends nothing")
        << kPlain << std::vector<Step>{release(10, K)} << qint64(100) << true << Fs{} << Ts{} << 0
        << 0 << -1;
}

void TestMotionModel::timelines()
{
    QFETCH(MotionSettings, config);
    QFETCH(std::vector<Step>, steps);
    QFETCH(qint64, end);
    QFETCH(bool, exact);
    QFETCH(std::vector<Frame>, expected);
    QFETCH(std::vector<qint64>, silent);
    QFETCH(int, starts);
    QFETCH(int, stops);
    QFETCH(int, count);

    Rig rig;
    rig.model.setSettings(config);
    rig.run(steps, end);
    const QString got = describe(rig.frames);

    if (exact) {
        QCOMPARE(got, describe(expected));
    } else {
        for (const Frame& want : expected) {
            // Looks a frame up by its moment alone, so a missing frame and a wrong speed fail with
            // different messages.
            const auto found = std::find_if(rig.frames.begin(), rig.frames.end(),
                                            [&](const Frame& f) { return f.at == want.at; });
            QVERIFY2(found != rig.frames.end(),
                     qPrintable(QStringLiteral("no frame at %1 in %2").arg(want.at).arg(got)));
            QVERIFY2(sameSpeed(found->tilt, want.tilt) && sameSpeed(found->pan, want.pan),
                     qPrintable(QStringLiteral("at %1 in %2").arg(want.at).arg(got)));
        }
    }
    for (qint64 at : silent) {
        QVERIFY2(std::none_of(rig.frames.begin(), rig.frames.end(),
                              [at](const Frame& f) { return f.at == at; }),
                 qPrintable(QStringLiteral("a frame at %1 in %2").arg(at).arg(got)));
    }
    if (count >= 0)
        QCOMPARE(int(rig.frames.size()), count);
    QCOMPARE(rig.starting.count(), starts);
    QCOMPARE(rig.stopped.count(), stops);
    // Once stopped, the model must be idle and ask for no further tick. Rows that expect no stop
    // skip this, since their input may still be held.
    if (stops > 0) {
        QVERIFY(!rig.model.isMoving());
        QCOMPARE(rig.model.nextTickAt(), qint64(-1));
    }
    // Frames keep the period apart; only a stop may come sooner, and nothing follows it.
    for (size_t i = 1; i < rig.frames.size(); ++i) {
        const Frame& f = rig.frames[i];
        // The comparison with zero is exact on purpose: a ramp that ended on a tiny remainder
        // would not count as a stop.
        const bool is_stop = f.tilt == 0.0 && f.pan == 0.0;
        QVERIFY2(is_stop || f.at - rig.frames[i - 1].at >= MotionModel::kFramePeriodMs,
                 qPrintable(got));
    }
}

// A source changing its deflection every millisecond, with the model also ticked every
// millisecond: frames stay a period apart, the last one carries the latest input, and the
// stop follows the release within a period.
void TestMotionModel::fastInputIsThinnedNotQueued()
{
    Rig rig;
    rig.model.setSettings(kPlain);
    std::vector<Step> steps;
    // Tilt stays at 0.5, so no step has both deflections zero, which would be a release, even
    // where the sine is zero.
    for (qint64 t = 0; t < 1000; ++t)
        steps.push_back(hold(t, MotionInput::Gamepad, std::sin(double(t) / 50.0), 0.5));
    steps.push_back(release(1000, MotionInput::Gamepad));
    rig.run(steps, 1100, true);

    QVERIFY(!rig.frames.empty());
    for (size_t i = 1; i < rig.frames.size(); ++i)
        QVERIFY(rig.frames[i].at - rig.frames[i - 1].at >= MotionModel::kFramePeriodMs);
    // With 20 ms between frames, 1000 / 20 allows 50 to 52 frames, so both a flood and a starved
    // output fail.
    QVERIFY(rig.frames.size() <= 1000 / MotionModel::kFramePeriodMs + 2);
    QVERIFY(rig.frames.size() >= 1000 / MotionModel::kFramePeriodMs);
    const Frame& stop = rig.frames.back();
    QCOMPARE(stop.pan, 0.0);
    QVERIFY(stop.at - 1000 <= MotionModel::kFramePeriodMs);
    // The last frame before the stop must match the input of its own millisecond; a queued older
    // value would give a different sine. The lower bound on the size above keeps this index valid.
    const Frame& last = rig.frames[rig.frames.size() - 2];
    QVERIFY(sameSpeed(last.pan, std::sin(double(last.at) / 50.0) * 30.0));
    QCOMPARE(rig.stopped.count(), 1);
}

// Changing zoom or settings at rest must neither send a frame nor schedule a tick.
void TestMotionModel::idleModelHasNoTick()
{
    Rig rig;
    QCOMPARE(rig.model.nextTickAt(), qint64(-1));
    QVERIFY(!rig.model.isMoving());
    rig.model.setZoom(1.5);
    rig.model.setSettings(kPlain);
    QCOMPARE(rig.model.nextTickAt(), qint64(-1));
    QVERIFY(rig.frames.empty());
}

QTEST_GUILESS_MAIN(TestMotionModel)
#include "tst_MotionModel.moc"
