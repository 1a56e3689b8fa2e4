// The main window driving simulated cameras on a simulated bus through the real registry:
// what the list shows, and what each control makes the camera receive and do.
#include "ModalDriver.h"
#include "WindowRig.h"
#include "comm/GlobalSignals.h"
#include "profiles/PresetBook.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/DirectionHandler.h"
#include "user/PresetPosition.h"
#include "user/SystemSettingUi.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest>

#include <cmath>
#include <functional>

using kalo::pc::GlobalParams;
using kalo::pc::GlobalSignals;
using kalo::pc::Preset;
using kalo::pc::PresetBook;
using kalo::pc::PresetPos;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraState;
using kalo::pc::SimTransfer;

namespace {

// The entry the camera list holds while no camera is present. It is compared letter for letter, so
// it depends on init choosing the English texts.
const QString kPlaceholder = "No device connected yet";
// The reference speed that init hands to the steering and that the expected "speed" strings are
// built from. Being whole, it prints the same after a trip through a float; the diagonal in
// arrowKeys_data needs casts for that.
const double kSpeed = 30.0;

QStringList entries(QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Status polls of the selected camera: GET_CUR of the status block.
int statusPolls(SimCamera& camera)
{
    int polls = 0;
    for (const SimTransfer& transfer : camera.transfers()) {
        // Selector 6 works in both directions: a read is a poll and a write is the reset that
        // gimbalResetSent looks for, so the request has to be tested as well. The count runs from
        // the last clearRecords.
        if (transfer.request == kalo::pc::CameraLink::GET_CUR && transfer.selector == 6)
            ++polls;
    }
    return polls;
}

// Looks for a write to selector 6 whose data is exactly 60 zero bytes. The comparison covers
// length and content, so a shorter block or one set byte does not count as a reset.
bool gimbalResetSent(SimCamera& camera)
{
    for (const SimTransfer& transfer : camera.transfers()) {
        if (transfer.request == kalo::pc::CameraLink::SET_CUR && transfer.selector == 6
            && transfer.data == QByteArray(60, '\0'))
            return true;
    }
    return false;
}

// The pane is a window of its own and not a child of the main window, so it is searched among the
// application's top-level widgets. The first match is returned, which suits tests that hold one
// main window at a time; without one the result may be null, so call this after the window has
// been built.
SystemSettingUi* findSettingsPane()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* pane = qobject_cast<SystemSettingUi*>(widget))
            return pane;
    }
    return nullptr;
}

// Builds a stored position marked as used, which is what makes the row show it. The zoom is a
// ratio, 1.0 at the start of the range, and an empty name stands for the default name of the
// place.
PresetPos usedSlot(int16_t x, int16_t y, int16_t z, const QString& name, double zoom = 1.0)
{
    PresetPos slot;
    slot.x_ = x;
    slot.y_ = y;
    slot.z_ = z;
    slot.name_ = name;
    slot.zoom_ = zoom;
    slot.used_ = true;
    return slot;
}

// The presets kept for the camera, in the row's order.
QList<Preset> presetsOf(const SimCamera& camera)
{
    // The book is keyed by serial number, so cameras with different serials keep separate lists
    // even when they share one bus.
    return PresetBook::get().presetsOf(QString::fromLatin1(camera.config().serial_number));
}

// A window on the bus with one camera, selected once the registry has announced it.
struct Rig
{
    // Without arguments the rig has the first standard camera and no hold. The constructor does
    // not wait for the selection: a test calls ready() or waits for selected() before it relies on
    // the camera.
    explicit Rig(SimCameraConfig config = CameraBus::cameraConfig(1),
                 std::shared_ptr<TransferHold> hold = nullptr)
    {
        camera = bus.add(config);
        // The hold goes on before the camera is plugged in, so that it can catch transfers made
        // while the camera starts up or is first selected.
        if (hold)
            bus.holdOn(camera, std::move(hold));
        bus.plug(camera);
        window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
        list = window->findChild<QComboBox*>("cbConnectStatus");
        slider = window->findChild<QSlider*>("slZoom");
        zoom_label = window->findChild<QLabel*>("lbZoomValue");
        tracking = window->findChild<QPushButton*>("pbAiTracking");
        add = window->findChild<QPushButton*>("pbPresetPositionAdd");
        pad = window->findChild<DirectionHandler*>();
    }

    // The text is compared with the camera's full name, so neither the placeholder nor the entry
    // for a device starting up counts as selected.
    bool selected() const { return list->currentText() == CameraBus::nameOf(camera->config()); }
    // Selected, and what the selection asked of the camera answered and shown.
    bool ready()
    {
        // Waits up to ten seconds for the selection and then for the bus to settle. If the
        // selection does not come, settle is skipped and the result is false, so callers wrap this
        // in QVERIFY.
        return QTest::qWaitFor([this] { return selected(); }, 10000) && bus.settle(camera);
    }

    // The row's buttons sorted by place, hidden ones included. findChildren gives them in the
    // order of the widget tree, which stops matching the row once a deletion has moved a button to
    // another index_. Call this again after a change instead of keeping the old list.
    QList<PresetPosition*> presets() const
    {
        QList<PresetPosition*> buttons = window->findChildren<PresetPosition*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](PresetPosition* a, PresetPosition* b) { return a->index_ < b->index_; });
        return buttons;
    }

    // The bus is declared before the window so that it is destroyed after it: the window works on
    // the registry the bus gave it.
    CameraBus bus;
    std::shared_ptr<SimCamera> camera;
    std::unique_ptr<MainUserUi> window;
    // This pointer and the ones below belong to the window's widget tree and are valid as long as
    // the window is.
    QComboBox* list;
    QSlider* slider;
    QLabel* zoom_label;
    QPushButton* tracking;
    QPushButton* add;
    DirectionHandler* pad;
};

// Runs action and answers the information dialog it should open; empty when none came.
InfoShown answerInfoDialog(const std::function<void()>& action)
{
    InfoShown shown;
    // The answer is arranged before action runs, because a modal dialog keeps the call that opened
    // it from returning until somebody presses a button.
    driveModal([] { return shownInfoDialog(); },
               [&shown](QWidget* widget) {
                   auto* dialog = static_cast<MsgInfoUi*>(widget);
                   // What the dialog shows is copied before the press, since the press closes it.
                   // If no dialog comes, shown keeps its empty fields and the caller's comparison
                   // of the title fails.
                   shown = InfoShown::of(dialog);
                   press(dialog, "pbYes");
               });
    action();
    return shown;
}

// The window's control traffic to a camera in order: zoom, power line and block selectors.
// Left out are the frame channel, the status poll, and the zoom range reads, which whichever
// thread first needs the range makes.
QStringList controlTrail(SimCamera& camera)
{
    using kalo::pc::CameraLink;
    // The result is compared as a whole list, so traffic whose moment depends on a timer or on
    // another thread has to stay out of it. A zoom request that is neither a set nor a current
    // value enters the first branch and adds nothing.
    QStringList trail;
    for (const SimTransfer& t : camera.transfers()) {
        const bool set = t.request == CameraLink::SET_CUR;
        if (t.entity == SimCamera::kCameraTerminalId
            && t.selector == SimCamera::kZoomAbsoluteSelector) {
            // The zoom travels as two bytes, low byte first: FA 00 reads as 250.
            if (set)
                trail << QString("zoom set %1").arg(qFromLittleEndian<quint16>(t.data.constData()));
            else if (t.request == CameraLink::GET_CUR)
                trail << "zoom get";
        } else if (t.entity == SimCamera::kProcessingUnitId
                   && t.selector == SimCamera::kPowerLineSelector) {
            // The setting is a single byte, turned into an int so that it prints as a number and
            // not as a character.
            trail << (set ? QString("power line set %1").arg(int(t.data.at(0))) : "power line get");
        } else if (t.selector >= 3 && t.selector <= 7
                   && !(t.selector == 6 && t.request == CameraLink::GET_CUR)) {
            // This branch goes by the selector number alone, so it has to follow the two that
            // check the entity: selectors are numbered separately in each entity. A write to
            // selector 6, the gimbal reset, still gets here and reads "block set 6".
            trail << QString("block %1 %2").arg(set ? "set" : "get").arg(t.selector);
        }
    }
    return trail;
}

// The frames the camera took, as set/id.
QStringList frameTrail(SimCamera& camera)
{
    QStringList trail;
    // The id is padded to three hexadecimal digits, so set 2 with id 1 gives "2/0x001", the form
    // the expected lists use.
    for (const SentFrame& frame : sentFrames(camera))
        trail << QString("%1/0x%2").arg(frame.cmd_set).arg(frame.cmd_id, 3, 16, QChar('0'));
    return trail;
}

// Lets a hold go from a timer on the GUI thread once a call is held there. It only gets to do
// so while the GUI thread goes on handling events as the held command waits.
class ReleaseFromGuiThread : public QObject
{
public:
    // Looks at the hold every 5 ms. The timer belongs to the thread that creates this object, so
    // create it on the GUI thread, and let the hold outlive it, because it is kept by reference.
    explicit ReleaseFromGuiThread(TransferHold& hold)
    {
        connect(&timer_, &QTimer::timeout, this, [this, &hold] {
            // Acts only on a call that is being held right now. Before one arrives the timer keeps
            // looking, and after the release it does nothing, so the flag records one real release
            // during a wait.
            if (hold.held() > 0 && !hold.released()) {
                released_while_held = true;
                hold.release();
            }
        });
        timer_.start(5);
    }

    // Still false at the end of a test when the timer had no turn while the call was held, which
    // is how a blocked GUI thread shows.
    bool released_while_held = false;

private:
    QTimer timer_;
};

// The attitude is asked for with a frame, and a frame goes out as a write, hence XuSet for
// something that reads. It is the same frame that frameTrail prints as "2/0x001".
bool isAttitudeRead(const LinkCall& call)
{
    return call.kind == LinkCall::XuSet && call.isFrame(2, 0x001);
}

// Restricted to the current value: a hold that also caught the reads of the zoom range could stop
// a different call from the one the test means.
bool isZoomRead(const LinkCall& call)
{
    return call.kind == LinkCall::ZoomGet && call.request == kalo::pc::CameraLink::GET_CUR;
}

} // namespace

// QtTest runs the slots in the order declared, with init before each test and each data row; a
// slot ending in _data supplies the rows for the one it is named after. The tests share the
// process-wide GlobalParams and the stored presets, so whatever a test changes there must be reset
// in init or by the test itself.
class TestMainUserUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void cameraList();
    void selectionMovesWithTheList();
    void cameraStartingUpIsShownNotChosen();
    void withoutCamera_data();
    void withoutCamera();
    void zoomSlider_data();
    void zoomSlider();
    void zoomShownAtSelection_data();
    void zoomShownAtSelection();
    void zoomLabelKeepsOneFormat();
    void clickOnTrackJumpsThere_data();
    void clickOnTrackJumpsThere();
    void videoConfigurationHoldsZoomUntilRelease();
    void statusReports_data();
    void statusReports();
    void statusReportFromTheCamera();
    void trackingLock();
    void padSteersTheCamera();
    void arrowKeys_data();
    void arrowKeys();
    void homeResetsTheGimbal();
    void losingFocusStopsKeySteering();
    void presetRowFromStoredSlots_data();
    void presetRowFromStoredSlots();
    void presetAddRecallDelete();
    void presetRecallSpeeds_data();
    void presetRecallSpeeds();
    void threePresetsThenDeleteTheMiddle();
    void presetDefaultNames();
    void presetKeys_data();
    void presetKeys();
    void tabReachesEveryControl();
    void arrowsSteerWhereverTheFocus_data();
    void arrowsSteerWhereverTheFocus();
    void settingsPane();
    void everyStyleSheetParses();

    void commandTraffic_data();
    void commandTraffic();
    void reselectionTraffic();
    void windowRunsWhileCommandWaits_data();
    void windowRunsWhileCommandWaits();
    void selectionSwitchedWhileAnswerOutstanding();
    void unplugWhileCommandWaits();
};

void TestMainUserUi::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
}

void TestMainUserUi::init()
{
    // The parameters are one object for the whole process, so this reference changes what the next
    // window will read. It has to happen before a test builds its window.
    GlobalParams& params = GlobalParams::get();
    for (PresetPos& slot : params.preset_pos)
        slot = PresetPos();
    // Each camera's presets and profile, as an earlier test left them.
    for (const QString& group : params.settings->childGroups()) {
        // childGroups returns a list of its own, so groups can be removed while looping over it.
        // Removing a group drops the keys below it too; otherwise a camera with the same serial
        // would bring its presets into the next test.
        if (group.startsWith(QLatin1String("camera-")))
            params.settings->remove(group);
    }
    params.ctrl_speed_ref = kSpeed;
    // The steering here is the window's path at full speed at once, whatever the zoom; ramps,
    // nudges and zoom scaling have tests of their own (tst_main_window_motion).
    params.motion_ramp = false;
    params.motion_nudge = false;
    params.motion_zoom_scaling = false;
    // Sets the speed of a preset recall: the axis with the farthest to go gets a hundred times
    // this value, here 2000. doneOnCamera relies on it, while presetRecallSpeeds sets 30 for
    // itself.
    params.preset_speed_ref = 20.0;
    params.ug_enable = false;
    // English, the language the expected texts are written in.
    params.language_type = 0;
}

// One camera from arrival to departure. The window exists before the camera is plugged in, unlike
// in Rig, so the list has to go from the placeholder to the name and back again on its own.
void TestMainUserUi::cameraList()
{
    CameraBus bus;
    const auto camera = bus.add(CameraBus::cameraConfig(1));
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    QCOMPARE(entries(list), QStringList{kPlaceholder});

    QVERIFY(bus.plug(camera));
    const QString name = CameraBus::nameOf(camera->config());
    // Pins the shape of the name once as a literal. Other tests take nameOf for the expected
    // value, so a change in that function would show up here.
    QCOMPARE(name, QString("PRAVIX_Kivu_KV2P2312000001"));
    QTRY_COMPARE(entries(list), QStringList{name});
    QCOMPARE(list->currentText(), name);
    // Selected: its thread polls the status block.
    QTRY_VERIFY(statusPolls(*camera) >= 2);

    QVERIFY(bus.unplug(camera));
    QTRY_COMPARE(entries(list), QStringList{kPlaceholder});
    QCOMPARE(list->currentText(), kPlaceholder);
    // The command is tried as well as the text, because the list could read correctly while the
    // window still held on to the departed camera.
    const InfoShown shown
        = answerInfoDialog([&window] { window.findChild<QPushButton*>("pbGimbalReset")->click(); });
    QCOMPARE(shown.title, QString("No Device Connected"));
}

// While its initialisation waits on the camera, the list says a device is starting up, in an
// entry that cannot be chosen; the pane has no camera. Once ready, the camera is listed and
// selected in its place.
void TestMainUserUi::cameraStartingUpIsShownNotChosen()
{
    CameraBus bus;
    const auto camera = bus.add(CameraBus::cameraConfig(1));
    // Holds whichever extension write comes first, so the initialisation stops at that point
    // without the test knowing its steps.
    const auto hold = std::make_shared<TransferHold>(
        [](const LinkCall& call) { return call.kind == LinkCall::XuSet; });
    // Armed and attached before the plug, because the initialisation starts with it and its first
    // write could otherwise slip through.
    hold->arm();
    bus.holdOn(camera, hold);
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    QVERIFY(bus.plug(camera));

    const QString starting = "Device starting up...";
    QTRY_COMPARE(entries(list), QStringList{starting});
    // A held call shows that the entry was seen during the initialisation and not merely ahead of
    // it.
    QTRY_VERIFY(hold->held() >= 1);
    QCOMPARE(list->currentText(), starting);
    // Whether an entry can be chosen is a flag of the item, which QComboBox does not expose
    // itself, so the test goes to the standard model behind it.
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    QVERIFY(model != nullptr);
    QVERIFY(!model->item(0)->isEnabled());
    const InfoShown shown
        = answerInfoDialog([&window] { window.findChild<QPushButton*>("pbGimbalReset")->click(); });
    QCOMPARE(shown.title, QString("No Device Connected"));

    hold->release();
    const QString name = CameraBus::nameOf(camera->config());
    QTRY_COMPARE(entries(list), QStringList{name});
    QCOMPARE(list->currentText(), name);
    QTRY_VERIFY(statusPolls(*camera) >= 1);
    // The camera became ready because the test let go, not because the hold gave up after its time
    // limit.
    QVERIFY(!hold->ranOut());
}

void TestMainUserUi::selectionMovesWithTheList()
{
    CameraBus bus;
    const auto first = bus.add(CameraBus::cameraConfig(1));
    const auto second = bus.add(CameraBus::cameraConfig(2));
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    QVERIFY(bus.plug(first));
    QVERIFY(bus.plug(second));
    const QString first_name = CameraBus::nameOf(first->config());
    const QString second_name = CameraBus::nameOf(second->config());
    QTRY_COMPARE(entries(list), QStringList({first_name, second_name}));
    // The arrival of a second camera leaves the choice on the first.
    QCOMPARE(list->currentText(), first_name);

    list->setCurrentIndex(1);
    second->clearRecords();
    // One poll from the second camera shows that the switch has taken effect. The records are
    // emptied only then, so a last poll of the first camera from around the switch is not counted
    // against it.
    QTRY_VERIFY(statusPolls(*second) >= 1);
    first->clearRecords();
    second->clearRecords();
    // Only the selected camera polls: by the time the second has polled twice more, the
    // first would have polled as well.
    QTRY_VERIFY(statusPolls(*second) >= 2);
    QCOMPARE(statusPolls(*first), 0);

    // Removing the selected camera hands the selection to the one that remains, and the polls that
    // follow show that it is really in use again and not just named in the list.
    QVERIFY(bus.unplug(second));
    QTRY_COMPARE(entries(list), QStringList{first_name});
    QCOMPARE(list->currentText(), first_name);
    first->clearRecords();
    QTRY_VERIFY(statusPolls(*first) >= 2);
}

void TestMainUserUi::withoutCamera_data()
{
    // The object name of a button to click, or "Home" for the key, which withoutCamera sends to
    // the window itself.
    QTest::addColumn<QString>("action");

    QTest::newRow("AI tracking") << "pbAiTracking";
    QTest::newRow("gimbal reset") << "pbGimbalReset";
    QTest::newRow("Home key") << "Home";
}

void TestMainUserUi::withoutCamera()
{
    QFETCH(QString, action);

    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    const InfoShown shown = answerInfoDialog([&] {
        if (action == "Home")
            QTest::keyClick(&window, Qt::Key_Home);
        else
            window.findChild<QPushButton*>(action)->click();
    });
    QCOMPARE(shown.title, QString("No Device Connected"));
    QCOMPARE(shown.text, QString("Please insert device first and try again!"));
    QVERIFY(shown.yes_enabled);
    QVERIFY(!shown.no_shown);
    // A refused click must not flip the button: the text would then claim a lock that no camera
    // holds.
    QCOMPARE(window.findChild<QPushButton*>("pbAiTracking")->text(), QString("Tap Lock"));
}

void TestMainUserUi::zoomSlider_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("absolute");

    // The camera's zoom control runs 100..400, so the mapping onto it shows.
    QTest::newRow("0") << 0 << "1.0x" << 100;
    // The camera gets 100 + 3 * value, so 33 gives 199. The label shows 1 + value / 100 with one
    // decimal, so 1.33 reads "1.3x".
    QTest::newRow("33") << 33 << "1.3x" << 199;
    QTest::newRow("50") << 50 << "1.5x" << 250;
    QTest::newRow("100") << 100 << "2.0x" << 400;
}

void TestMainUserUi::zoomSlider()
{
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(int, absolute);

    SimCameraConfig config = CameraBus::cameraConfig(1);
    config.zoom_min = 100;
    config.zoom_max = 400;
    // Starts at (310 - 100) / 300 = 0.7, slider value 70, which none of the rows uses. Setting a
    // slider to the value it already has emits no change, and nothing would be sent.
    config.zoom_start = 310;
    Rig rig(config);
    QVERIFY(rig.ready());
    QCOMPARE(rig.slider->value(), 70);

    rig.slider->setValue(value);
    // The label follows the slider within the call, whereas the command reaches the camera later
    // on another thread. Hence the plain comparison here and the waiting one below.
    QCOMPARE(rig.zoom_label->text(), label);
    QTRY_COMPARE(int(rig.camera->state().zoom), absolute);
}

void TestMainUserUi::zoomShownAtSelection_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("label");

    // The way back from the camera: (zoom - 100) / 3 is the slider value, so 250 gives 50. The
    // next row, 201, comes to 33.67 and therefore 34.
    QTest::newRow("start of the range") << 100 << 0 << "1.0x";
    // Ratio 1.3367: the slider takes the nearest value, not the truncated one.
    QTest::newRow("between slider steps") << 201 << 34 << "1.3x";
    QTest::newRow("middle") << 250 << 50 << "1.5x";
    QTest::newRow("end of the range") << 400 << 100 << "2.0x";
    // Ratio 2.7: beyond what the window offers, shown as its end.
    QTest::newRow("beyond the range") << 610 << 100 << "2.0x";
}

void TestMainUserUi::zoomShownAtSelection()
{
    QFETCH(int, current);
    QFETCH(int, slider);
    QFETCH(QString, label);

    SimCameraConfig config = CameraBus::cameraConfig(1);
    config.zoom_min = 100;
    config.zoom_max = 400;
    // The camera reports this value when it is selected, and ready() returns after the answer has
    // been shown, so the slider can be compared at once.
    config.zoom_start = static_cast<uint16_t>(current);
    Rig rig(config);
    QVERIFY(rig.ready());
    QCOMPARE(rig.slider->value(), slider);
    QCOMPARE(rig.zoom_label->text(), label);
}

void TestMainUserUi::zoomLabelKeepsOneFormat()
{
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    auto* slider = window.findChild<QSlider*>("slZoom");
    auto* label = window.findChild<QLabel*>("lbZoomValue");
    QCOMPARE(label->text(), QString("1.0x"));
    QStringList shown;
    // The slider starts at 0, so beginning with 100 makes each step a real change. 0 and 100 must
    // keep their decimal, and 7 stands for a ratio of 1.07, which rounds up to "1.1x".
    for (int value : {100, 0, 50, 7}) {
        slider->setValue(value);
        shown << label->text();
    }
    QCOMPARE(shown, QStringList({"2.0x", "1.0x", "1.5x", "1.1x"}));
}

void TestMainUserUi::clickOnTrackJumpsThere_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<double>("along");

    QTest::newRow("from the start, three quarters along") << 0 << 0.75;
    QTest::newRow("from the end, a quarter along") << 100 << 0.25;
    QTest::newRow("from the middle, near the end") << 50 << 0.95;
}

// A click on the track puts the handle under the pointer and the camera zooms there, as a
// drag to that point would; a page step from the start value would be 10 away from it.
void TestMainUserUi::clickOnTrackJumpsThere()
{
    QFETCH(int, start);
    QFETCH(double, along);

    SimCameraConfig config = CameraBus::cameraConfig(1);
    config.zoom_min = 100;
    config.zoom_max = 400;
    // Inverts the mapping so that the slider opens at start: 50 gives a zoom of 250.
    config.zoom_start = static_cast<uint16_t>(100 + 3 * start);
    Rig rig(config);
    // The slider needs its laid-out size before a click position can be worked out from its width,
    // so the window is shown first.
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QVERIFY(rig.ready());
    QCOMPARE(rig.slider->value(), start);

    const QPoint at(qRound(rig.slider->width() * along), rig.slider->height() / 2);
    QTest::mouseClick(rig.slider, Qt::LeftButton, {}, at);

    // The value for that point if the track took up the whole width: 0.75 gives 75. The tolerance
    // of 4 leaves room for the handle and the edges of the track, and a page step from any of the
    // start values still lands well outside it.
    const int expected = qRound(100 * along);
    QVERIFY2(
        std::abs(rig.slider->value() - expected) <= 4,
        qPrintable(QString("value %1 after a click at %2").arg(rig.slider->value()).arg(along)));
    QVERIFY(rig.bus.settle(rig.camera));
    // Compared with the value the slider really took and not with the estimate, so this check has
    // no tolerance.
    QCOMPARE(int(rig.camera->state().zoom), 100 + 3 * rig.slider->value());
}

// With the video configuration open, moving the slider changes the label but the camera is sent a
// zoom when the handle is pressed and when it is let go. In between it keeps the earlier value,
// which the steps below follow on a range of 100 to 400.
void TestMainUserUi::videoConfigurationHoldsZoomUntilRelease()
{
    SimCameraConfig config = CameraBus::cameraConfig(1);
    config.zoom_min = 100;
    config.zoom_max = 400;
    config.zoom_start = 100;
    Rig rig(config);
    QVERIFY(rig.ready());

    // The test emits the pane's own signal, so the window enters this state without the video
    // dialog being opened.
    emit findSettingsPane()->videoConfigOpened(true);
    rig.slider->setValue(50);
    QCOMPARE(rig.zoom_label->text(), QString("1.5x"));
    // The bus has to settle before the camera is looked at: an unchanged zoom read too early would
    // prove nothing, as a command could still be on its way.
    QVERIFY(rig.bus.settle(rig.camera));
    QCOMPARE(int(rig.camera->state().zoom), 100);
    // setSliderDown emits the same pressed and released signals as a mouse would. The press sends
    // the value the slider stands at: 100 + 3 * 50 = 250.
    rig.slider->setSliderDown(true);
    QVERIFY(rig.bus.settle(rig.camera));
    QCOMPARE(int(rig.camera->state().zoom), 250);
    // A move while the handle is down reaches the slider and not the camera, which stays at 250.
    rig.slider->setValue(80);
    QVERIFY(rig.bus.settle(rig.camera));
    QCOMPARE(int(rig.camera->state().zoom), 250);
    // The release sends the last position: 100 + 3 * 80 = 340.
    rig.slider->setSliderDown(false);
    QVERIFY(rig.bus.settle(rig.camera));
    QCOMPARE(int(rig.camera->state().zoom), 340);
    emit findSettingsPane()->videoConfigOpened(false);
}

void TestMainUserUi::statusReports_data()
{
    QTest::addColumn<bool>("video_cfg");
    QTest::addColumn<int>("ai_lock");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tracking");

    // The slider stands at 20 before the report. Outside the video configuration a zoom strictly
    // between the ends is not taken over, so 40 leaves it at 20 and "1.2x".
    QTest::newRow("intermediate zoom") << false << 0 << 40 << 20 << "1.2x"
                                       << "Tap Lock";
    // A value at either end is taken over. The lock text follows ai_lock, where 1 here and 2
    // further down both give "Tap Unlock".
    QTest::newRow("zoom 0") << false << 1 << 0 << 0 << "1.0x"
                            << "Tap Unlock";
    // Values outside 0 to 100 count as the nearer end: -5 becomes 0, and 130 below becomes 100.
    QTest::newRow("zoom below 0") << false << 0 << -5 << 0 << "1.0x"
                                  << "Tap Lock";
    QTest::newRow("zoom 100") << false << 2 << 100 << 100 << "2.0x"
                              << "Tap Unlock";
    QTest::newRow("zoom above 100") << false << 0 << 130 << 100 << "2.0x"
                                    << "Tap Lock";
    // With the video configuration open the same 40 is taken over, and the slider moves from 20 to
    // 40.
    QTest::newRow("intermediate, video configuration open") << true << 0 << 40 << 40 << "1.4x"
                                                            << "Tap Lock";
}

// Reports are handed in directly and checked before the event loop runs again, so the
// camera's own reports, queued from its thread, cannot come in between.
void TestMainUserUi::statusReports()
{
    QFETCH(bool, video_cfg);
    QFETCH(int, ai_lock);
    QFETCH(int, zoom);
    QFETCH(int, slider);
    QFETCH(QString, label);
    QFETCH(QString, tracking);

    Rig rig;
    QVERIFY(rig.ready());
    // A known position that no report in the table carries, so a report that was taken over can be
    // told from one that was ignored.
    rig.slider->setValue(20);
    emit findSettingsPane()->videoConfigOpened(video_cfg);
    emit GlobalSignals::get().devStateUpdate(ai_lock, 0, 0, zoom);
    QCOMPARE(rig.slider->value(), slider);
    QCOMPARE(rig.zoom_label->text(), label);
    QCOMPARE(rig.tracking->text(), tracking);
    emit findSettingsPane()->videoConfigOpened(false);
}

void TestMainUserUi::statusReportFromTheCamera()
{
    Rig rig;
    QTRY_VERIFY(rig.selected());
    // The state is read, changed in two fields and written back whole, so the rest of what the
    // camera reports stays as it was.
    SimCameraState state = rig.camera->state();
    state.target_select = true;
    // An end of the range, because the window does not take over a value in between, as the rows
    // of statusReports_data show.
    state.zoom = 100;
    rig.camera->setState(state);
    QTRY_COMPARE(rig.tracking->text(), QString("Tap Unlock"));
    QTRY_COMPARE(rig.slider->value(), 100);
    QCOMPARE(rig.zoom_label->text(), QString("2.0x"));
}

void TestMainUserUi::trackingLock()
{
    Rig rig;
    QVERIFY(rig.ready());
    rig.tracking->click();
    // The text changes with the click, before the camera has answered. The test then waits for the
    // camera to follow before it clicks again, so that the two commands are seen separately.
    QCOMPARE(rig.tracking->text(), QString("Tap Unlock"));
    QTRY_VERIFY(rig.camera->state().target_select);
    rig.tracking->click();
    QCOMPARE(rig.tracking->text(), QString("Tap Lock"));
    QTRY_VERIFY(!rig.camera->state().target_select);
}

void TestMainUserUi::padSteersTheCamera()
{
    Rig rig;
    QTRY_VERIFY(rig.selected());
    // Drops the traffic of the selection, so that the first steering command recorded is the one
    // the press causes.
    rig.camera->clearRecords();
    const QPoint centre(rig.pad->width() / 2, rig.pad->height() / 2);
    // Twice the radius to the right: full deflection.
    const QPoint right = centre + QPoint(rig.pad->width(), 0);

    QTest::mousePress(rig.pad, Qt::LeftButton, {}, right);
    // A held pad goes on sending its speed, so one press has to produce at least two speed frames
    // without further mouse movement.
    QTRY_VERIFY(framesOf(*rig.camera, 3, 0x023).size() >= 2);
    QTRY_VERIFY(rig.camera->state().attitude[2] > 300);
    QTest::mouseRelease(rig.pad, Qt::LeftButton, {}, right);
    // value() with an index out of range gives an empty string, so the wait also works while
    // nothing has been recorded. The last entry being "ai 1" means the whole release sequence has
    // arrived.
    QTRY_COMPARE(steering(*rig.camera).value(steering(*rig.camera).size() - 1), QString("ai 1"));

    const QStringList sent = steering(*rig.camera);
    QCOMPARE(sent.first(), QString("ai 0"));
    QCOMPARE(sent.count("ai 0"), 1);
    // The stop comes before the AI gets control back, so the gimbal is at rest when it is handed
    // over.
    QCOMPARE(sent.at(sent.size() - 2), QString("speed 0 0"));
    // Cuts off the leading "ai 0" and the closing "speed 0 0" and "ai 1". From five entries,
    // mid(1, 2) keeps the two in the middle. Ramps are switched off in init, so each of those has
    // to be the full speed.
    const QStringList moving = sent.mid(1, sent.size() - 3);
    QVERIFY(!moving.isEmpty());
    QCOMPARE(moving.count(QString("speed 0 %1").arg(kSpeed)), moving.size());
    // The payload beyond the two speeds, as the command set has it.
    const SentFrame first_speed = framesOf(*rig.camera, 3, 0x023).first();
    QCOMPARE(first_speed.u8(0), 3);
    QCOMPARE(first_speed.f32(1), 200.0f);

    // Read after the stop and again below: the speed field alone could be zero while the attitude
    // still moved.
    const double stopped = rig.camera->state().attitude[2];
    QVERIFY(rig.camera->state().ai_enabled);
    QCOMPARE(rig.camera->state().speed[2], 0.0);
    QCOMPARE(rig.camera->state().attitude[2], stopped);
}

void TestMainUserUi::arrowKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("speed");

    // Two keys share the speed so that the combined motion is no faster than one: 30 / sqrt(2) is
    // about 21.2 on each axis, and the squares add up to 30 again.
    const double diagonal = kSpeed / std::sqrt(2.0);
    // The first number is the vertical speed, negative for up. The second is the horizontal one,
    // negative for left.
    QTest::newRow("up") << QList<int>{Qt::Key_Up} << QString("speed %1 0").arg(-kSpeed);
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << QString("speed %1 0").arg(kSpeed);
    QTest::newRow("left") << QList<int>{Qt::Key_Left} << QString("speed 0 %1").arg(-kSpeed);
    QTest::newRow("right") << QList<int>{Qt::Key_Right} << QString("speed 0 %1").arg(kSpeed);
    // The speeds are sent as floats, so the expected values take the same detour; otherwise the
    // printed digits could differ from those read back.
    QTest::newRow("up and right")
        << QList<int>{Qt::Key_Up, Qt::Key_Right}
        << QString("speed %1 %2").arg(double(float(-diagonal))).arg(double(float(diagonal)));
}

// The keys go to the zoom slider, which has the focus: the slider must not move, the
// gimbal must, along the pad's path.
void TestMainUserUi::arrowKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, speed);

    Rig rig;
    QVERIFY(rig.ready());
    // In the middle of its range, where an arrow key that reached the slider could move it either
    // way. The records are cleared after this, as the change itself sends a zoom command.
    rig.slider->setValue(50);
    rig.camera->clearRecords();

    for (int key : keys)
        QTest::keyPress(rig.slider, Qt::Key(key));
    // With two keys, the first press may already steer in one direction alone. Waiting for two
    // commands with the combined speed skips over that start.
    QTRY_VERIFY(steering(*rig.camera).count(speed) >= 2);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        QTest::keyRelease(rig.slider, Qt::Key(*it));
    QTRY_COMPARE(steering(*rig.camera).value(steering(*rig.camera).size() - 1), QString("ai 1"));

    const QStringList sent = steering(*rig.camera);
    QCOMPARE(sent.first(), QString("ai 0"));
    // Control is taken once and given back once, however many keys take part: a second key joins
    // the steering in progress, and the release of one key does not end it while the other is
    // down.
    QCOMPARE(sent.count("ai 0"), 1);
    QCOMPARE(sent.count("ai 1"), 1);
    QCOMPARE(sent.at(sent.size() - 2), QString("speed 0 0"));
    QCOMPARE(rig.slider->value(), 50);
}

void TestMainUserUi::homeResetsTheGimbal()
{
    Rig rig;
    QTRY_VERIFY(rig.selected());
    // Moved away from zero first, as a reset of a gimbal already at zero could not be seen.
    setAttitude(*rig.camera, 1500, -700, 900);
    // A combo box uses Home itself to go to its first entry. Sending it there shows that the
    // window takes the key before the list can.
    QTest::keyClick(rig.list, Qt::Key_Home);
    QTRY_VERIFY(gimbalResetSent(*rig.camera));
    QTRY_VERIFY(attitudeIs(*rig.camera, 0, 0, 0));
    QVERIFY(rig.selected());
}

void TestMainUserUi::losingFocusStopsKeySteering()
{
    Rig rig;
    QTRY_VERIFY(rig.selected());
    rig.window->show();
    // The window has to be active to begin with, or there would be no loss of focus later.
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    rig.camera->clearRecords();

    QTest::keyPress(rig.window.get(), Qt::Key_Left);
    QTRY_VERIFY(steering(*rig.camera).count(QString("speed 0 %1").arg(-kSpeed)) >= 1);
    // A second window takes the activation while Left is still down, so the key release goes to
    // the wrong place or is lost. The steering has to end without it.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTRY_COMPARE(steering(*rig.camera).value(steering(*rig.camera).size() - 1), QString("ai 1"));
    QCOMPARE(rig.camera->state().speed[2], 0.0);

    // The release that went elsewhere changes nothing; the next press steers afresh.
    QTest::keyRelease(rig.window.get(), Qt::Key_Left);
    rig.camera->clearRecords();
    // Pressed and released at once, yet a full sequence with one speed command is expected. A Left
    // still thought to be down would show as a second number other than zero.
    QTest::keyPress(rig.window.get(), Qt::Key_Down);
    QTest::keyRelease(rig.window.get(), Qt::Key_Down);
    QTRY_COMPARE(steering(*rig.camera),
                 QStringList({"ai 0", QString("speed %1 0").arg(kSpeed), "speed 0 0", "ai 1"}));
}

void TestMainUserUi::presetRowFromStoredSlots_data()
{
    // used says which global slots are filled, shown_x where the visible buttons stand. Places are
    // 230 apart starting from 40, and add_x is 30 plus 230 for each stored preset, so two give
    // 490.
    QTest::addColumn<QList<bool>>("used");
    QTest::addColumn<QList<int>>("shown_x");
    QTest::addColumn<int>("add_x");
    QTest::addColumn<bool>("add_shown");

    QTest::newRow("none stored") << QList<bool>{false, false, false} << QList<int>{} << 30 << true;
    QTest::newRow("first stored") << QList<bool>{true, false, false} << QList<int>{40} << 260
                                  << true;
    QTest::newRow("two stored") << QList<bool>{true, true, false} << QList<int>{40, 270} << 490
                                << true;
    // The global array has three places; a camera's own presets go up to nine.
    QTest::newRow("all three stored")
        << QList<bool>{true, true, true} << QList<int>{40, 270, 500} << 720 << true;
}

void TestMainUserUi::presetRowFromStoredSlots()
{
    QFETCH(QList<bool>, used);
    QFETCH(QList<int>, shown_x);
    QFETCH(int, add_x);
    QFETCH(bool, add_shown);

    // The slots are filled before the window is built, since it makes its row from them. The row
    // is then checked without waiting for the camera's selection.
    for (int i = 0; i < 3; ++i) {
        if (used[i])
            GlobalParams::get().preset_pos[i] = usedSlot(10 * i, 0, 0, QString("stored %1").arg(i));
    }
    Rig rig;
    QList<int> xs;
    for (PresetPosition* button : rig.presets()) {
        // isHidden reports the button's own flag. isVisible would be false throughout, because
        // neither the window nor the row around the buttons is shown.
        if (!button->isHidden()) {
            xs << button->x();
            QCOMPARE(button->text(), QString("stored %1").arg(button->index_));
            QCOMPARE(button->geometry().size(), QSize(150, 25));
            QCOMPARE(button->y(), 65);
        }
    }
    QCOMPARE(xs, shown_x);
    QCOMPARE(rig.add->x(), add_x);
    QCOMPARE(!rig.add->isHidden(), add_shown);
    QCOMPARE(rig.add->isEnabled(), add_shown);
    // The row itself starts switched off.
    QVERIFY(rig.window->findChild<QWidget*>("wPresetPosition")->isHidden());
}

void TestMainUserUi::presetAddRecallDelete()
{
    Rig rig;
    QVERIFY(rig.ready());
    // Slider value 50 is a ratio of 1.5, the zoom expected in the stored preset.
    rig.slider->setValue(50);
    setAttitude(*rig.camera, 1200, -300, 450);

    // The button appears with the click, but the position has to be asked of the camera, so the
    // stored preset is waited for below.
    rig.add->click();
    PresetPosition* preset = rig.presets().first();
    QVERIFY(!preset->isHidden());
    QCOMPARE(preset->text(), QString("Preset Location 1"));
    QCOMPARE(preset->geometry(), QRect(40, 65, 150, 25));
    QCOMPARE(rig.add->x(), 40 + 230);
    QTRY_COMPARE(presetsOf(*rig.camera).size(), 1);
    const Preset stored = presetsOf(*rig.camera).first();
    QCOMPARE(QList<int>({stored.x, stored.y, stored.z}), QList<int>({1200, -300, 450}));
    QCOMPARE(stored.zoom, 1.5);
    // A default name is stored as none, so that it follows the language.
    QCOMPARE(stored.name, QString());
    // The camera's own presets; the global array stays as the file had it.
    QVERIFY(!GlobalParams::get().preset_pos[0].used_);

    // Zoom values short of both ends, which the camera's own reports never overwrite.
    setAttitude(*rig.camera, 0, 0, 0);
    // Moves the camera away from the preset's zoom, so that the recall has something to restore.
    // The wait below ensures this command is through before the recall sends its own.
    rig.slider->setValue(30);
    QTRY_COMPARE(int(rig.camera->state().zoom), 30);
    preset->click();
    QTRY_VERIFY(attitudeIs(*rig.camera, 1200, -300, 450));
    QCOMPARE(rig.slider->value(), 50);
    QTRY_COMPARE(int(rig.camera->state().zoom), 50);

    // Deleting asks first, and the helper answers yes. Afterwards the add button takes over the
    // first place, at the position and size the preset had.
    const InfoShown asked = answerInfoDialog([preset] { preset->actionDelete(); });
    QCOMPARE(asked.title, QString("Delete Preset"));
    QVERIFY(preset->isHidden());
    QVERIFY(presetsOf(*rig.camera).isEmpty());
    QCOMPARE(rig.add->geometry(), QRect(40, 65, 150, 25));
    QVERIFY(!rig.add->isHidden());
}

void TestMainUserUi::presetRecallSpeeds_data()
{
    QTest::addColumn<QList<int>>("target");
    QTest::addColumn<QList<int>>("speeds");

    // Expected with the camera at zero and a speed setting of 30. The axis with the farthest to go
    // gets 3000 and the others their share, so that they arrive together: 50 of 100 gives 1500. In
    // the next row 30 of 120 gives 750. The sign is the direction.
    QTest::newRow("x farthest") << QList<int>{100, -50, 0} << QList<int>{3000, -1500, 0};
    QTest::newRow("z farthest") << QList<int>{-30, 60, -120} << QList<int>{-750, 1500, -3000};
    // No axis has any distance to go, so there is no farthest one to divide by. The move is still
    // sent, with zero speeds.
    QTest::newRow("already there") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
}

void TestMainUserUi::presetRecallSpeeds()
{
    QFETCH(QList<int>, target);
    QFETCH(QList<int>, speeds);

    // Set ahead of the window and in place of init's 20, which makes the fastest axis 3000.
    GlobalParams::get().preset_speed_ref = 30.0;
    GlobalParams::get().preset_pos[0]
        = usedSlot(int16_t(target[0]), int16_t(target[1]), int16_t(target[2]), "stored");
    Rig rig;
    QTRY_VERIFY(rig.selected());
    rig.camera->clearRecords();
    rig.presets().first()->click();

    QTRY_COMPARE(framesOf(*rig.camera, 2, 0x006).size(), 1);
    // Kept in a variable because move refers to an element of it; taken from a temporary list, the
    // reference would dangle.
    const QList<SentFrame> moves = framesOf(*rig.camera, 2, 0x006);
    const SentFrame& move = moves.first();
    // The frame holds six 16-bit numbers: the three speeds from byte 0, and the three target
    // angles from byte 6.
    QCOMPARE(QList<int>({move.i16(0), move.i16(2), move.i16(4)}), speeds);
    QCOMPARE(QList<int>({move.i16(6), move.i16(8), move.i16(10)}), target);
}

void TestMainUserUi::threePresetsThenDeleteTheMiddle()
{
    Rig rig;
    QVERIFY(rig.ready());
    for (int i = 0; i < 3; ++i) {
        // Each preset gets an x of its own, 100, 200 and 300, by which the survivors are
        // recognised after the deletion.
        setAttitude(*rig.camera, 100 * (i + 1), 0, 0);
        rig.add->click();
        // Waits until this position has been read and stored; otherwise the next setAttitude could
        // change what the camera answers.
        QVERIFY(rig.bus.settle(rig.camera));
    }
    QCOMPARE(rig.add->x(), 40 + 230 * 3);
    QVERIFY(!rig.add->isHidden());
    // The button pointers in their old order. The deletion reuses the buttons instead of
    // destroying them, so these pointers stay valid and can be compared with the new order.
    const QList<PresetPosition*> before = rig.presets();

    before[1]->setName("Middle");
    before[2]->setName("Right");
    answerInfoDialog([&before] { before[1]->actionDelete(); });

    const QList<PresetPosition*> after = rig.presets();
    // The right button moves up one place, and the deleted one goes to the end of the row, hidden
    // and ready for another preset.
    QCOMPARE(after.mid(0, 2), QList<PresetPosition*>({before[0], before[2]}));
    QCOMPARE(after.last(), before[1]);
    QCOMPARE(after[0]->x(), 40);
    QCOMPARE(after[1]->x(), 270);
    QVERIFY(before[1]->isHidden());
    const QList<Preset> kept = presetsOf(*rig.camera);
    QCOMPARE(kept.size(), 2);
    // The stored list has closed up in the same way: x 200 is gone, and 300 follows 100 with its
    // name.
    QCOMPARE(kept[0].x, int16_t(100));
    QCOMPARE(kept[1].x, int16_t(300));
    QCOMPARE(kept[1].name, QString("Right"));
    QCOMPARE(kept[0].name, QString());
    // The first keeps the default of its place; the one left behind takes the last place's.
    QCOMPARE(after[0]->text(), QString("Preset Location 1"));
    QCOMPARE(after[1]->text(), QString("Right"));
    QCOMPARE(before[1]->name(), QString("Preset Location 9"));
    // Two presets remain, so the add button stands at 40 + 2 * 230.
    QCOMPARE(rig.add->x(), 500);
    QVERIFY(!rig.add->isHidden());
    QVERIFY(rig.add->isEnabled());
}

// Default names number the row from 1 by place, whatever an earlier release stored. Without
// a camera the row is kept in the global slots, where a default name is kept as none.
void TestMainUserUi::presetDefaultNames()
{
    // Default names under other numbers than their places now have: the first slot is to read 1,
    // not 0.
    GlobalParams::get().preset_pos[0] = usedSlot(0, 0, 0, "Preset Location 0");
    GlobalParams::get().preset_pos[1] = usedSlot(0, 0, 0, "Preset Location 2");
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    window.findChild<QPushButton*>("pbPresetPositionAdd")->click();
    QStringList names;
    QStringList expected;
    // The names are compared in the order the buttons were created. expected grows with the loop,
    // so its size plus one is the number of the current place. Hidden buttons count too, which
    // gives nine names.
    for (PresetPosition* button : window.findChildren<PresetPosition*>()) {
        names << button->text();
        expected << QString("Preset Location %1").arg(expected.size() + 1);
    }
    QCOMPARE(names, expected);
    QCOMPARE(names.size(), 9);
    // Without a camera the new button is shown but holds no position.
    const PresetPos* global = GlobalParams::get().preset_pos;
    QCOMPARE(QStringList({global[0].name_, global[1].name_}), QStringList({"", ""}));
    QVERIFY(global[0].used_ && global[1].used_);
    QVERIFY(!global[2].used_);
}

void TestMainUserUi::presetKeys_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("row_on");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The index of the preset that should be recalled, or -1 when the key must do nothing.
    QTest::addColumn<int>("recalled");

    QTest::newRow("1") << 3 << true << int(Qt::Key_1) << Qt::KeyboardModifiers() << 0;
    QTest::newRow("2") << 3 << true << int(Qt::Key_2) << Qt::KeyboardModifiers() << 1;
    QTest::newRow("3") << 3 << true << int(Qt::Key_3) << Qt::KeyboardModifiers() << 2;
    // A digit from the keypad carries a modifier of its own, which must not be taken for a
    // shortcut the way Ctrl is in the last row.
    QTest::newRow("3 on the keypad")
        << 3 << true << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 2;
    QTest::newRow("3 with two presets")
        << 2 << true << int(Qt::Key_3) << Qt::KeyboardModifiers() << -1;
    QTest::newRow("4") << 3 << true << int(Qt::Key_4) << Qt::KeyboardModifiers() << -1;
    QTest::newRow("1 with the row off")
        << 3 << false << int(Qt::Key_1) << Qt::KeyboardModifiers() << -1;
    QTest::newRow("Ctrl+1") << 3 << true << int(Qt::Key_1)
                            << Qt::KeyboardModifiers(Qt::ControlModifier) << -1;
}

// The keys go to the camera list, which has the focus, as a user's typing would.
void TestMainUserUi::presetKeys()
{
    QFETCH(int, stored);
    QFETCH(bool, row_on);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, recalled);

    // The targets differ from slot to slot: 100 and -20, 200 and -40, 300 and -60. The move that
    // was sent therefore tells which preset was recalled.
    for (int i = 0; i < stored; ++i)
        GlobalParams::get().preset_pos[i]
            = usedSlot(int16_t(100 * (i + 1)), int16_t(-20 * (i + 1)), 0, QString());
    Rig rig;
    QVERIFY(rig.ready());
    // The test emits the switch's signal in the pane's place. The row starts switched off, so
    // without this no key should recall anything.
    emit findSettingsPane()->sendSettingEvent(row_on ? SystemSettingUi::PRESET_ON
                                                     : SystemSettingUi::PRESET_OFF);
    rig.camera->clearRecords();

    QTest::keyClick(rig.list, Qt::Key(key), modifiers);
    // For the rows that expect no move, the bus has to settle before the moves are counted; an
    // early look would find none in any case.
    QVERIFY(rig.bus.settle(rig.camera));

    const QList<SentFrame> moves = framesOf(*rig.camera, 2, 0x006);
    QCOMPARE(moves.size(), recalled >= 0 ? 1 : 0);
    if (recalled >= 0)
        QCOMPARE(QList<int>({moves.first().i16(6), moves.first().i16(8)}),
                 QList<int>({100 * (recalled + 1), -20 * (recalled + 1)}));
    // A combo box searches its entries for typed characters, so the digit must not have changed
    // the chosen camera.
    QVERIFY(rig.selected());
}

// From the window, Tab goes through every control in reading order, framing each as it comes
// to it, and round again; Shift+Tab walks back.
void TestMainUserUi::tabReachesEveryControl()
{
    GlobalParams::get().preset_pos[0] = usedSlot(0, 0, 0, QString());
    GlobalParams::get().preset_pos[1] = usedSlot(0, 0, 0, "Desk");
    Rig rig;
    // The list settles first, so that only the focus changes what the controls look like.
    QVERIFY(rig.ready());
    // Tab passes over hidden widgets, so the preset row has to be switched on before its buttons
    // can be reached.
    emit findSettingsPane()->sendSettingEvent(SystemSettingUi::PRESET_ON);
    rig.window->show();
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    // The walk starts at the window itself, so that the first Tab leads to the first control.
    QCOMPARE(QApplication::focusWidget(), rig.window.get());

    MainUserUi& w = *rig.window;
    const QList<QWidget*> expected{w.findChild<QWidget*>("pbCameraCtrl"),
                                   w.findChild<QWidget*>("pbSystemSetting"),
                                   rig.list,
                                   rig.tracking,
                                   rig.slider,
                                   w.findChild<QWidget*>("pbGimbalReset"),
                                   rig.pad,
                                   rig.presets().at(0),
                                   rig.presets().at(1),
                                   rig.add};
    // A control that was renamed gives a null pointer here, and this stops the test before the
    // pointer is used.
    for (QWidget* control : expected)
        QVERIFY(control);
    QList<QWidget*> reached;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* before = QApplication::focusWidget();
        // The control is pictured before and after the focus reaches it. The two pictures must
        // differ, or a keyboard user could not see where the focus is.
        const QImage before_look = expected[i]->grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        reached << QApplication::focusWidget();
        QVERIFY2(expected[i]->grab().toImage() != before_look,
                 qPrintable(QString("no focus shown on %1").arg(i)));
    }
    QCOMPARE(reached, expected);
    // One more Tab goes from the last control to the first. Shift+Tab then crosses the same seam
    // backwards and takes one step further, so that both the wrap and an ordinary step are
    // covered.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), expected.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), expected.last());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), expected.at(expected.size() - 2));
}

void TestMainUserUi::arrowsSteerWhereverTheFocus_data()
{
    QTest::addColumn<int>("tabs");

    // The number of Tab presses from the window, following the order in tabReachesEveryControl:
    // the pad is the seventh stop, the first preset the eighth and the tracking button the fourth.
    // A control added before them changes these numbers.
    QTest::newRow("direction pad") << 7;
    QTest::newRow("preset button") << 8;
    QTest::newRow("tracking button") << 4;
}

// Reached with Tab, a control keeps the focus while the arrows steer the gimbal.
void TestMainUserUi::arrowsSteerWhereverTheFocus()
{
    QFETCH(int, tabs);

    GlobalParams::get().preset_pos[0] = usedSlot(0, 0, 0, QString());
    Rig rig;
    // Without the row the eighth stop would not be the preset button.
    emit findSettingsPane()->sendSettingEvent(SystemSettingUi::PRESET_ON);
    rig.window->show();
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QVERIFY(rig.ready());
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != rig.window.get());

    const QList<QPair<int, QString>> keys{{Qt::Key_Right, QString("speed 0 %1").arg(kSpeed)},
                                          {Qt::Key_Down, QString("speed %1 0").arg(kSpeed)}};
    for (const auto& [key, speed] : keys) {
        rig.camera->clearRecords();
        QTest::keyPress(focused, Qt::Key(key));
        QTRY_VERIFY(steering(*rig.camera).contains(speed));
        // Checked while the key is down and again after the release, because an arrow key
        // ordinarily moves the focus between buttons.
        QCOMPARE(QApplication::focusWidget(), focused);
        QTest::keyRelease(focused, Qt::Key(key));
        QTRY_COMPARE(steering(*rig.camera).value(steering(*rig.camera).size() - 1),
                     QString("ai 1"));
        QCOMPARE(QApplication::focusWidget(), focused);
    }
}

void TestMainUserUi::settingsPane()
{
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SystemSettingUi* pane = findSettingsPane();
    QVERIFY(pane);
    auto* camera_page = window.findChild<QPushButton*>("pbCameraCtrl");
    auto* row = window.findChild<QWidget*>("wPresetPosition");

    window.findChild<QPushButton*>("pbSystemSetting")->click();
    QVERIFY(pane->isVisible());
    // The colour of the camera page's button tells which page is active: black while the settings
    // are open, white once they are closed.
    QCOMPARE(camera_page->styleSheet(), QString("background-color: rgb(0, 0, 0);"));
    // The pane opens whole on the window's screen; tst_settings_placement checks where.
    QVERIFY(pane->screen()->availableGeometry().contains(pane->frameGeometry()));

    auto* preset_switch = pane->findChild<QPushButton*>("pbPresetPositionEnable");
    preset_switch->click();
    QVERIFY(!row->isHidden());
    preset_switch->click();
    QVERIFY(row->isHidden());

    // Closing the pane returns to the camera page.
    pane->close();
    QVERIFY(!pane->isVisible());
    QCOMPARE(camera_page->styleSheet(), QString("background-color: rgb(255, 255, 255);"));

    window.findChild<QPushButton*>("pbSystemSetting")->click();
    QVERIFY(pane->isVisible());
    // A second way to close the pane: going to the camera page.
    camera_page->click();
    QVERIFY(!pane->isVisible());

    window.findChild<QPushButton*>("pbSystemSetting")->click();
    // The pane is a window of its own, so closing the main window has to take it along; left open,
    // it would keep the application running.
    window.close();
    QVERIFY(!pane->isVisible());
}

namespace {

// Outside any class because a Qt message handler is a plain function and can carry no state of its
// own.
QStringList style_complaints;

// While this is installed, other messages are dropped without being printed.
void collectStyleComplaints(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains("Could not parse"))
        style_complaints << message;
}

} // namespace

// Qt drops a whole style sheet it cannot parse, and only says so in a warning when the
// widget is first polished, so every window is shown once here.
void TestMainUserUi::everyStyleSheetParses()
{
    GlobalParams::get().ug_enable = true;
    style_complaints.clear();
    // The earlier handler is kept so that it can be put back; QtTest uses one of its own to print
    // messages.
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleComplaints);
    {
        // The block ends the life of the windows while the collector is still installed, so
        // complaints raised during their destruction are caught as well.
        CameraBus bus;
        MainUserUi window(bus.registry(), nullptr);
        // The row starts hidden, and showing the window would not polish what is inside it.
        window.findChild<QWidget*>("wPresetPosition")->show();
        window.show();
        // Includes the pages and dialogs that exist as windows of their own. Showing a widget
        // polishes it, and that is when its style sheet is parsed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->show();
        QCoreApplication::processEvents();
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }
    // Put back before the comparison: a failing QCOMPARE leaves the function at once and would
    // leave the collector in place for the tests that follow.
    qInstallMessageHandler(previous);
    QCOMPARE(style_complaints, QStringList());
}

namespace {

// A preset to recall, and where the camera stands when asked: two axes to move, so that
// speeds worked out from any other attitude come out different.
const PresetPos kRecalled = usedSlot(300, -100, 0, "stored", 1.5);

void standBesideRecalled(SimCamera& camera)
{
    // From here the recall has 200 and -200 to go, which at init's speed setting gives 2000 and
    // -2000. Worked out from zero it would be 300 and -100, and the second speed about -667.
    setAttitude(camera, 100, 100, 0);
}

// The speeds of the preset move, once the camera took it.
QList<int> recallSpeeds(SimCamera& camera)
{
    // Empty until the move has arrived, so a waiting comparison in doneOnCamera simply stays
    // false.
    const QList<SentFrame> moves = framesOf(camera, 2, 0x006);
    if (moves.isEmpty())
        return {};
    return {moves.first().i16(0), moves.first().i16(2), moves.first().i16(4)};
}

// Does what the user does for one of the window's commands to the selected camera.
void perform(Rig& rig, const QString& action)
{
    // The action names are shared with waitingCallOf and doneOnCamera, so a new command needs a
    // branch in all three. "selection" has none here because plugging the camera in brings it
    // about.
    if (action == "zoom slider")
        rig.slider->setValue(40);
    else if (action == "tracking")
        rig.tracking->click();
    else if (action == "gimbal reset")
        rig.window->findChild<QPushButton*>("pbGimbalReset")->click();
    else if (action == "preset recall")
        rig.presets().first()->click();
    else if (action == "preset add")
        rig.add->click();
    else if (action == "gesture switch")
        findSettingsPane()->findChild<QPushButton*>("pbGestureCtrl")->click();
    else if (action == "anti-flicker")
        emit topLevel<AntiFlicker>()->modeChosen(2);
    else
        QFAIL(qPrintable("no such action: " + action));
}

// The call of each command that waits on the camera.
std::function<bool(const LinkCall&)> waitingCallOf(const QString& action)
{
    if (action == "selection")
        return isZoomRead;
    if (action == "zoom slider")
        return [](const LinkCall& call) { return call.kind == LinkCall::ZoomSet; };
    if (action == "preset recall" || action == "preset add")
        return isAttitudeRead;
    if (action == "anti-flicker")
        return [](const LinkCall& call) { return call.kind == LinkCall::PowerLineSet; };
    // Whatever has not been handled above is told apart by the block it writes: 3 for tracking, 6
    // for the reset, and 4 for the gesture switch, which is the remaining case.
    const int selector = action == "tracking" ? 3 : action == "gimbal reset" ? 6 : 4;
    // The selector is captured by value, because the function returned here is called long after
    // this one has ended.
    return [selector](const LinkCall& call) {
        return call.kind == LinkCall::XuSet && call.selector == selector;
    };
}

// Whether the command has had its effect on the camera or in the window.
bool doneOnCamera(Rig& rig, const QString& action)
{
    // 70 is the zoom the camera starts with in windowRunsWhileCommandWaits, so the slider shows it
    // once the answer has come in.
    if (action == "selection")
        return rig.slider->value() == 70;
    if (action == "zoom slider")
        return rig.camera->state().zoom == 40;
    if (action == "tracking")
        return rig.camera->state().target_select;
    if (action == "gimbal reset")
        return gimbalResetSent(*rig.camera);
    if (action == "preset recall")
        return recallSpeeds(*rig.camera) == QList<int>({2000, -2000, 0});
    // The camera already has the preset taken from the global slot, so the new one is second. It
    // holds the attitude of standBesideRecalled and the camera's zoom of 70 as the ratio 1.7,
    // compared loosely because that number has no exact binary form. The size is checked first, so
    // the index is valid.
    if (action == "preset add") {
        const QList<Preset> presets = presetsOf(*rig.camera);
        return presets.size() == 2 && presets[1].x == 100 && presets[1].y == 100
               && qFuzzyCompare(presets[1].zoom, 1.7);
    }
    if (action == "gesture switch")
        return controlTrail(*rig.camera).contains("block set 4");
    // Reached for the one action left, the anti-flicker choice.
    return rig.camera->state().anti_flicker == 2;
}

// With a range of 0 to 100 the slider value and the camera's zoom are the same number, so the
// tests below need no conversion.
SimCameraConfig zoomingCamera(int index, uint16_t zoom)
{
    SimCameraConfig config = CameraBus::cameraConfig(index);
    config.zoom_min = 0;
    config.zoom_max = 100;
    config.zoom_start = zoom;
    return config;
}

} // namespace

void TestMainUserUi::commandTraffic_data()
{
    QTest::addColumn<QString>("action");
    // Control requests and frames are two separate lists, each compared in full and in order. An
    // extra request fails a row just as a missing one does.
    QTest::addColumn<QStringList>("control");
    QTest::addColumn<QStringList>("frames");

    QTest::newRow("zoom slider") << "zoom slider" << QStringList{"zoom set 40"} << QStringList{};
    QTest::newRow("tracking") << "tracking" << QStringList{"block set 3"} << QStringList{};
    QTest::newRow("gimbal reset") << "gimbal reset" << QStringList{"block set 6"} << QStringList{};
    // The attitude is asked first, the move follows, and the preset's zoom comes after both.
    QTest::newRow("preset recall")
        << "preset recall" << QStringList{"zoom set 50"} << QStringList{"2/0x001", "2/0x006"};
    // A new preset is made of two answers from the camera, its zoom and its attitude. Nothing is
    // written to it.
    QTest::newRow("preset add") << "preset add" << QStringList{"zoom get"}
                                << QStringList{"2/0x001"};
    QTest::newRow("gesture switch")
        << "gesture switch" << QStringList{"block set 4"} << QStringList{};
    QTest::newRow("anti-flicker") << "anti-flicker" << QStringList{"power line set 2"}
                                  << QStringList{};
}

void TestMainUserUi::commandTraffic()
{
    QFETCH(QString, action);
    QFETCH(QStringList, control);
    QFETCH(QStringList, frames);

    // init has removed the camera's own presets, so its row starts from the global slots and this
    // becomes its first preset.
    GlobalParams::get().preset_pos[0] = kRecalled;
    Rig rig(zoomingCamera(1, 70));
    QVERIFY(rig.ready());
    standBesideRecalled(*rig.camera);
    // The selection has traffic of its own, which is dropped here so that the trails hold the
    // command's alone.
    rig.camera->clearRecords();

    perform(rig, action);
    QVERIFY(rig.bus.settle(rig.camera));
    QCOMPARE(controlTrail(*rig.camera), control);
    QCOMPARE(frameTrail(*rig.camera), frames);
}

// Coming back to a camera reads its zoom and nothing else: its identity is what its
// initialisation read, and the other camera hears nothing.
void TestMainUserUi::reselectionTraffic()
{
    CameraBus bus;
    const auto first = bus.add(zoomingCamera(1, 20));
    SimCameraConfig second_config = zoomingCamera(2, 80);
    second_config.version = 0x01020304;
    const auto second = bus.add(second_config);
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    auto* slider = window.findChild<QSlider*>("slZoom");
    auto* version = findSettingsPane()->findChild<QLabel*>("lbFirmwareVersionValue");
    QVERIFY(bus.plug(first));
    QVERIFY(bus.plug(second));
    QTRY_COMPARE(list->count(), 2);
    QVERIFY(bus.settle(first));
    list->setCurrentIndex(1);
    QVERIFY(bus.settle(second));
    QCOMPARE(slider->value(), 80);
    QCOMPARE(version->text(), QString("1.2.3.4"));
    // Both cameras have been selected once by now. From here on, the records hold what the return
    // to the first one causes.
    first->clearRecords();
    second->clearRecords();

    list->setCurrentIndex(0);
    QVERIFY(bus.settle(first));
    QVERIFY(bus.settle(second));
    QCOMPARE(slider->value(), 20);
    QCOMPARE(version->text(), QString("0.1.2.3"));
    // The set repeats the value just read, so the camera's zoom stays where it was.
    QCOMPARE(controlTrail(*first), QStringList({"zoom get", "zoom set 20"}));
    QCOMPARE(frameTrail(*first), QStringList());
    QCOMPARE(controlTrail(*second), QStringList());
    QCOMPARE(frameTrail(*second), QStringList());
}

void TestMainUserUi::windowRunsWhileCommandWaits_data()
{
    QTest::addColumn<QString>("action");

    for (const char* action : {"selection", "zoom slider", "tracking", "gimbal reset",
                               "preset recall", "preset add", "gesture switch", "anti-flicker"})
        QTest::newRow(action) << QString(action);
}

// The camera holds the command's transfer until a timer on the GUI thread lets it go, which
// only happens while the GUI thread handles events as the command waits. A window that waited
// itself would see the hold run out and the command fail or finish late.
void TestMainUserUi::windowRunsWhileCommandWaits()
{
    QFETCH(QString, action);

    GlobalParams::get().preset_pos[0] = kRecalled;
    const auto hold = std::make_shared<TransferHold>(waitingCallOf(action));
    // The selection's read follows from plugging in, which happens inside Rig, so the hold must be
    // armed before that. For the other actions it is armed later, so that the start-up and the
    // selection pass freely and only the command is caught.
    if (action == "selection")
        hold->arm();
    Rig rig(zoomingCamera(1, 70), hold);
    // The timer is running before the command is given, so it needs nothing more than a turn of
    // the event loop once the call is held.
    ReleaseFromGuiThread release(*hold);
    if (action != "selection") {
        QVERIFY(rig.ready());
        standBesideRecalled(*rig.camera);
        rig.camera->clearRecords();
        hold->arm();
        perform(rig, action);
    }

    // Twice the holding time, so a command that finishes late because the hold ran out still gets
    // past this wait, and the checks below name the reason.
    QTRY_VERIFY_WITH_TIMEOUT(doneOnCamera(rig, action), 2 * TransferHold::kHoldMs);
    // The command made one call of the awaited kind, and that one was held.
    QCOMPARE(hold->held(), 1);
    QVERIFY(release.released_while_held);
    QVERIFY(!hold->ranOut());
}

void TestMainUserUi::selectionSwitchedWhileAnswerOutstanding()
{
    CameraBus bus;
    const auto first = bus.add(zoomingCamera(1, 20));
    const auto second = bus.add(zoomingCamera(2, 80));
    const auto hold = std::make_shared<TransferHold>(isZoomRead);
    hold->arm();
    // On the first camera only, so the second can answer while the first is stuck.
    bus.holdOn(first, hold);
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    auto* slider = window.findChild<QSlider*>("slZoom");
    auto* label = window.findChild<QLabel*>("lbZoomValue");
    QVERIFY(bus.plug(first));
    QVERIFY(bus.plug(second));
    QTRY_COMPARE(list->count(), 2);
    // The first camera is selected and its answer is outstanding; the switch below has to happen
    // in this state.
    QTRY_COMPARE(hold->held(), 1);
    QCOMPARE(list->currentText(), CameraBus::nameOf(first->config()));

    list->setCurrentIndex(1);
    // The second camera is read and shown while the first one's read is still held, so one
    // camera's wait must not block the other.
    QVERIFY(bus.settle(second));
    QCOMPARE(slider->value(), 80);
    QCOMPARE(label->text(), QString("1.8x"));

    // The first camera's answer arrives late and must change nothing, nor reach the second.
    hold->release();
    // Waits until the late answer has been dealt with. Looking earlier would pass without the
    // answer having had a chance to do harm.
    QVERIFY(bus.settle(first));
    QCOMPARE(slider->value(), 80);
    QCOMPARE(label->text(), QString("1.8x"));
    QVERIFY(bus.settle(second));
    QCOMPARE(int(second->state().zoom), 80);
    // The second camera's own selection and nothing more. A late 20 from the first camera would
    // show here as a further "zoom set 20".
    QCOMPARE(controlTrail(*second), QStringList({"zoom get", "zoom set 80"}));
    QVERIFY(!hold->ranOut());
}

void TestMainUserUi::unplugWhileCommandWaits()
{
    const auto hold = std::make_shared<TransferHold>(isZoomRead);
    hold->arm();
    Rig rig(zoomingCamera(1, 70), hold);
    // The selection's read is under way, and its answer would carry a zoom of 70.
    QTRY_COMPARE(hold->held(), 1);
    // The values to be kept are noted before the camera goes. An answer wrongly applied would put
    // the slider at 70 and the label at "1.7x".
    const int slider_before = rig.slider->value();
    const QString label_before = rig.zoom_label->text();

    // The camera leaves while its read is still held, and the list has to drop it without waiting
    // for that read to end.
    QVERIFY(rig.bus.unplug(rig.camera));
    QTRY_COMPARE(entries(rig.list), QStringList{kPlaceholder});
    hold->release();
    // Gone once its last job has ended; an answer of that job would have come before.
    QTRY_COMPARE(rig.bus.madeRegistry()->departuresPending(), 0);
    QCOMPARE(rig.slider->value(), slider_before);
    QCOMPARE(rig.zoom_label->text(), label_before);
    QVERIFY(!hold->ranOut());
}

QTEST_MAIN(TestMainUserUi)
#include "tst_MainUserUi.moc"
