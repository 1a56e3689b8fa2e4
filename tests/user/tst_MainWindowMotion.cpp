/*
 * Drives the main window with key and mouse presses and checks the steering frames that reach a
 * simulated camera. A Rig plugs the cameras into a bus, builds the window on the bus's registry
 * and waits in ready() until the first camera is selected at 1.0x. The camera's records are then
 * read back as texts such as "speed 0 30". A move opens with "ai 0" and closes with "speed 0 0"
 * and "ai 1", so the tests wait for a last "ai 1" to know that it is over. They share
 * GlobalParams, which init() sets again before each test and data row.
 */
#include "WindowRig.h"
#include "motion/MotionModel.h"
#include "source/image/icon/ImageResources.h"
#include "user/ControlPage.h"
#include "user/DirectionHandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QtTest>

#include <functional>

using kalo::pc::GlobalParams;
using kalo::pc::SimCamera;

namespace {

// Gives an empty string when nothing has been sent yet, so it can be polled from the moment the
// records are cleared.
QString lastOf(SimCamera& camera)
{
    const QStringList sent = steering(camera);
    return sent.isEmpty() ? QString() : sent.last();
}

// The pan speeds of the moving frames, in order.
QList<double> panSpeeds(SimCamera& camera)
{
    QList<double> speeds;
    // Frames with a zero pan speed are left out, so the closing stop frame is not part of the list
    // and the tests can look at the ramps alone.
    for (const SentFrame& frame : framesOf(camera, 3, 0x023)) {
        if (frame.f32(9) != 0.0f)
            speeds << double(frame.f32(9));
    }
    return speeds;
}

// Needs at least one camera, because the first one becomes the camera under test. The widget
// pointers belong to the window and are valid as long as it is.
struct Rig
{
    explicit Rig(int cameras = 1)
    {
        for (int i = 1; i <= cameras; ++i) {
            this->cameras.append(bus.add(CameraBus::cameraConfig(i)));
            bus.plug(this->cameras.last());
        }
        camera = this->cameras.first();
        window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
        list = window->findChild<QComboBox*>("cbConnectStatus");
        slider = window->findChild<QSlider*>("slZoom");
        pad = window->findChild<DirectionHandler*>();
    }

    // To be called before any input. It waits up to 10 seconds for the list to show the first
    // camera, lets the bus settle, and returns false if either fails or the zoom is not 1.0 in the
    // end.
    bool ready()
    {
        if (!QTest::qWaitFor(
                [this] { return list->currentText() == CameraBus::nameOf(camera->config()); },
                10000)
            || !bus.settle(camera))
            return false;
        // Speeds here are at 1.0x unless a test zooms.
        slider->setValue(0);
        return window->motionModel()->zoom() == 1.0;
    }

    // A point one pad width to the right of the centre. On a pad 200 wide and 200 high that is
    // (300, 100), beyond the right edge and level with the centre, which gives a pure pan.
    QPoint padRight() const
    {
        return QPoint(pad->width() / 2, pad->height() / 2) + QPoint(pad->width(), 0);
    }

    // Declared before the window, so it is destroyed after it: the window works on the bus's
    // registry until its own end.
    CameraBus bus;
    QList<std::shared_ptr<SimCamera>> cameras;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    QComboBox* list;
    QSlider* slider;
    DirectionHandler* pad;
};

// Turns ramp and nudge on or off together. With both off, a press goes straight to its final
// speed, which the tests with an exact expected speed need.
void setShaping(bool ramp, bool nudge)
{
    GlobalParams::get().motion_ramp = ramp;
    GlobalParams::get().motion_nudge = nudge;
}

} // namespace

class TestMainWindowMotion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void shortArrowPressNudges();
    void padTapNudges();
    void heldArrowRampsUpAndDown();
    void zoomScalesTheSpeed();
    void controlPageReachesTheModel();
    void everyStopCase_data();
    void everyStopCase();
};

void TestMainWindowMotion::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
}

void TestMainWindowMotion::init()
{
    GlobalParams& params = GlobalParams::get();
    params.ctrl_speed_ref = 30.0;
    params.max_pan_speed = 30.0;
    params.max_tilt_speed = 30.0;
    params.motion_ramp_ms = 300;
    params.motion_zoom_scaling = true;
    params.invert_pan = false;
    params.invert_tilt = false;
    setShaping(true, true);
}

// A tap moves at nudge speed only, then stops and hands the gimbal back to tracking.
void TestMainWindowMotion::shortArrowPressNudges()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Drops what the selection and the zoom sent, so that the first record below belongs to the
    // key press.
    rig.camera->clearRecords();
    QTest::keyPress(rig.window.get(), Qt::Key_Right);
    QTest::keyRelease(rig.window.get(), Qt::Key_Right);
    QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));

    const QStringList sent = steering(*rig.camera);
    QCOMPARE(sent.first(), QString("ai 0"));
    QCOMPARE(sent.count("ai 0"), 1);
    QCOMPARE(sent.at(sent.size() - 2), QString("speed 0 0"));
    // Cuts off the opening "ai 0" and the closing pair. With 6 records, mid(1, 3) leaves the three
    // in between.
    const QStringList moving = sent.mid(1, sent.size() - 3);
    QVERIFY(!moving.isEmpty());
    // The value goes through float, the precision in which the frame carries it, so both sides are
    // rounded alike.
    const QString nudge = QString("speed 0 %1").arg(double(float(30.0 * 0.3)));
    QCOMPARE(moving.count(nudge), moving.size());
    QCOMPARE(rig.camera->state().speed[2], 0.0);
}

void TestMainWindowMotion::padTapNudges()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.camera->clearRecords();
    QTest::mousePress(rig.pad, Qt::LeftButton, {}, rig.padRight());
    QTest::mouseRelease(rig.pad, Qt::LeftButton, {}, rig.padRight());
    QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));

    const QList<double> speeds = panSpeeds(*rig.camera);
    QVERIFY(!speeds.isEmpty());
    for (double speed : speeds)
        QCOMPARE(float(speed), float(30.0 * 0.3));
}

// A held key starts at nudge speed, ramps to the limit and ramps down after the release.
void TestMainWindowMotion::heldArrowRampsUpAndDown()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.camera->clearRecords();
    QTest::keyPress(rig.window.get(), Qt::Key_Right);
    // 30.0 has an exact float form, so contains() can compare it without a tolerance.
    QTRY_VERIFY_WITH_TIMEOUT(panSpeeds(*rig.camera).contains(30.0), 5000);
    QTest::keyRelease(rig.window.get(), Qt::Key_Right);
    QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));

    const QList<double> speeds = panSpeeds(*rig.camera);
    QCOMPARE(float(speeds.first()), float(30.0 * 0.3));
    // The first frame at full speed splits the list. Up to it no speed may fall, and after it none
    // may rise; equal neighbours pass, which covers the time the key is held at 30.
    const int top = speeds.indexOf(30.0);
    for (int i = 1; i <= top; ++i)
        QVERIFY2(speeds[i] >= speeds[i - 1], qPrintable(QString::number(i)));
    for (int i = top + 1; i < speeds.size(); ++i)
        QVERIFY2(speeds[i] <= speeds[i - 1], qPrintable(QString::number(i)));
    // Both ramps are visible as several steps, not a jump.
    QVERIFY(top >= 3);
    // With the last 30.0 at index 10 of 14 entries the difference is 4, meaning three slower
    // frames after it. The zero frame is not counted, since panSpeeds() drops it.
    QVERIFY(speeds.size() - speeds.lastIndexOf(30.0) >= 4);
    QCOMPARE(steering(*rig.camera).count("ai 0"), 1);
    QCOMPARE(steering(*rig.camera).count("ai 1"), 1);
}

void TestMainWindowMotion::zoomScalesTheSpeed()
{
    setShaping(false, false);
    Rig rig;
    QVERIFY(rig.ready());
    // The end of the slider gives 2.0x, and the same key then moves at 30 / 2 = 15.
    rig.slider->setValue(100);
    QCOMPARE(rig.window->motionModel()->zoom(), 2.0);
    rig.camera->clearRecords();
    QTest::keyPress(rig.window.get(), Qt::Key_Right);
    QTRY_VERIFY(steering(*rig.camera).contains("speed 0 15"));
    QTest::keyRelease(rig.window.get(), Qt::Key_Right);
    QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));
    QVERIFY(!steering(*rig.camera).contains("speed 0 30"));
}

// A switch on the settings pane's Control page steers the next move at once.
void TestMainWindowMotion::controlPageReachesTheModel()
{
    setShaping(false, false);
    Rig rig;
    QVERIFY(rig.ready());
    auto* page = topLevel<ControlPage>();
    QVERIFY(page);
    // init() set invert_pan to false before the window was built, so one click turns it on and the
    // right arrow gives -30 instead of 30.
    page->findChild<QCheckBox*>("cbInvertPan")->click();
    QVERIFY(GlobalParams::get().invert_pan);
    QVERIFY(rig.window->motionModel()->settings().invert_pan);
    rig.camera->clearRecords();
    QTest::keyPress(rig.window.get(), Qt::Key_Right);
    QTRY_VERIFY(steering(*rig.camera).contains("speed 0 -30"));
    QTest::keyRelease(rig.window.get(), Qt::Key_Right);
    QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));
}

enum class Start { Key, Pad };
using StopAction = std::function<void(Rig&)>;
// Both types travel through QVariant in the data table, so QFETCH needs them declared as meta
// types, outside the anonymous namespace.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(StopAction)

// Each way the window stops a moving gimbal: at once, with the zero frame and tracking back
// on the camera that moved, and nothing moving it afterwards (a pad still held included).
void TestMainWindowMotion::everyStopCase_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<StopAction>("stop");
    // False when the camera is gone after the stop, so that no closing frames can be expected in
    // its records.
    QTest::addColumn<bool>("camera_stays");

    QTest::newRow("arrow key released")
        << Start::Key
        << StopAction([](Rig& rig) { QTest::keyRelease(rig.window.get(), Qt::Key_Right); }) << true;
    QTest::newRow("pad released outside the pad") << Start::Pad << StopAction([](Rig& rig) {
        QTest::mouseRelease(rig.pad, Qt::LeftButton, {}, QPoint(-400, -400));
    }) << true;
    // Activates a second window for 50 ms, so that the main window's loss of activation is
    // delivered while the key or pad is still down. The extra window deletes itself on closing.
    const StopAction deactivate = [](Rig&) {
        auto* other = new QWidget;
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        QApplication::setActiveWindow(other);
        QTest::qWait(50);
        other->close();
    };
    QTest::newRow("window deactivated, key held") << Start::Key << deactivate << true;
    QTest::newRow("window deactivated, pad held") << Start::Pad << deactivate << true;
    QTest::newRow("window closed")
        << Start::Key << StopAction([](Rig& rig) { rig.window->close(); }) << true;
    // Uses the second camera, so the rig of the test has to be built with two.
    QTest::newRow("another camera selected") << Start::Key << StopAction([](Rig& rig) {
        rig.list->setCurrentText(CameraBus::nameOf(rig.cameras[1]->config()));
    }) << true;
    QTest::newRow("camera unplugged")
        << Start::Key << StopAction([](Rig& rig) { rig.bus.unplug(rig.camera); }) << false;
}

void TestMainWindowMotion::everyStopCase()
{
    QFETCH(Start, start);
    QFETCH(StopAction, stop);
    QFETCH(bool, camera_stays);

    setShaping(false, false);
    Rig rig(2);
    rig.window->show();
    // The rows that deactivate the window have an effect only if it was active first, hence the
    // wait before anything is pressed.
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QVERIFY(rig.ready());
    rig.camera->clearRecords();

    if (start == Start::Key)
        QTest::keyPress(rig.window.get(), Qt::Key_Right);
    else
        QTest::mousePress(rig.pad, Qt::LeftButton, {}, rig.padRight());
    QTRY_VERIFY(steering(*rig.camera).contains("speed 0 30"));
    QVERIFY(rig.window->motionModel()->isMoving());

    stop(rig);
    QTRY_VERIFY(!rig.window->motionModel()->isMoving());
    if (camera_stays) {
        QTRY_COMPARE(lastOf(*rig.camera), QString("ai 1"));
        const QStringList sent = steering(*rig.camera);
        QCOMPARE(sent.at(sent.size() - 2), QString("speed 0 0"));
        QCOMPARE(rig.camera->state().speed[2], 0.0);
    }
    // A pad still pressed keeps reporting; none of it may move the gimbal again.
    const int frames = framesOf(*rig.camera, 3, 0x023).size();
    QTest::qWait(300);
    QVERIFY(!rig.window->motionModel()->isMoving());
    QCOMPARE(framesOf(*rig.camera, 3, 0x023).size(), frames);
    for (const auto& other : rig.cameras.mid(1))
        QCOMPARE(framesOf(*other, 3, 0x023).size(), 0);
    // Ends a press that the stop action left open. In the row that already released the pad this
    // is simply a second release.
    if (start == Start::Pad)
        QTest::mouseRelease(rig.pad, Qt::LeftButton, {}, rig.padRight());
}

QTEST_MAIN(TestMainWindowMotion)
#include "tst_MainWindowMotion.moc"
