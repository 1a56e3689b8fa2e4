#include "LogCapture.h"
#include "WindowRig.h"

#include "gamepad/GamepadControl.h"
#include "gamepad/ReplayGamepadSource.h"
#include "source/image/icon/ImageResources.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <cmath>

using kalo::pc::GamepadAxis;
using kalo::pc::GamepadButton;
using kalo::pc::GamepadEvent;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraState;

namespace {

bool endsStopped(SimCamera& camera)
{
    const QStringList sent = steering(camera);
    return sent.size() >= 2 && sent.last() == "ai 1" && sent.at(sent.size() - 2) == "speed 0 0";
}

// The main window with one selected camera on the simulated bus, its gamepads replaced by a
// timeline the test plays. The window's motion model keeps its own clock: steering is
// watched on the camera, not counted in frames.
struct Rig
{
    Rig()
    {
        camera = bus.add(CameraBus::cameraConfig(1));
        bus.plug(camera);
        window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
        auto made = std::make_unique<kalo::pc::ReplayGamepadSource>();
        pads = made.get();
        window->useGamepadSource(std::move(made));
        list = window->findChild<QComboBox*>("cbConnectStatus");
        slider = window->findChild<QSlider*>("slZoom");
        tracking = window->findChild<QPushButton*>("pbAiTracking");
        add = window->findChild<QPushButton*>("pbPresetPositionAdd");
    }

    bool ready()
    {
        return QTest::qWaitFor(
                   [this] { return list->currentText() == CameraBus::nameOf(camera->config()); },
                   10000)
               && bus.settle(camera);
    }

    void play(const QList<GamepadEvent>& events, qint64 until_ms)
    {
        pads->append(events);
        pads->advanceTo(until_ms);
    }

    CameraBus bus;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    kalo::pc::ReplayGamepadSource* pads = nullptr; // owned by the window's control
    QComboBox* list = nullptr;
    QSlider* slider = nullptr;
    QPushButton* tracking = nullptr;
    QPushButton* add = nullptr;
};

} // namespace

class TestGamepadWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stickSteersUntilLetGo_data();
    void stickSteersUntilLetGo();
    void stickZoomsTheCamera();
    void buttonsDriveTheWindow();
};

void TestGamepadWindow::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
}

void TestGamepadWindow::stickSteersUntilLetGo_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::newRow("stick let go") << false;
    QTest::newRow("pad pulled out") << true;
}

// Full deflection to the right turns the gimbal right under the window's tracking rule
// (tracking off before the first speed, back on after the stop), and it stops either way.
void TestGamepadWindow::stickSteersUntilLetGo()
{
    QFETCH(bool, unplug);

    Rig rig;
    QVERIFY(rig.ready());
    rig.camera->clearRecords();
    rig.play({GamepadEvent::connectAt(0), GamepadEvent::axisAt(0, GamepadAxis::LeftX, 1.0)}, 0);
    QVERIFY(rig.window->gamepadControl()->isSteering());
    QTRY_VERIFY(rig.camera->state().attitude[2] > 300);
    if (unplug)
        rig.play({GamepadEvent::disconnectAt(10)}, 10);
    else
        rig.play({GamepadEvent::axisAt(10, GamepadAxis::LeftX, 0.05)}, 10);
    QTRY_VERIFY(endsStopped(*rig.camera));

    const QStringList sent = steering(*rig.camera);
    QCOMPARE(sent.first(), QString("ai 0"));
    QCOMPARE(sent.count("ai 0"), 1);
    for (const QString& frame : sent.mid(1, sent.size() - 3)) {
        const QStringList parts = frame.split(' ');
        QVERIFY2(parts.value(1) == "0" && parts.value(2).toDouble() > 0, qPrintable(frame));
    }
    QCOMPARE(rig.camera->state().speed[2], 0.0);
    QVERIFY(!rig.window->gamepadControl()->isSteering());
}

// A second of the right stick pushed fully forwards at 0.5 per second: the slider, its label
// and the camera go to 1.5.
void TestGamepadWindow::stickZoomsTheCamera()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.slider->setValue(0);
    QTRY_COMPARE(int(rig.camera->state().zoom), 0);
    rig.play({GamepadEvent::axisAt(0, GamepadAxis::RightY, -1.0),
              GamepadEvent::axisAt(1000, GamepadAxis::RightY, 0.0)},
             1000);

    QCOMPARE(rig.slider->value(), 50);
    QCOMPARE(rig.window->findChild<QLabel*>("lbZoomValue")->text(), QString("1.5x"));
    QTRY_COMPARE(int(rig.camera->state().zoom), 50);
}

// The default buttons: A recalls the first preset, Start toggles tracking, Select resets the
// gimbal.
void TestGamepadWindow::buttonsDriveTheWindow()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.window->recvSignalFromSysSetting(SystemSettingUi::PRESET_ON);
    setAttitude(*rig.camera, 1200, -300, 450);
    rig.add->click();
    // The new preset holds the attitude once the camera's answer is in.
    QVERIFY(rig.bus.settle(rig.camera));
    setAttitude(*rig.camera, 0, 0, 0);

    rig.play(
        {GamepadEvent::pressAt(0, GamepadButton::A), GamepadEvent::releaseAt(10, GamepadButton::A)},
        10);
    QTRY_VERIFY(attitudeIs(*rig.camera, 1200, -300, 450));

    rig.play({GamepadEvent::pressAt(20, GamepadButton::Start),
              GamepadEvent::releaseAt(30, GamepadButton::Start)},
             30);
    QCOMPARE(rig.tracking->text(), QString("Tap Unlock"));
    QTRY_VERIFY(rig.camera->state().target_select);

    rig.play({GamepadEvent::pressAt(40, GamepadButton::Select),
              GamepadEvent::releaseAt(50, GamepadButton::Select)},
             50);
    QTRY_VERIFY(attitudeIs(*rig.camera, 0, 0, 0));
}

QTEST_MAIN(TestGamepadWindow)
#include "tst_GamepadWindow.moc"
