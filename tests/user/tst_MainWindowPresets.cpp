/*
 * Checks that presets and camera settings stay in step between the main window, the stores kept
 * per serial number and the simulated cameras. A Rig builds cameras, bus and window; select() or
 * ready() has to succeed before keys and buttons are used, because the row and the slider then
 * belong to that camera. Edits come from the keyboard, the row's menus, PresetBook or the control
 * API backend, and are checked on the row, in the store and in the records of the camera. The
 * stores outlast a single test, so init() clears them before each test and data row.
 */
#include "LogCapture.h"
#include "WindowRig.h"
#include "api/CameraRegistryBackend.h"
#include "profiles/CameraProfiles.h"
#include "profiles/PresetBook.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/PresetPosition.h"
#include "user/SystemSettingUi.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <cmath>

using kalo::pc::CameraLink;
using kalo::pc::CameraProfiles;
using kalo::pc::GlobalParams;
using kalo::pc::Preset;
using kalo::pc::PresetBook;
using kalo::pc::PresetPos;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraState;
using kalo::pc::SimTransfer;

namespace {

// The key under which PresetBook and CameraProfiles keep what belongs to a camera.
QString serialOf(const SimCamera& camera)
{
    return QString::fromLatin1(camera.config().serial_number);
}

SystemSettingUi* settingsPane()
{
    return topLevel<SystemSettingUi>();
}

// The settings the camera was given, in order: zoom and power line by value, the blocks by
// selector and first byte (3 tracking, 4 gesture).
QStringList settingsGiven(SimCamera& camera)
{
    QStringList given;
    for (const SimTransfer& t : camera.transfers()) {
        // Drops requests that only read, and empty data, since the branches below take the first
        // one or two bytes without checking the length.
        if (t.request != CameraLink::SET_CUR || t.data.isEmpty())
            continue;
        // Entity and selector are tested together here and for the power line; the blocks go by
        // selector alone, so they must come last. The zoom value is 16 bits with the low byte
        // first: bytes 50 and 0 give "zoom 50".
        if (t.entity == SimCamera::kCameraTerminalId
            && t.selector == SimCamera::kZoomAbsoluteSelector)
            given << QString("zoom %1").arg(qFromLittleEndian<quint16>(t.data.constData()));
        else if (t.entity == SimCamera::kProcessingUnitId
                 && t.selector == SimCamera::kPowerLineSelector)
            given << QString("power line %1").arg(int(t.data.at(0)));
        else if (t.selector == 3 || t.selector == 4)
            given << QString("block %1 = %2").arg(t.selector).arg(int(t.data.at(0)));
    }
    return given;
}

// Since numberedPresets() gives each preset its own x, the list of x values is enough to see which
// presets are there and in what order.
QList<int> xsOf(const QList<Preset>& presets)
{
    QList<int> xs;
    for (const Preset& p : presets)
        xs << p.x;
    return xs;
}

// Presets 1..count at x = 100, 200, ..., named "P1", "P2", ...
QList<Preset> numberedPresets(int count)
{
    QList<Preset> presets;
    for (int i = 1; i <= count; ++i) {
        Preset preset;
        preset.x = int16_t(100 * i);
        preset.y = int16_t(-10 * i);
        preset.name = QString("P%1").arg(i);
        presets << preset;
    }
    return presets;
}

// A window on the bus with one camera, selected once the registry has announced it.
struct Rig
{
    explicit Rig(int cameras = 1)
    {
        for (int i = 1; i <= cameras; ++i) {
            kalo::pc::SimCameraConfig config = CameraBus::cameraConfig(i);
            // With a range of 0 to 100 the slider value and the value sent to the camera are the
            // same number, and the middle, 50, stands for 1.5x.
            config.zoom_min = 0;
            config.zoom_max = 100;
            all << bus.add(config);
            bus.plug(all.last());
        }
        camera = all.first();
        window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
        list = window->findChild<QComboBox*>("cbConnectStatus");
        slider = window->findChild<QSlider*>("slZoom");
        add = window->findChild<QPushButton*>("pbPresetPositionAdd");
    }

    // Waits up to 10 seconds for the camera's name to appear, selects it and lets its bus traffic
    // settle. The name is compared again afterwards because a combo box that is not editable
    // ignores a text it does not hold.
    bool select(const std::shared_ptr<SimCamera>& which)
    {
        const QString name = CameraBus::nameOf(which->config());
        if (!QTest::qWaitFor([&] { return list->findText(name) >= 0; }, 10000))
            return false;
        list->setCurrentText(name);
        return list->currentText() == name && bus.settle(which);
    }
    bool ready() { return select(camera); }

    // Switches the preset row on by emitting the settings pane's own signal. Until then the number
    // keys do nothing, as two rows of presetKeys() check.
    void rowOn() { emit settingsPane()->sendSettingEvent(SystemSettingUi::PRESET_ON); }

    // The row's buttons in place order, shown ones first.
    QList<PresetPosition*> presets() const
    {
        // Children come in no promised place order, so they are sorted by index_. Hidden buttons
        // stay in the list, which makes presets()[0] the first place whether it is used or not.
        QList<PresetPosition*> buttons = window->findChildren<PresetPosition*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](PresetPosition* a, PresetPosition* b) { return a->index_ < b->index_; });
        return buttons;
    }
    // Leaves out buttons that are hidden themselves. isHidden() gives the right answer even though
    // most tests never show the window, where isVisible() would be false throughout.
    QStringList shownNames() const
    {
        QStringList names;
        for (PresetPosition* button : presets()) {
            if (!button->isHidden())
                names << button->name();
        }
        return names;
    }

    // Comes before the window so that it is destroyed after it, as the window keeps using the
    // bus's registry.
    CameraBus bus;
    QList<std::shared_ptr<SimCamera>> all;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    QComboBox* list;
    QSlider* slider;
    QPushButton* add;
};

} // namespace

class TestMainWindowPresets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void profileReappliedOnReplug_data();
    void profileReappliedOnReplug();
    void presetsFollowTheSelectedCamera();
    void presetKeys_data();
    void presetKeys();
    void nineScrollInTheRow();
    void reorderFromTheMenu_data();
    void reorderFromTheMenu();
    void rowFollowsChangesElsewhere_data();
    void rowFollowsChangesElsewhere();
    void apiZoomAndTrackingShown_data();
    void apiZoomAndTrackingShown();
    void editsWithoutACameraKept_data();
    void editsWithoutACameraKept();
};

void TestMainWindowPresets::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
}

// Puts the shared parameters back and forgets what was kept for the cameras. The rigs reuse the
// same camera configurations, so a profile or preset left by one test would otherwise turn up in
// the next.
void TestMainWindowPresets::init()
{
    GlobalParams& params = GlobalParams::get();
    for (PresetPos& slot : params.preset_pos)
        slot = PresetPos();
    params.preset_speed_ref = 20.0;
    params.reapply_profiles = true;
    params.ug_enable = false;
    // childGroups() returns a list of its own, so removing groups inside the loop does not disturb
    // the iteration.
    for (const QString& group : params.settings->childGroups()) {
        if (group.startsWith(QLatin1String("camera-")))
            params.settings->remove(group);
    }
}

void TestMainWindowPresets::profileReappliedOnReplug_data()
{
    QTest::addColumn<bool>("reapply");
    QTest::addColumn<bool>("given");

    QTest::newRow("re-applied") << true << true;
    QTest::newRow("switched off") << false << false;
}

// The camera comes back with its settings lost, as after a power cycle: what the user set on
// it before reaches it again, ahead of what the selection asks, and one line says so.
void TestMainWindowPresets::profileReappliedOnReplug()
{
    QFETCH(bool, reapply);
    QFETCH(bool, given);

    Rig rig;
    QVERIFY(rig.ready());
    // These four changes make up the profile: slider 50 is 1.5x, then tracking, gesture control,
    // and mode 1, which is 50Hz.
    rig.slider->setValue(50);
    rig.window->findChild<QPushButton*>("pbAiTracking")->click();
    settingsPane()->findChild<QPushButton*>("pbGestureCtrl")->click();
    emit topLevel<AntiFlicker>()->modeChosen(1);
    QVERIFY(rig.bus.settle(rig.camera));
    // The gesture button is a toggle, so the outcome depends on where it started. It is read from
    // the profile instead of being assumed, and the expected texts are built from it.
    const std::optional<bool> gesture
        = CameraProfiles::get().profileOf(serialOf(*rig.camera)).gesture_control;
    QVERIFY(gesture);
    QCOMPARE(CameraProfiles::get().profileOf(serialOf(*rig.camera)).describe(),
             QStringList({"zoom 1.5x", "anti-flicker 50Hz", "tracking lock on",
                          QString("gesture control %1").arg(*gesture ? "on" : "off")}));

    QVERIFY(rig.bus.unplug(rig.camera));
    // The old entry has to be gone first; otherwise ready() further down could find it and succeed
    // before the camera is back.
    QTRY_COMPARE(rig.list->findText(CameraBus::nameOf(rig.camera->config())), -1);
    // A default state with the gesture setting reversed. Even if the user's choice equals the
    // default, the camera now differs from it, so only re-applying can bring it back.
    SimCameraState lost;
    lost.gesture = !*gesture;
    rig.camera->setState(lost);
    rig.camera->clearRecords();
    // Switched after the profile was recorded, so both rows differ in nothing but the replug.
    GlobalParams::get().reapply_profiles = reapply;
    LogCapture log;
    QVERIFY(rig.bus.plug(rig.camera));
    QVERIFY(rig.ready());

    const QStringList profile{"zoom 50", "power line 1", "block 3 = 1",
                              QString("block 4 = %1").arg(*gesture ? 1 : 0)};
    const QStringList seen = settingsGiven(*rig.camera);
    // Compares the first four settings as one list, so the profile must come first and in this
    // order. When re-applying is off the lists must differ, while other settings may still be
    // sent.
    QCOMPARE(seen.mid(0, 4) == profile, given);
    const SimCameraState state = rig.camera->state();
    QCOMPARE(state.zoom == 50 && state.anti_flicker == 1 && state.target_select
                 && state.gesture == *gesture,
             given);
    const QString line = QString("Camera %1: re-applied zoom 1.5x, anti-flicker 50Hz, tracking "
                                 "lock on, gesture control %2")
                             .arg(serialOf(*rig.camera), *gesture ? "on" : "off");
    // Collects the lines about re-applying whatever their level, so a second one would fail the
    // comparison. The check after it adds that the line is logged as information.
    QStringList told;
    for (const LogCapture::Entry& entry : log.entries()) {
        if (entry.text.contains(QLatin1String("re-appl")))
            told << entry.text;
    }
    QCOMPARE(told, given ? QStringList{line} : QStringList{});
    QCOMPARE(log.contains(QtInfoMsg, line), given);
    // The slider shows the zoom the camera has.
    QCOMPARE(rig.slider->value(), given ? 50 : 0);
}

// Each camera has its presets; one without any of its own shows the global ones, and the
// first change made for it gives it its own, leaving the global ones as they were.
void TestMainWindowPresets::presetsFollowTheSelectedCamera()
{
    // A used global slot without a name, so the row shows it under the default name of its place.
    PresetPos global;
    global.x_ = 777;
    global.used_ = true;
    GlobalParams::get().preset_pos[0] = global;
    Rig rig(2);
    const std::shared_ptr<SimCamera> first = rig.all[0];
    const std::shared_ptr<SimCamera> second = rig.all[1];
    QVERIFY(rig.select(first));
    rig.rowOn();
    QCOMPARE(rig.shownNames(), QStringList{"Preset Location 1"});

    // Ctrl+2 stores the current attitude. Only place 1 is taken, so it adds a second preset; the
    // camera's own list starts as a copy of the global one, giving 777 and 1000.
    setAttitude(*first, 1000, 0, 0);
    QTest::keyClick(rig.list, Qt::Key_2, Qt::ControlModifier);
    QVERIFY(rig.bus.settle(first));
    QCOMPARE(xsOf(PresetBook::get().presetsOf(serialOf(*first))), QList<int>({777, 1000}));

    // Selecting a camera does not give it presets of its own yet. It shows the global 777, and the
    // other camera's 1000 must not appear.
    QVERIFY(rig.select(second));
    QCOMPARE(rig.shownNames(), QStringList{"Preset Location 1"});
    QCOMPARE(rig.presets().first()->param_.x_, int16_t(777));
    QVERIFY(!PresetBook::get().hasOwnPresets(serialOf(*second)));
    setAttitude(*second, -2000, 0, 0);
    // Ctrl+1 replaces the copied preset, so this camera keeps -2000 alone, while the global slot
    // stays at 777.
    QTest::keyClick(rig.list, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(rig.bus.settle(second));
    QCOMPARE(xsOf(PresetBook::get().presetsOf(serialOf(*second))), QList<int>({-2000}));

    QVERIFY(rig.select(first));
    QCOMPARE(rig.shownNames(), QStringList({"Preset Location 1", "Preset Location 2"}));
    QCOMPARE(rig.presets()[1]->param_.x_, int16_t(1000));
    QCOMPARE(GlobalParams::get().preset_pos[0].x_, int16_t(777));
    QVERIFY(!GlobalParams::get().preset_pos[1].used_);
}

void TestMainWindowPresets::presetKeys_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("row_on");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The preset the camera is sent to, from 1; 0 for none.
    QTest::addColumn<int>("recalled");
    // The presets' x afterwards, when a key stored the camera's attitude (1234).
    QTest::addColumn<QList<int>>("xs_after");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    // Nine is the most the row holds, and the x values match numberedPresets(9).
    const QList<int> nine{100, 200, 300, 400, 500, 600, 700, 800, 900};
    QTest::newRow("5 of 9") << 9 << true << int(Qt::Key_5) << none << 5 << nine;
    QTest::newRow("9 of 9") << 9 << true << int(Qt::Key_9) << none << 9 << nine;
    QTest::newRow("9 on the keypad")
        << 9 << true << int(Qt::Key_9) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 9 << nine;
    // A number with no preset behind it recalls nothing and leaves the list as it was.
    QTest::newRow("9 of 8") << 8 << true << int(Qt::Key_9) << none << 0 << nine.mid(0, 8);
    QTest::newRow("0 is no preset") << 9 << true << int(Qt::Key_0) << none << 0 << nine;
    QTest::newRow("5 with the row off") << 9 << false << int(Qt::Key_5) << none << 0 << nine;
    QTest::newRow("Alt+5") << 9 << true << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::AltModifier)
                           << 0 << nine;
    QTest::newRow("Ctrl+3 over the third")
        << 4 << true << int(Qt::Key_3) << ctrl << 0 << QList<int>({100, 200, 1234, 400});
    // With four presets stored, Ctrl+9 fills the fifth place and not the ninth: the list grows at
    // its end and never gets a gap.
    QTest::newRow("Ctrl+9 past the end adds one")
        << 4 << true << int(Qt::Key_9) << ctrl << 0 << QList<int>({100, 200, 300, 400, 1234});
    QTest::newRow("Ctrl+9 over the ninth")
        << 9 << true << int(Qt::Key_9) << ctrl << 0 << nine.mid(0, 8) + QList<int>{1234};
    // With the row off Ctrl does not store either, so the four presets stay untouched.
    QTest::newRow("Ctrl+1 with the row off")
        << 4 << false << int(Qt::Key_1) << ctrl << 0 << nine.mid(0, 4);
}

// The keys go to the camera list, which has the focus, as a user's typing would.
void TestMainWindowPresets::presetKeys()
{
    QFETCH(int, stored);
    QFETCH(bool, row_on);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, recalled);
    QFETCH(QList<int>, xs_after);

    Rig rig;
    const QString serial = serialOf(*rig.camera);
    // Kept before the camera is selected, so that selecting it fills the row with them.
    QVERIFY(PresetBook::get().setPresets(serial, numberedPresets(stored)));
    QVERIFY(rig.ready());
    if (row_on)
        rig.rowOn();
    // 1234 is no multiple of 100, so a preset stored from this attitude cannot be mistaken for one
    // of the numbered ones.
    setAttitude(*rig.camera, 1234, 0, 0);
    rig.camera->clearRecords();

    QTest::keyClick(rig.list, Qt::Key(key), modifiers);
    QVERIFY(rig.bus.settle(rig.camera));

    // One frame is expected for a recall and none otherwise. For key 5 it carries 500 and -50, so
    // both axes are checked.
    const QList<SentFrame> moves = framesOf(*rig.camera, 2, 0x006);
    QCOMPARE(moves.size(), recalled > 0 ? 1 : 0);
    if (recalled > 0)
        QCOMPARE(QList<int>({moves.first().i16(6), moves.first().i16(8)}),
                 QList<int>({100 * recalled, -10 * recalled}));
    QCOMPARE(xsOf(PresetBook::get().presetsOf(serial)), xs_after);
    // A stored preset keeps its name.
    if (modifiers & Qt::ControlModifier && key == Qt::Key_3 && row_on)
        QCOMPARE(PresetBook::get().presetsOf(serial)[2].name, QString("P3"));
}

// Nine presets do not fit the row's width: the row scrolls, and the buttons keep their size
// and spacing. Adding the ninth brings it into view, and the add button goes.
void TestMainWindowPresets::nineScrollInTheRow()
{
    Rig rig;
    // Eight to begin with, because the ninth must come from the add button, whose scrolling and
    // hiding are under test.
    QVERIFY(PresetBook::get().setPresets(serialOf(*rig.camera), numberedPresets(8)));
    QVERIFY(rig.ready());
    rig.rowOn();
    // The scroll area gets its real size and range only with the window on screen.
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    auto* scroll = rig.window->findChild<QScrollArea*>("presetScroll");
    QVERIFY(scroll);
    QScrollBar* bar = scroll->horizontalScrollBar();
    // Eight buttons are already too wide: the last one starts at 40 + 230 * 7 = 1650. The bar
    // still begins at the left end.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    rig.add->click();
    QVERIFY(rig.bus.settle(rig.camera));
    QVERIFY(rig.add->isHidden());
    // The geometry is relative to the row and not to the visible part, so scrolling does not
    // change it. The ninth button starts at 40 + 230 * 8 = 1880.
    const QList<PresetPosition*> buttons = rig.presets();
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons[i]->geometry(), QRect(40 + 230 * i, 65, 150, 25));
    QTRY_VERIFY(bar->value() > 0);
    // Translates the button into viewport coordinates, where the scroll position counts. All of it
    // must lie inside, not just an edge.
    const QRect ninth(buttons[8]->mapTo(scroll->viewport(), QPoint()), buttons[8]->size());
    QVERIFY(scroll->viewport()->rect().contains(ninth));
    QCOMPARE(PresetBook::get().presetsOf(serialOf(*rig.camera)).size(), 9);
}

void TestMainWindowPresets::reorderFromTheMenu_data()
{
    // Counted from 0, as an index into presets(), unlike the numbers in the names: place 1 is
    // "P2".
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("second to the left")
        << 1 << "ActionMoveLeft" << QStringList({"P2", "P1", "P3", "P4"});
    QTest::newRow("second to the right")
        << 1 << "ActionMoveRight" << QStringList({"P1", "P3", "P2", "P4"});
    // At either end there is no neighbour to change places with, so the order has to stay as it
    // is.
    QTest::newRow("last to the right stays")
        << 3 << "ActionMoveRight" << QStringList({"P1", "P2", "P3", "P4"});
    QTest::newRow("first to the left stays")
        << 0 << "ActionMoveLeft" << QStringList({"P1", "P2", "P3", "P4"});
}

// The row and the camera's kept presets change together; the buttons take their new places
// and numbers, so key 2 recalls whichever preset is second now.
void TestMainWindowPresets::reorderFromTheMenu()
{
    QFETCH(int, place);
    QFETCH(QString, action);
    QFETCH(QStringList, order);

    Rig rig;
    const QString serial = serialOf(*rig.camera);
    QVERIFY(PresetBook::get().setPresets(serial, numberedPresets(4)));
    QVERIFY(rig.ready());
    rig.rowOn();
    rig.presets()[place]->findChild<QAction*>(action)->trigger();

    QCOMPARE(rig.shownNames(), order);
    // Read from the store and not from the buttons, to catch a row that changes without its
    // camera's presets.
    QStringList kept;
    for (const Preset& preset : PresetBook::get().presetsOf(serial))
        kept << preset.name;
    QCOMPARE(kept, order);
    // Fetched again after the move, sorted by the new index_, so that x can be checked against the
    // place.
    const QList<PresetPosition*> buttons = rig.presets();
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(buttons[i]->x(), 40 + 230 * i);

    rig.camera->clearRecords();
    QTest::keyClick(rig.list, Qt::Key_2);
    QVERIFY(rig.bus.settle(rig.camera));
    const QList<SentFrame> moves = framesOf(*rig.camera, 2, 0x006);
    QCOMPARE(moves.size(), 1);
    // The expected x comes from the name now in second place: "P3" gives 3 and so 300.
    QCOMPARE(moves.first().i16(6), 100 * order[1].mid(1).toInt());
}

void TestMainWindowPresets::rowFollowsChangesElsewhere_data()
{
    QTest::addColumn<bool>("selected");
    // A small command in words, split in the test. Places in it count from 1, so "move 3 1" takes
    // the third preset to the front.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("row");

    const QStringList three{"P1", "P2", "P3"};
    // Storing at 9 with three presets present adds a fourth, named by default for its place.
    QTest::newRow("stored through the API")
        << true << "api store 9" << QStringList({"P1", "P2", "P3", "Preset Location 4"});
    QTest::newRow("renamed") << true << "rename 2 Hall" << QStringList({"P1", "Hall", "P3"});
    QTest::newRow("moved") << true << "move 3 1" << QStringList({"P3", "P1", "P2"});
    QTest::newRow("removed") << true << "remove 1" << QStringList({"P2", "P3"});
    // The row belongs to the selected camera, so a change to the other one's presets must leave it
    // alone.
    QTest::newRow("another camera's renamed") << false << "rename 2 Hall" << three;
    QTest::newRow("another camera's stored through the API") << false << "api store 9" << three;
}

// The row shows a change made to the selected camera's presets by someone else (the control
// API, a tool) at once, not only once the camera is selected again.
void TestMainWindowPresets::rowFollowsChangesElsewhere()
{
    QFETCH(bool, selected);
    QFETCH(QString, change);
    QFETCH(QStringList, row);

    Rig rig(2);
    const std::shared_ptr<SimCamera> changed = selected ? rig.all[0] : rig.all[1];
    const QString serial = serialOf(*changed);
    // Both cameras start with the same three presets, so in the rows for the other camera any
    // difference on screen comes from the change itself.
    for (const auto& camera : qAsConst(rig.all))
        QVERIFY(PresetBook::get().setPresets(serialOf(*camera), numberedPresets(3)));
    QVERIFY(rig.select(rig.all[0]));
    rig.rowOn();
    kalo::pc::CameraRegistryBackend backend(rig.bus.madeRegistry());

    const QStringList words = change.split(' ');
    if (words[0] == "api") {
        // The answer arrives through a callback that writes into this local variable, so the test
        // has to wait for it before the variable goes out of scope.
        std::optional<kalo::pc::ControlApiBackend::Result> stored;
        backend.storePreset(serial, words[2].toInt(),
                            [&](kalo::pc::ControlApiBackend::Result r) { stored = r; });
        QVERIFY(spinUntil([&] { return stored.has_value(); }, 10000));
        QCOMPARE(*stored, kalo::pc::ControlApiBackend::Result::Ok);
    } else if (words[0] == "rename") {
        QVERIFY(PresetBook::get().rename(serial, words[1].toInt(), words[2]));
    } else if (words[0] == "move") {
        QVERIFY(PresetBook::get().move(serial, words[1].toInt(), words[2].toInt()));
    } else {
        QVERIFY(PresetBook::get().remove(serial, words[1].toInt()));
    }
    // Compared without waiting: the row must have followed by the time the change is done.
    QCOMPARE(rig.shownNames(), row);
    // Key 1 recalls what the row now shows first.
    rig.camera->clearRecords();
    QTest::keyClick(rig.list, Qt::Key_1);
    QVERIFY(rig.bus.settle(rig.camera));
    const QList<SentFrame> moves = framesOf(*rig.camera, 2, 0x006);
    QCOMPARE(moves.size(), 1);
    // The number in the first name gives the x: after "move 3 1" the row starts with "P3", and key
    // 1 must send 300.
    QCOMPARE(moves.first().i16(6), 100 * row[0].mid(1).toInt());
}

void TestMainWindowPresets::apiZoomAndTrackingShown_data()
{
    QTest::addColumn<bool>("selected");

    QTest::newRow("selected camera") << true;
    QTest::newRow("another camera") << false;
}

// The API's zoom and tracking show in the window when they concern its camera, the camera is
// sent each only once (the slider does not send it again), and both are remembered in the
// camera's profile as the window's own changes are.
void TestMainWindowPresets::apiZoomAndTrackingShown()
{
    QFETCH(bool, selected);

    Rig rig(2);
    const std::shared_ptr<SimCamera> target = selected ? rig.all[0] : rig.all[1];
    QVERIFY(rig.select(rig.all[0]));
    // The other camera is settled too, so none of its start-up traffic arrives after the records
    // are cleared below.
    QVERIFY(rig.bus.settle(rig.all[1]));
    auto* tracking = rig.window->findChild<QPushButton*>("pbAiTracking");
    auto* label = rig.window->findChild<QLabel*>("lbZoomValue");
    // Noted before the API is used, since for another camera the window has to keep exactly these
    // values.
    const QString tracking_before = tracking->text();
    const int slider_before = rig.slider->value();
    kalo::pc::CameraRegistryBackend backend(rig.bus.madeRegistry());
    // Tells the window which backend to follow, so it has to come before the first API call.
    rig.window->followControlApi(&backend);
    for (const auto& camera : qAsConst(rig.all))
        camera->clearRecords();

    const QString serial = serialOf(*target);
    QCOMPARE(backend.setZoom(serial, 1.5), kalo::pc::ControlApiBackend::Result::Ok);
    QCOMPARE(backend.setTracking(serial, true), kalo::pc::ControlApiBackend::Result::Ok);
    QVERIFY(rig.bus.settle(target));

    // 1.5x is 50 on the slider, halfway through the range of 0 to 100.
    QCOMPARE(rig.slider->value(), selected ? 50 : slider_before);
    QCOMPARE(tracking->text(), selected ? QString("Tap Unlock") : tracking_before);
    if (selected)
        QCOMPARE(label->text(), QString("1.5x"));
    // The whole list is compared, so a slider that passed its new value on to the camera would
    // show up as a second "zoom 50".
    QCOMPARE(settingsGiven(*target), QStringList({"zoom 50", "block 3 = 1"}));
    // Checked for both rows: the profile is kept for the camera the API named, selected in the
    // window or not.
    const kalo::pc::CameraProfile profile = CameraProfiles::get().profileOf(serial);
    QCOMPARE(profile.zoom, std::optional<double>(1.5));
    QCOMPARE(profile.tracking_lock, std::optional<bool>(true));
}

void TestMainWindowPresets::editsWithoutACameraKept_data()
{
    // A command and a place counted from 1. Anything that is not a rename, speed or delete moves
    // the preset one place to the left; the word "left" itself is not read.
    QTest::addColumn<QString>("edit");
    // "x name speed" of each used global slot afterwards.
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("renamed") << "rename 2 Hall"
                             << QStringList({"100 P1 0", "200 Hall 0", "300 P3 0"});
    // The presets keep their own names after a deletion, so "P2" is still "P2" when it comes
    // first.
    QTest::newRow("deleted") << "delete 1" << QStringList({"200 P2 0", "300 P3 0"});
    QTest::newRow("moved") << "move 3 left" << QStringList({"100 P1 0", "300 P3 0", "200 P2 0"});
    QTest::newRow("given a speed")
        << "speed 2 12.5" << QStringList({"100 P1 0", "200 P2 12.5", "300 P3 0"});
}

// With no camera selected the row shows the global presets, and what is edited there is kept
// in them and written to the file at once, speed included.
void TestMainWindowPresets::editsWithoutACameraKept()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, kept);

    GlobalParams& params = GlobalParams::get();
    // Three used slots with x = 100, 200 and 300. They are filled before the window is built, and
    // their speed stays at the cleared slot's 0.
    for (int i = 0; i < 3; ++i) {
        params.preset_pos[i].x_ = int16_t(100 * (i + 1));
        params.preset_pos[i].name_ = QString("P%1").arg(i + 1);
        params.preset_pos[i].used_ = true;
    }
    // An empty bus, so no camera can be selected and the row stays with the global slots.
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    QList<PresetPosition*> buttons = window.findChildren<PresetPosition*>();
    std::sort(buttons.begin(), buttons.end(),
              [](PresetPosition* a, PresetPosition* b) { return a->index_ < b->index_; });
    const QStringList words = edit.split(' ');
    // The command counts from 1 and the sorted list from 0.
    PresetPosition* button = buttons[words[1].toInt() - 1];
    if (words[0] == "rename") {
        // The value is set before edited is emitted, so whoever receives the signal finds the new
        // name on the button. The speed branch keeps the same order.
        button->setName(words[2]);
        emit button->edited(button);
    } else if (words[0] == "speed") {
        button->speed_ = words[2].toDouble();
        emit button->edited(button);
    } else if (words[0] == "delete") {
        // This is the signal that asks for the preset to be deleted, with the button itself as the
        // argument.
        emit button->sendMsg(button);
    } else {
        button->findChild<QAction*>("ActionMoveLeft")->trigger();
    }

    // Unused slots are skipped, so the comparison covers order and content of the used ones but
    // not their slot numbers.
    QStringList in_memory;
    for (const PresetPos& slot : params.preset_pos) {
        if (slot.used_)
            in_memory << QString("%1 %2 %3").arg(slot.x_).arg(slot.name_).arg(slot.speed_);
    }
    QCOMPARE(in_memory, kept);
    // Reads back through a settings object of its own, on the same file name, and directly after
    // the edit: nothing here asks for a save first.
    QSettings file(params.settings->fileName(), QSettings::IniFormat);
    QStringList written;
    const int size = file.beginReadArray("preset_position");
    for (int i = 0; i < size; ++i) {
        // Each read below refers to the array entry chosen here. The keys, "prepset_x" among them,
        // have to be spelled as they are in the file, or value() returns an empty default.
        file.setArrayIndex(i);
        if (file.value("used").toBool())
            written << QString("%1 %2 %3")
                           .arg(file.value("prepset_x").toInt())
                           .arg(file.value("name").toString())
                           .arg(file.value("speed").toDouble());
    }
    file.endArray();
    QCOMPARE(written, kept);
}

QTEST_MAIN(TestMainWindowPresets)
#include "tst_MainWindowPresets.moc"
