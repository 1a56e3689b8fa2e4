/*
 * Checks how QtGamepadSource turns Qt's gamepad identifiers into the project's own GamepadButton
 * and GamepadAxis values. A test creates a source, puts spies on its signals, emits a signal of
 * the manager and reads the spies straight afterwards, with no event loop in between, so
 * forwarding has to happen during the emit. The manager is a process-wide singleton while the
 * source is local to a test row; the source must exist before the emit, and its end keeps one
 * row's connections out of the next.
 */
#include "LogCapture.h"

#include "gamepad/QtGamepadSource.h"

#include <QGamepadManager>
#include <QSignalSpy>
#include <QtTest>

using kalo::pc::GamepadAxis;
using kalo::pc::GamepadButton;
using kalo::pc::QtGamepadSource;

// The source forwards what Qt's gamepad manager reports. No pad exists on this machine, so
// the test makes the manager's own signals fire, as its backend does for a real pad.
class TestQtGamepadSource : public QObject
{
    Q_OBJECT

private slots:
    void buttons_data();
    void buttons();
    void axes_data();
    void axes();
    void plugAndUnplug();
};

void TestQtGamepadSource::buttons_data()
{
    // Qt's enumerator travels as an int and is cast back in buttons(). The GamepadButton column,
    // in contrast, needs that type to be known to Qt's metatype system, as do the
    // value<GamepadButton>() calls on the spies.
    QTest::addColumn<int>("qt");
    QTest::addColumn<GamepadButton>("ours");
    QTest::addColumn<double>("value");

    QTest::newRow("A") << int(QGamepadManager::ButtonA) << GamepadButton::A << 1.0;
    QTest::newRow("Y") << int(QGamepadManager::ButtonY) << GamepadButton::Y << 1.0;
    // The two trigger rows use 0.5 and 0.25 to show that the analogue value is passed on and not
    // rounded up to a full press of 1.0.
    QTest::newRow("left trigger, half")
        << int(QGamepadManager::ButtonL2) << GamepadButton::L2 << 0.5;
    QTest::newRow("right trigger") << int(QGamepadManager::ButtonR2) << GamepadButton::R2 << 0.25;
    QTest::newRow("select") << int(QGamepadManager::ButtonSelect) << GamepadButton::Select << 1.0;
    QTest::newRow("start") << int(QGamepadManager::ButtonStart) << GamepadButton::Start << 1.0;
    QTest::newRow("right stick click")
        << int(QGamepadManager::ButtonR3) << GamepadButton::R3 << 1.0;
    // The manager lists the pad's arrows as up, down, right, left.
    QTest::newRow("arrow right") << int(QGamepadManager::ButtonRight) << GamepadButton::Right
                                 << 1.0;
    QTest::newRow("arrow left") << int(QGamepadManager::ButtonLeft) << GamepadButton::Left << 1.0;
    QTest::newRow("guide") << int(QGamepadManager::ButtonGuide) << GamepadButton::Guide << 1.0;
    // None marks a row in which neither a press nor a release may come out; the value 1.0 is not
    // looked at.
    QTest::newRow("invalid is dropped")
        << int(QGamepadManager::ButtonInvalid) << GamepadButton::None << 1.0;
}

void TestQtGamepadSource::buttons()
{
    QFETCH(int, qt);
    QFETCH(GamepadButton, ours);
    QFETCH(double, value);

    QtGamepadSource source;
    QSignalSpy pressed(&source, &QtGamepadSource::buttonPressed);
    QSignalSpy released(&source, &QtGamepadSource::buttonReleased);
    QGamepadManager* manager = QGamepadManager::instance();
    const auto button = QGamepadManager::GamepadButton(qt);
    // Press and release are both sent before anything is checked, so the invalid button has to be
    // dropped on each of the two signals. The pad number 3 is arbitrary and must come back in the
    // press.
    emit manager->gamepadButtonPressEvent(3, button, value);
    emit manager->gamepadButtonReleaseEvent(3, button);

    // Leaving here also keeps the checks below from indexing an empty spy.
    if (ours == GamepadButton::None) {
        QCOMPARE(pressed.size(), 0);
        QCOMPARE(released.size(), 0);
        return;
    }
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(pressed[0][0].toInt(), 3);
    QCOMPARE(pressed[0][1].value<GamepadButton>(), ours);
    QCOMPARE(pressed[0][2].toDouble(), value);
    QCOMPARE(released.size(), 1);
    QCOMPARE(released[0][1].value<GamepadButton>(), ours);
}

void TestQtGamepadSource::axes_data()
{
    QTest::addColumn<int>("qt");
    // Unlike the button table, this one has a separate flag for dropped input, so the LeftX in the
    // invalid row is only a filler that axes() does not compare.
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<GamepadAxis>("ours");

    QTest::newRow("left X") << int(QGamepadManager::AxisLeftX) << true << GamepadAxis::LeftX;
    QTest::newRow("left Y") << int(QGamepadManager::AxisLeftY) << true << GamepadAxis::LeftY;
    QTest::newRow("right X") << int(QGamepadManager::AxisRightX) << true << GamepadAxis::RightX;
    QTest::newRow("right Y") << int(QGamepadManager::AxisRightY) << true << GamepadAxis::RightY;
    QTest::newRow("invalid is dropped")
        << int(QGamepadManager::AxisInvalid) << false << GamepadAxis::LeftX;
}

void TestQtGamepadSource::axes()
{
    QFETCH(int, qt);
    QFETCH(bool, forwarded);
    QFETCH(GamepadAxis, ours);

    QtGamepadSource source;
    QSignalSpy moved(&source, &QtGamepadSource::axisMoved);
    // A negative fraction shows that sign and size both survive the forwarding.
    emit QGamepadManager::instance()->gamepadAxisEvent(5, QGamepadManager::GamepadAxis(qt), -0.75);

    QCOMPARE(moved.size(), forwarded ? 1 : 0);
    if (!forwarded)
        return;
    QCOMPARE(moved[0][0].toInt(), 5);
    QCOMPARE(moved[0][1].value<GamepadAxis>(), ours);
    QCOMPARE(moved[0][2].toDouble(), -0.75);
}

// A pad plugged in while the application runs is announced, and so is its removal, with one
// log line each.
void TestQtGamepadSource::plugAndUnplug()
{
    // The capture has to be in place before the manager's signals are emitted, because the lines
    // counted at the end are logged while they are handled.
    LogCapture log;
    QtGamepadSource source;
    QSignalSpy connected(&source, &QtGamepadSource::padConnected);
    QSignalSpy disconnected(&source, &QtGamepadSource::padDisconnected);
    QGamepadManager* manager = QGamepadManager::instance();
    emit manager->gamepadConnected(7);
    emit manager->gamepadDisconnected(7);

    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected[0][0].toInt(), 7);
    QCOMPARE(disconnected.size(), 1);
    QCOMPARE(disconnected[0][0].toInt(), 7);
    // The counts are exact, so a pad announced twice would fail here as well as a missing line.
    QCOMPARE(log.count(QtInfoMsg, "Gamepad 7 connected"), 1);
    QCOMPARE(log.count(QtInfoMsg, "Gamepad 7 disconnected"), 1);
    QVERIFY(source.nowMs() >= 0);
}

// The Q_OBJECT class is defined in this source file, so moc's output has to be included after it.
QTEST_MAIN(TestQtGamepadSource)
#include "tst_QtGamepadSource.moc"
