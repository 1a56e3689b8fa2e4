/*
 * Operates the widgets of a ControlPage by object name and checks what reaches GlobalParams, the
 * one settings object that the page and the tests share. A data-driven test pairs a change with a
 * check of the stored result, and two more cover filling the page from the settings and the link
 * between two of its controls. Because the settings outlive each page, they are put back to known
 * values before every test, and a page is built only after that.
 */
#include "comm/GlobalParams.h"
#include "user/ControlPage.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <functional>

using kalo::pc::GlobalParams;

using Change = std::function<void(ControlPage&)>;
using Stored = std::function<bool(const GlobalParams&)>;
// QTest::addColumn and QFETCH pass values through the meta-type system, which has to know both
// function types.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Stored)

namespace {

// Only the pointer is captured, so the name must outlive the data row, as a string literal does. A
// click flips the box, so the result depends on the state the page showed first.
Change click(const char* name)
{
    return [name](ControlPage& page) { page.findChild<QCheckBox*>(name)->click(); };
}

// The value must differ from the one shown, or the spin box emits no change, and must lie in its
// range, or it is clamped: 500 against the stored 300.
Change setInt(const char* name, int value)
{
    return [=](ControlPage& page) { page.findChild<QSpinBox*>(name)->setValue(value); };
}

Change setDouble(const char* name, double value)
{
    return [=](ControlPage& page) { page.findChild<QDoubleSpinBox*>(name)->setValue(value); };
}

// changeIsStoredAndAnnounced repeats these values as literals, so change both together.
void storeDefaults()
{
    GlobalParams& p = GlobalParams::get();
    p.motion_ramp = true;
    p.motion_ramp_ms = 300;
    p.motion_nudge = true;
    p.motion_zoom_scaling = true;
    p.max_pan_speed = 30.0;
    p.max_tilt_speed = 30.0;
    p.invert_pan = false;
    p.invert_tilt = false;
    p.reapply_profiles = true;
    p.control_api_enabled = true;
}

} // namespace

class TestControlPage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row too, so one row's change is not counted in the next.
    void init() { storeDefaults(); }
    void changeIsStoredAndAnnounced_data();
    void changeIsStoredAndAnnounced();
    void showsStoredValuesWithoutAnnouncing();
    void rampTimeOnlyWithTheRamp();
};

// Each control stores its own setting and nothing else, and says so once.
void TestControlPage::changeIsStoredAndAnnounced_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<Stored>("stored");

    // The lambda is wrapped in Stored because the type streamed in must match the column's type.
    QTest::newRow("ramp") << click("cbMotionRamp")
                          << Stored([](const GlobalParams& p) { return !p.motion_ramp; });
    QTest::newRow("ramp time") << setInt("sbMotionRampMs", 500)
                               << Stored([](const GlobalParams& p) {
                                      return p.motion_ramp_ms == 500;
                                  });
    QTest::newRow("nudge") << click("cbMotionNudge")
                           << Stored([](const GlobalParams& p) { return !p.motion_nudge; });
    QTest::newRow("zoom scaling") << click("cbMotionZoomScaling")
                                  << Stored([](const GlobalParams& p) {
                                         return !p.motion_zoom_scaling;
                                     });
    // 45.5 has an exact binary form, so comparing with == is sound.
    QTest::newRow("max pan") << setDouble("sbMaxPanSpeed", 45.5)
                             << Stored(
                                    [](const GlobalParams& p) { return p.max_pan_speed == 45.5; });
    QTest::newRow("max tilt") << setDouble("sbMaxTiltSpeed", 12)
                              << Stored(
                                     [](const GlobalParams& p) { return p.max_tilt_speed == 12; });
    // Both invert settings start false, so here a click must turn the setting on.
    QTest::newRow("invert pan") << click("cbInvertPan")
                                << Stored([](const GlobalParams& p) { return p.invert_pan; });
    QTest::newRow("invert tilt") << click("cbInvertTilt")
                                 << Stored([](const GlobalParams& p) { return p.invert_tilt; });
    QTest::newRow("re-apply profiles")
        << click("cbReapplyProfiles")
        << Stored([](const GlobalParams& p) { return !p.reapply_profiles; });
    QTest::newRow("control API") << click(
        "cbControlApi") << Stored([](const GlobalParams& p) { return !p.control_api_enabled; });
}

void TestControlPage::changeIsStoredAndAnnounced()
{
    QFETCH(Change, change);
    QFETCH(Stored, stored);

    ControlPage page;
    // Attached after construction, so signals emitted while the page is built are not counted.
    QSignalSpy changed(&page, &ControlPage::settingsChanged);
    change(page);
    QCOMPARE(changed.count(), 1);
    const GlobalParams& p = GlobalParams::get();
    QVERIFY(stored(p));
    // The others stay as they were: counting how many differ from the defaults catches a
    // control wired to the wrong setting.
    const int differing = int(!p.motion_ramp) + int(p.motion_ramp_ms != 300) + int(!p.motion_nudge)
                          + int(!p.motion_zoom_scaling) + int(p.max_pan_speed != 30.0)
                          + int(p.max_tilt_speed != 30.0) + int(p.invert_pan) + int(p.invert_tilt)
                          + int(!p.reapply_profiles) + int(!p.control_api_enabled);
    // Since stored(p) holds, the single difference is the row's own. A pan box that also wrote
    // 45.5 to max_tilt_speed would give 2.
    QCOMPARE(differing, 1);
}

void TestControlPage::showsStoredValuesWithoutAnnouncing()
{
    ControlPage page;
    QSignalSpy changed(&page, &ControlPage::settingsChanged);
    GlobalParams& p = GlobalParams::get();
    // Written after the page was built, so the widgets can match only through showParams().
    p.motion_ramp_ms = 800;
    p.max_tilt_speed = 7.5;
    p.invert_tilt = true;
    p.control_api_enabled = false;
    page.showParams();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(page.findChild<QSpinBox*>("sbMotionRampMs")->value(), 800);
    QCOMPARE(page.findChild<QDoubleSpinBox*>("sbMaxTiltSpeed")->value(), 7.5);
    QVERIFY(page.findChild<QCheckBox*>("cbInvertTilt")->isChecked());
    QVERIFY(!page.findChild<QCheckBox*>("cbControlApi")->isChecked());
    // Filling the widgets must not write older widget values, such as 300, back over the settings.
    QCOMPARE(p.motion_ramp_ms, 800);
}

void TestControlPage::rampTimeOnlyWithTheRamp()
{
    ControlPage page;
    auto* time = page.findChild<QSpinBox*>("sbMotionRampMs");
    // init() stored the ramp as on, so the click below switches it off.
    QVERIFY(time->isEnabled());
    page.findChild<QCheckBox*>("cbMotionRamp")->click();
    QVERIFY(!time->isEnabled());
}

QTEST_MAIN(TestControlPage)
#include "tst_ControlPage.moc"
