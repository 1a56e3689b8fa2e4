/*
 * Plays hand-written pad timelines through a GamepadControl and checks the gimbal speeds, zoom
 * ratios and actions that come out. Small helpers build pieces of a timeline, which the tables
 * join with +, and GamepadRig replays them while ticking the motion model by hand, so times are
 * milliseconds on the replayed clock and not real time. Expected speeds are fractions of full
 * deflection that the checks multiply by the model's limit. The settings cases write an ini file,
 * read it through GlobalParams, and look at both the resulting settings or actions and the
 * warnings logged on the way.
 */
#include "GamepadRig.h"
#include "LogCapture.h"

#include "comm/GlobalParams.h"
#include "gamepad/GamepadSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using kalo::pc::GamepadAxis;
using kalo::pc::GamepadButton;
using kalo::pc::GamepadEvent;
using kalo::pc::GamepadSettings;
using kalo::pc::GlobalParams;
using Timeline = QList<GamepadEvent>;

// Both types pass through QVariant, as the timeline columns of the data tables require.
Q_DECLARE_METATYPE(GamepadEvent)
Q_DECLARE_METATYPE(Timeline)

namespace {

constexpr double kLimit = 30.0; // the model's default full-deflection speed
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute because many expected values are zero, where a relative comparison is
// of no use. A result that is not a number compares false and so fails the check.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

QString describe(const GamepadRig::Frame& f)
{
    return QStringLiteral("t=%1 tilt=%2 pan=%3").arg(f.at_ms).arg(f.tilt).arg(f.pan);
}

// Sets both axes at the same moment, so a later call replaces the whole stick position and leaves
// no old deflection on the other axis.
Timeline stick(qint64 at, double x, double y, int device = 0)
{
    return {GamepadEvent::axisAt(at, GamepadAxis::LeftX, x, device),
            GamepadEvent::axisAt(at, GamepadAxis::LeftY, y, device)};
}

// The value is how far the button is down, which matters for the triggers: 1.0 is fully pressed.
Timeline press(qint64 at, GamepadButton button, double value = 1.0, int device = 0)
{
    return {GamepadEvent::pressAt(at, button, value, device)};
}

Timeline release(qint64 at, GamepadButton button, int device = 0)
{
    return {GamepadEvent::releaseAt(at, button, device)};
}

// Negative is forwards, which zooms in; positive is back, which zooms out.
Timeline rightY(qint64 at, double y, int device = 0)
{
    return {GamepadEvent::axisAt(at, GamepadAxis::RightY, y, device)};
}

GamepadSettings response(double dead_zone, double curve)
{
    GamepadSettings s;
    s.dead_zone = dead_zone;
    s.curve = curve;
    return s;
}

// The parameters on a file the test writes, with no machine addresses.
class Params : public GlobalParams
{
public:
    explicit Params(const QString& path)
        : GlobalParams(path, [] { return QList<QString>(); })
    {
    }
};

} // namespace

// The class has no fields, so nothing carries over from one row to the next. A slot ending in
// _data fills the table that the slot of the same name runs through, once per row.
class TestGamepadControl : public QObject
{
    Q_OBJECT

private slots:
    void stickResponse_data();
    void stickResponse();
    void steeringTimeline_data();
    void steeringTimeline();
    void rampedHoldEndsWithStop();
    void destroyedWhileSteeringStops();
    void zoom_data();
    void zoom();
    void zoomRateBoundUnderFastInput();
    void zoomStartsFromOwnersRatio();
    void buttonsFromIni_data();
    void buttonsFromIni();
    void badNumbersKeepDefaults_data();
    void badNumbersKeepDefaults();
};

// The stick held still; the speeds the camera is sent are the shaped deflection times the
// limit. Expected values are worked out from the dead zone and the exponent by hand.
void TestGamepadControl::stickResponse_data()
{
    // The deflection is the distance from the centre, bounded to 1. What exceeds the dead zone is
    // rescaled to 0..1, raised to the curve and laid back along the stick's direction. For (0.18,
    // 0.24) with dead zone 0.25 and curve 1, the distance is 0.3 and (0.3 - 0.25) / 0.75 = 1/15;
    // split along (0.6, 0.8) that gives pan 0.04 and tilt 0.8 / 15.
    QTest::addColumn<double>("dead_zone");
    QTest::addColumn<double>("curve");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");

    // The distance is about 0.18, still under 0.2, so nothing at all may be sent.
    QTest::newRow("drift inside the dead zone") << 0.2 << 2.0 << 0.15 << 0.1 << false << 0.0 << 0.0;
    // Each axis alone is inside, together they are outside: the zone is a circle.
    QTest::newRow("diagonal drift past the circle")
        << 0.25 << 1.0 << 0.18 << 0.24 << true << 0.04 << 0.8 / 15;
    // (0.6 - 0.2) / 0.8 = 0.5, so the speed starts from zero at the edge of the dead zone instead
    // of jumping to 0.2.
    QTest::newRow("linear, half the remaining travel")
        << 0.2 << 1.0 << 0.6 << 0.0 << true << 0.5 << 0.0;
    QTest::newRow("squared, half the remaining travel")
        << 0.2 << 2.0 << 0.6 << 0.0 << true << 0.25 << 0.0;
    // (0.55 - 0.1) / 0.9 = 0.5, and 0.5 cubed is 0.125.
    QTest::newRow("cubed, half the remaining travel")
        << 0.1 << 3.0 << 0.0 << 0.55 << true << 0.0 << 0.125;
    // The distance is 0.6, rescaled to 0.5 and squared to 0.25; along (-0.6, -0.8) that is -0.15
    // and -0.2.
    QTest::newRow("left and up are negative")
        << 0.2 << 2.0 << -0.36 << -0.48 << true << -0.15 << -0.2;
    // The curve works on the distance, not on each axis: 0.5 squared is 0.25, split 0.6 to 0.8.
    // Squaring the axes one by one would give 0.09 and 0.16 and bend the direction.
    QTest::newRow("diagonal keeps its direction")
        << 0.0 << 2.0 << 0.3 << 0.4 << true << 0.15 << 0.2;
    QTest::newRow("edge of the circle is full speed")
        << 0.15 << 2.0 << 0.6 << 0.8 << true << 0.6 << 0.8;
    // The corner lies at a distance of about 1.41, which is bounded to 1, so each axis gets the
    // square root of one half and the diagonal is no faster than a straight push.
    QTest::newRow("square gate's corner is full speed")
        << 0.1 << 3.0 << 1.0 << 1.0 << true << std::sqrt(0.5) << std::sqrt(0.5);
    QTest::newRow("past the travel counts as its end")
        << 0.1 << 2.0 << 7.0 << 0.0 << true << 1.0 << 0.0;
    // Only the unreadable axis is taken as zero; the other one still steers at full speed.
    QTest::newRow("not a number is rest") << 0.1 << 2.0 << kNaN << 1.0 << true << 0.0 << 1.0;
}

void TestGamepadControl::stickResponse()
{
    QFETCH(double, dead_zone);
    QFETCH(double, curve);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, moves);
    QFETCH(double, pan);
    QFETCH(double, tilt);

    GamepadRig rig(response(dead_zone, curve));
    // No connect event comes first: a pad is taken up from its first input.
    rig.play(stick(0, x, y), 200);

    QCOMPARE(rig.control->isSteering(), moves);
    if (!moves) {
        // Not even a zero frame is allowed when the stick never left the dead zone. The message
        // may be built although the check passes, so value(0) is used, which is allowed on an
        // empty list.
        QVERIFY2(rig.frames.isEmpty(), qPrintable(describe(rig.frames.value(0))));
        return;
    }
    QVERIFY(!rig.frames.isEmpty());
    const GamepadRig::Frame last = rig.frames.last();
    QVERIFY2(near(last.pan, pan * kLimit) && near(last.tilt, tilt * kLimit),
             qPrintable(describe(last)));
}

// Which pad steers, and whether the gimbal stops, as pads come, go, push and let go.
void TestGamepadControl::steeringTimeline_data()
{
    QTest::addColumn<Timeline>("timeline");
    QTest::addColumn<bool>("steering");
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");

    // Pad 0 is pushed fully right from the start and stays there unless a row moves it; pad 1 is
    // pushed down at 200 ms, while pad 0 is still held.
    const Timeline right = Timeline{GamepadEvent::connectAt(0)} + stick(0, 1.0, 0.0);
    const Timeline second_down = stick(200, 0.0, 1.0, 1);

    // The stick does not return exactly to the centre, but a distance of about 0.04 lies inside
    // the 0.1 dead zone and counts as rest.
    QTest::newRow("stick back to rest") << right + stick(400, 0.02, -0.03) << false << 0.0 << 0.0;
    QTest::newRow("steering pad disconnected")
        << right + Timeline{GamepadEvent::disconnectAt(400)} << false << 0.0 << 0.0;
    // The button press makes pad 1 known without steering, so its disconnect concerns a followed
    // pad that is not the one in charge.
    QTest::newRow("idle pad disconnected") << right + press(100, GamepadButton::L1, 1.0, 1)
                                                  + Timeline{GamepadEvent::disconnectAt(400, 1)}
                                           << true << 1.0 << 0.0;
    QTest::newRow("unknown pad disconnected")
        << right + Timeline{GamepadEvent::disconnectAt(400, 7)} << true << 1.0 << 0.0;
    // The newest push replaces the older one. The two are not added up, so pan drops to zero
    // although pad 0 is still held right.
    QTest::newRow("second pad takes over") << right + second_down << true << 0.0 << 1.0;
    // Pad 0 sends nothing new at 400 ms, so its last stick position must have been remembered
    // while pad 1 steered.
    QTest::newRow("first pad steers again when the second lets go")
        << right + second_down + stick(400, 0.0, 0.0, 1) << true << 1.0 << 0.0;
    QTest::newRow("second pad steers on when the first lets go")
        << right + second_down + stick(400, 0.0, 0.0) << true << 0.0 << 1.0;
    QTest::newRow("steering pad disconnected, the other still pushed")
        << right + second_down + Timeline{GamepadEvent::disconnectAt(400, 1)} << true << 1.0 << 0.0;
    QTest::newRow("both let go") << right + second_down + stick(400, 0.0, 0.0)
                                        + stick(450, 0.0, 0.0, 1)
                                 << false << 0.0 << 0.0;
    // Fills every place with pads numbered from 10 that press a button and never steer, so that
    // pad 0 comes as one too many.
    Timeline full_house;
    for (int device = 0; device < kalo::pc::GamepadControl::kMaxPads; ++device)
        full_house += press(0, GamepadButton::L1, 1.0, device + 10);
    QTest::newRow("pad past the most followed is ignored")
        << full_house + stick(100, 1.0, 0.0) << false << 0.0 << 0.0;
    // Pad 10 leaves at 50 ms and frees a place before pad 0 is pushed at 100 ms.
    QTest::newRow("pad past the most followed, once one has gone")
        << full_house + Timeline{GamepadEvent::disconnectAt(50, 10)} + stick(100, 1.0, 0.0) << true
        << 1.0 << 0.0;
    QTest::newRow("right stick does not steer")
        << Timeline{GamepadEvent::axisAt(0, GamepadAxis::RightX, 1.0),
                    GamepadEvent::axisAt(0, GamepadAxis::RightY, 0.0)}
        << false << 0.0 << 0.0;
}

void TestGamepadControl::steeringTimeline()
{
    QFETCH(Timeline, timeline);
    QFETCH(bool, steering);
    QFETCH(double, pan);
    QFETCH(double, tilt);

    GamepadRig rig(response(0.1, 1.0));
    rig.play(timeline, 600);

    QCOMPARE(rig.control->isSteering(), steering);
    QCOMPARE(rig.motion.isMoving(), steering);
    // A pad that never steered may leave no frames. If there are any, the check below requires the
    // last one to be zero, which is the stop.
    if (!steering && rig.frames.isEmpty())
        return;
    QVERIFY(!rig.frames.isEmpty());
    const GamepadRig::Frame last = rig.frames.last();
    QVERIFY2(near(last.pan, pan * kLimit) && near(last.tilt, tilt * kLimit),
             qPrintable(describe(last)));
}

// With the model's own ramp the pad's hold speeds up, holds, and a release ends on a zero
// frame: the camera is never left turning.
void TestGamepadControl::rampedHoldEndsWithStop()
{
    // MotionSettings() brings back the model's ramp, which the rig's own default switches off.
    GamepadRig rig(response(0.1, 1.0), kalo::pc::MotionSettings());
    rig.play(stick(0, 1.0, 0.0) + stick(1000, 0.0, 0.0), 2000);

    QVERIFY(rig.frames.size() >= 3);
    double top = 0.0;
    for (const GamepadRig::Frame& f : qAsConst(rig.frames)) {
        QVERIFY2(near(f.tilt, 0.0), qPrintable(describe(f)));
        top = std::max(top, f.pan);
    }
    QVERIFY2(near(top, kLimit), qPrintable(QString::number(top)));
    // A first frame already at the limit would mean that the ramp was skipped.
    QVERIFY2(rig.frames.first().pan < kLimit, qPrintable(describe(rig.frames.first())));
    const GamepadRig::Frame last = rig.frames.last();
    // The stop has to come from the release at 1000 ms, not from an earlier drop to zero.
    QVERIFY2(near(last.pan, 0.0) && last.at_ms >= 1000, qPrintable(describe(last)));
    QVERIFY(!rig.motion.isMoving());
}

void TestGamepadControl::destroyedWhileSteeringStops()
{
    GamepadRig rig;
    rig.play(stick(0, -1.0, 0.0), 100);
    QVERIFY(rig.control->isSteering());
    // The source goes with the control, and the rig's clock then reads last_ms. reset() empties
    // the pointer before deleting, so this already holds while the control is being destroyed.
    rig.control.reset();
    // Nothing moves the clock any more, so it is put forward by one frame period by hand before
    // the tick that must send the stop.
    rig.last_ms += kalo::pc::MotionModel::kFramePeriodMs;
    rig.motion.tick();

    QVERIFY(!rig.frames.isEmpty());
    QVERIFY2(near(rig.frames.last().pan, 0.0), qPrintable(describe(rig.frames.last())));
    QVERIFY(!rig.motion.isMoving());
}

// The zoom moves at zoom_rate times the shaped deflection and is reported once, where it
// stopped, when the input returns to rest (no event loop runs here, so no tick reports).
void TestGamepadControl::zoom_data()
{
    // The zoom input travels as an int and is cast back in zoom(), so the enum needs no metatype
    // of its own.
    QTest::addColumn<int>("input");
    QTest::addColumn<Timeline>("timeline");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");

    const int right_stick = int(GamepadSettings::ZoomInput::RightStick);
    const int triggers = int(GamepadSettings::ZoomInput::Triggers);
    const int none = int(GamepadSettings::ZoomInput::None);
    // Rate 0.5 per second; dead zone 0.15 and exponent 2 (the defaults).
    QTest::newRow("stick forwards a second")
        << right_stick << rightY(0, -1.0) + rightY(1000, 0.0) << 1.0 << 1.5;
    // Full deflection for 400 ms moves the ratio by 0.5 * 0.4 = 0.2, here downwards.
    QTest::newRow("stick back") << right_stick << rightY(0, 1.0) + rightY(400, 0.0) << 1.8 << 1.6;
    // (0.575 - 0.15) / 0.85 = 0.5, squared 0.25: an eighth of a ratio per second.
    QTest::newRow("half way forwards")
        << right_stick << rightY(0, -0.575) + rightY(2000, 0.0) << 1.0 << 1.25;
    // A full second would reach 2.4; the ratio is held at 2.0, and that bounded value is the one
    // reported.
    QTest::newRow("stops at the top")
        << right_stick << rightY(0, -1.0) + rightY(1000, 0.0) << 1.9 << 2.0;
    QTest::newRow("stops at the bottom")
        << right_stick << rightY(0, 1.0) + rightY(1000, 0.0) << 1.2 << 1.0;
    QTest::newRow("inside the dead zone")
        << right_stick << rightY(0, -0.1) + rightY(1000, 0.0) << 1.3 << 1.3;
    // 600 ms at full pull gives 0.5 * 0.6 = 0.3.
    QTest::newRow("right trigger zooms in")
        << triggers << press(0, GamepadButton::R2, 1.0) + release(600, GamepadButton::R2) << 1.0
        << 1.3;
    // Triggers have the same dead zone and curve as the stick: 0.575 shapes to 0.25, which takes
    // off 0.125 in the first second, and the full pull takes off 0.2 in the next 400 ms. The
    // change of depth must not restart the zoom or report it early.
    QTest::newRow("trigger pressed deeper")
        << triggers
        << press(0, GamepadButton::L2, 0.575) + press(1000, GamepadButton::L2, 1.0)
               + release(1400, GamepadButton::L2)
        << 2.0 << 2.0 - 0.125 - 0.2;
    // Both presses and both releases share a moment, so neither trigger acts alone for any length
    // of time.
    QTest::newRow("both triggers cancel")
        << triggers
        << press(0, GamepadButton::L2) + press(0, GamepadButton::R2)
               + release(1000, GamepadButton::L2) + release(1000, GamepadButton::R2)
        << 1.5 << 1.5;
    QTest::newRow("stick does nothing when triggers zoom")
        << triggers << rightY(0, -1.0) + rightY(1000, 0.0) << 1.0 << 1.0;
    QTest::newRow("triggers do nothing when the stick zooms")
        << right_stick << press(0, GamepadButton::R2) + release(1000, GamepadButton::R2) << 1.0
        << 1.0;
    QTest::newRow("zoom off") << none << rightY(0, -1.0) + rightY(1000, 0.0) << 1.0 << 1.0;
    // The disconnect counts as a return to rest: the 0.1 gained in 200 ms is kept and reported.
    QTest::newRow("pad gone while zooming")
        << right_stick << rightY(0, -1.0) + Timeline{GamepadEvent::disconnectAt(200)} << 1.0 << 1.1;
}

void TestGamepadControl::zoom()
{
    QFETCH(int, input);
    QFETCH(Timeline, timeline);
    QFETCH(double, start);
    QFETCH(double, expected);

    GamepadSettings settings;
    settings.zoom_input = GamepadSettings::ZoomInput(input);
    GamepadRig rig(settings);
    rig.control->setZoomRatio(start);
    // The last event in the table is at 2000 ms, so by 3000 ms the input is at rest in every row.
    rig.play(timeline, 3000);

    QVERIFY(!rig.control->isZooming());
    QVERIFY2(near(rig.control->zoomRatio(), expected),
             qPrintable(QString::number(rig.control->zoomRatio())));
    // A zoom that ends where it began is not reported, whether the input was ignored, cancelled
    // out or stayed in the dead zone.
    if (near(start, expected)) {
        QVERIFY2(rig.zooms.isEmpty(), qPrintable(QString::number(rig.zooms.value(0))));
    } else {
        QCOMPARE(rig.zooms.size(), 1);
        QVERIFY(near(rig.zooms.first(), expected));
    }
    // Zoom input must never reach the gimbal.
    QVERIFY(rig.frames.isEmpty());
}

// A jittering stick reported a thousand times a second, with the owner feeding back a
// rounded ratio after every report as the window's slider does: the zoom still moves no
// faster than the rate allows, and the feedback does not hold it back.
void TestGamepadControl::zoomRateBoundUnderFastInput()
{
    GamepadRig rig;
    rig.control->setZoomRatio(1.0);
    Timeline jitter;
    for (int t = 0; t < 1000; ++t)
        jitter += rightY(t, t % 2 == 0 ? -1.0 : -0.98);
    jitter += rightY(1000, 0.0);
    // The events go straight to the source instead of through play(), so that the owner's feedback
    // can be slipped in before each millisecond.
    rig.source->append(jitter);
    double previous = 1.0;
    qint64 previous_at = 0;
    for (qint64 t = 0; t <= 1000; ++t) {
        // What a tick would report, fed back rounded to the slider's step.
        rig.control->setZoomRatio(std::round(rig.control->zoomRatio() * 100) / 100);
        // One millisecond adds at most 0.0005, far less than the feedback's step of 0.01. If the
        // rounded ratio were simply adopted, 1.0005 would fall back to 1.00 each time and the zoom
        // would never get going.
        rig.source->advanceTo(t);
        const double ratio = rig.control->zoomRatio();
        // 0.5 is the default zoom rate per second, scaled to the time that really passed on the
        // timeline; the small extra absorbs rounding.
        const double allowed = 0.5 * double(rig.source->nowMs() - previous_at) / 1000.0 + 1e-9;
        QVERIFY2(ratio - previous <= allowed, qPrintable(QString::number(ratio)));
        previous = ratio;
        previous_at = rig.source->nowMs();
    }
    // Half the time at full deflection, half at (0.98 - 0.15) / 0.85 squared.
    const double mean = 0.5 * (1.0 + std::pow(0.83 / 0.85, 2.0));
    // The mean is about 0.977, so the ratio ends near 1.488 after the second. This catches a zoom
    // that is held back, which the upper bound in the loop cannot.
    QVERIFY2(near(rig.control->zoomRatio(), 1.0 + 0.5 * mean),
             qPrintable(QString::number(rig.control->zoomRatio())));
}

void TestGamepadControl::zoomStartsFromOwnersRatio()
{
    GamepadRig rig;
    rig.control->setZoomRatio(1.7);
    // 200 ms at full deflection adds 0.1 to the 1.7 the owner set.
    rig.play(rightY(0, -1.0) + rightY(200, 0.0), 300);
    QCOMPARE(rig.zooms.size(), 1);
    QVERIFY(near(rig.zooms.first(), 1.8));
    // Out of range and not-a-number from the owner are bounded or ignored.
    rig.control->setZoomRatio(5.0);
    // 2.0 is the top of the zoom range, so 5.0 is cut down to it and not refused.
    QCOMPARE(rig.control->zoomRatio(), 2.0);
    rig.control->setZoomRatio(kNaN);
    QCOMPARE(rig.control->zoomRatio(), 2.0);
}

// The [gamepad] group of a settings file read as the application reads it, then buttons
// pressed on the pad; an unknown name keeps the default with one warning.
void TestGamepadControl::buttonsFromIni_data()
{
    // The group is given without its header, and an empty warning means that none may be logged.
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<Timeline>("timeline");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("warning");

    // Seven presses but six calls are expected, because L1 has no action by default.
    const Timeline all_defaults = press(0, GamepadButton::A) + press(10, GamepadButton::B)
                                  + press(20, GamepadButton::X) + press(30, GamepadButton::Y)
                                  + press(40, GamepadButton::Select)
                                  + press(50, GamepadButton::Start) + press(60, GamepadButton::L1);
    QTest::newRow("no group: defaults")
        << QByteArray() << all_defaults
        << QStringList{"preset 1", "preset 2", "preset 3", "preset 4", "reset", "tracking"}
        << QString();
    // Start moves from tracking to preset 1, so A, its former button, must now do nothing.
    QTest::newRow("remapped, any case")
        << QByteArray("preset1=start\ntracking=r1\ngimbal_reset=DOWN\n")
        << press(0, GamepadButton::A) + press(10, GamepadButton::Start)
               + press(20, GamepadButton::R1) + press(30, GamepadButton::Down)
        << QStringList{"preset 1", "tracking", "reset"} << QString();
    QTest::newRow("unknown name keeps the default")
        << QByteArray("preset2=Turbo\n") << press(0, GamepadButton::B) << QStringList{"preset 2"}
        << QString("gamepad/preset2 names no button: Turbo");
    // Here none is a valid choice and not an unknown name, so it brings no warning.
    QTest::newRow("none leaves an action unassigned")
        << QByteArray("gimbal_reset=none\n")
        << press(0, GamepadButton::Select) + press(10, GamepadButton::A) << QStringList{"preset 1"}
        << QString();
    // Tracking joins preset 1 on A instead of pushing it out, and the preset is called first.
    QTest::newRow("one button, two actions")
        << QByteArray("tracking=A\n") << press(0, GamepadButton::A)
        << QStringList{"preset 1", "tracking"} << QString();
    // The change from 0.3 to 0.8 is the same press going deeper. Only after the release does the
    // next press count again, which makes two calls.
    QTest::newRow("held or pressed deeper acts once")
        << QByteArray("preset3=R2\n")
        << press(0, GamepadButton::R2, 0.3) + press(10, GamepadButton::R2, 0.8)
               + release(20, GamepadButton::R2) + press(30, GamepadButton::R2, 0.5)
        << QStringList{"preset 3", "preset 3"} << QString();
    QTest::newRow("a trigger that zooms acts on nothing")
        << QByteArray("zoom_axis=Triggers\npreset3=R2\n") << press(0, GamepadButton::R2, 0.9)
        << QStringList() << QString();
    // Pad 0 still holds A when pad 1 presses it; a held state shared between pads would swallow
    // the second press.
    QTest::newRow("each pad's buttons are its own")
        << QByteArray() << press(0, GamepadButton::A, 1.0, 0) + press(10, GamepadButton::A, 1.0, 1)
        << QStringList{"preset 1", "preset 1"} << QString();
}

void TestGamepadControl::buttonsFromIni()
{
    QFETCH(QByteArray, group);
    QFETCH(Timeline, timeline);
    QFETCH(QStringList, calls);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pravix_macos.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty group leaves an empty file, without even the header, which stands for settings that
    // never mention a gamepad.
    file.write(group.isEmpty() ? QByteArray() : "[gamepad]\n" + group);
    // Closing writes out the buffered text, which has to be on disk before the reader opens the
    // file.
    file.close();

    // The capture must be in place before the settings are read, since that is when the warnings
    // are logged.
    LogCapture log;
    GamepadSettings settings;
    {
        // The reader is gone before the rig is built, so the settings have to stand on their own.
        Params params(path);
        settings = GamepadSettings::fromParams(params);
    }
    GamepadRig rig(settings);
    rig.play(timeline, 100);

    QCOMPARE(rig.calls, calls);
    const QList<LogCapture::Entry> entries = log.entries();
    // Only warnings that mention the gamepad group are counted, so other messages in the log do
    // not affect the result.
    int warnings = 0;
    for (const LogCapture::Entry& e : entries)
        warnings += e.type == QtWarningMsg && e.text.contains("gamepad/") ? 1 : 0;
    QCOMPARE(warnings, warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(log.contains(QtWarningMsg, warning), qPrintable(log.dump()));
}

void TestGamepadControl::badNumbersKeepDefaults_data()
{
    // The key is the one a warning must name; an empty key means that the log is not checked for
    // that row.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");

    QTest::newRow("dead zone past the travel") << QByteArray("dead_zone=1.5") << "dead_zone";
    QTest::newRow("negative dead zone") << QByteArray("dead_zone=-0.1") << "dead_zone";
    QTest::newRow("zero exponent") << QByteArray("curve=0") << "curve";
    QTest::newRow("exponent not a number") << QByteArray("curve=steep") << "";
    QTest::newRow("zoom rate too fast") << QByteArray("zoom_rate=20") << "zoom_rate";
    QTest::newRow("zoom rate zero") << QByteArray("zoom_rate=0") << "zoom_rate";
    QTest::newRow("zoom axis unknown") << QByteArray("zoom_axis=sideways") << "zoom_axis";
}

// Whatever the file says, the stick still steers the way the defaults make it, and a value
// the reader could not even take as a number falls back silently in the settings table.
void TestGamepadControl::badNumbersKeepDefaults()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);

    QTemporaryDir dir;
    const QString path = dir.filePath("pravix_macos.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[gamepad]\n" + line + "\n");
    file.close();

    LogCapture log;
    GamepadSettings settings;
    {
        Params params(path);
        settings = GamepadSettings::fromParams(params);
    }
    // Comparing with a fresh object keeps the test valid if the defaults change. All four values
    // are compared in every row, so a bad entry may not disturb its neighbours either.
    const GamepadSettings def;
    QCOMPARE(settings.dead_zone, def.dead_zone);
    QCOMPARE(settings.curve, def.curve);
    QCOMPARE(settings.zoom_rate, def.zoom_rate);
    QCOMPARE(int(settings.zoom_input), int(def.zoom_input));
    if (!key.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, "gamepad/" + key), 1);
}

// No window is needed, so the tests run under a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestGamepadControl)
#include "tst_GamepadControl.moc"
