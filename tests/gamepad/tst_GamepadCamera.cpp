#include "GamepadRig.h"
#include "LogCapture.h"
#include "SimRig.h"

#include "uvc/FrameCommands.h"

#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using kalo::pc::GamepadAxis;
using kalo::pc::GamepadEvent;
using kalo::pc::ProtocolMsg;

namespace {

struct Speed
{
    double tilt;
    double pan;
};

float payloadFloat(const ProtocolMsg::FrmPacket& frame, int offset)
{
    const quint32 bits = qFromLittleEndian<quint32>(frame.payload + offset);
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool isCommand(const ProtocolMsg::FrmPacket& frame, const kalo::pc::FrameCommand& command)
{
    return frame.receiver == command.receiver && frame.cmd_set == command.cmd_set
           && frame.cmd_id == command.cmd_id;
}

// The speed frames the camera decoded, in the order it took them.
QList<Speed> speedsSeen(const kalo::pc::SimCamera& camera)
{
    QList<Speed> speeds;
    for (const ProtocolMsg::FrmPacket& frame : camera.frames()) {
        if (isCommand(frame, kalo::pc::FrameCommands::kAiGimbalSpeed))
            speeds.append({payloadFloat(frame, 5), payloadFloat(frame, 9)});
    }
    return speeds;
}

QString describe(const QList<Speed>& speeds)
{
    QStringList out;
    for (const Speed& s : speeds)
        out << QStringLiteral("(%1, %2)").arg(s.tilt).arg(s.pan);
    return out.join(' ');
}

} // namespace

// A recorded stick timeline through the control and the motion model to the simulated
// camera behind the real camera object: what the camera decodes is what the model sent, and
// its gimbal turns the way the stick pointed and stands still after the release or after the
// pad is pulled out.
class TestGamepadCamera : public QObject
{
    Q_OBJECT

private slots:
    void stickSteersCamera_data();
    void stickSteersCamera();
};

void TestGamepadCamera::stickSteersCamera_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("unplug");

    QTest::newRow("right, released") << 1.0 << 0.0 << false;
    QTest::newRow("down, released") << 0.0 << 1.0 << false;
    QTest::newRow("left and up, pad pulled out") << -0.8 << -0.6 << true;
}

void TestGamepadCamera::stickSteersCamera()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, unplug);

    LogCapture log;
    SimRig camera;
    QVERIFY(camera.openInited());
    camera.camera->clearRecords();

    kalo::pc::GamepadSettings settings;
    settings.dead_zone = 0.1;
    settings.curve = 1.0;
    GamepadRig rig(settings, kalo::pc::MotionSettings());
    kalo::pc::UvcDevice* device = camera.device.get();
    int refused = 0;
    rig.forward = [device, &refused](double tilt, double pan) {
        refused += device->aiGimbalSpeedCtrl(tilt, pan) == 0 ? 0 : 1;
    };
    // The window's rule: manual steering suspends tracking until the zero frame.
    connect(&rig.motion, &kalo::pc::MotionModel::starting, device,
            [device] { device->aiSetEnabled(false); });
    connect(&rig.motion, &kalo::pc::MotionModel::stopped, device,
            [device] { device->aiSetEnabled(true); });

    rig.play({GamepadEvent::connectAt(0), GamepadEvent::axisAt(0, GamepadAxis::LeftX, x),
              GamepadEvent::axisAt(0, GamepadAxis::LeftY, y)},
             600);
    // Real time for the simulated gimbal to turn under the last speed it was given.
    QThread::msleep(150);
    if (unplug)
        rig.play({GamepadEvent::disconnectAt(620)}, 1200);
    else
        rig.play({GamepadEvent::axisAt(620, GamepadAxis::LeftX, 0.0),
                  GamepadEvent::axisAt(620, GamepadAxis::LeftY, 0.0)},
                 1200);

    QCOMPARE(refused, 0);
    QVERIFY(!rig.motion.isMoving());
    const QList<GamepadRig::Frame>& sent = rig.frames;
    QVERIFY(
        SimRig::waitUntil([&] { return speedsSeen(*camera.camera).size() == sent.size(); }, 5000));
    const QList<Speed> seen = speedsSeen(*camera.camera);
    // The ramp up takes several frames, then the speed holds, then the stop.
    QVERIFY2(seen.size() >= 3, qPrintable(describe(seen)));
    for (int i = 0; i < seen.size(); ++i) {
        QVERIFY2(qFuzzyCompare(1.0 + seen[i].tilt, 1.0 + float(sent[i].tilt))
                     && qFuzzyCompare(1.0 + seen[i].pan, 1.0 + float(sent[i].pan)),
                 qPrintable(describe(seen)));
    }
    QCOMPARE(seen.last().tilt, 0.0);
    QCOMPARE(seen.last().pan, 0.0);

    QVERIFY(SimRig::waitUntil([&] { return camera.camera->state().ai_enabled; }, 5000));
    const kalo::pc::SimCameraState state = camera.camera->state();
    for (double speed : state.speed)
        QCOMPARE(speed, 0.0);
    // Attitude: y is tilt (downwards +), z is pan (rightwards +).
    const auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    QCOMPARE(sign(state.attitude[1]), sign(y));
    QCOMPARE(sign(state.attitude[2]), sign(x));
}

QTEST_GUILESS_MAIN(TestGamepadCamera)
#include "tst_GamepadCamera.moc"
