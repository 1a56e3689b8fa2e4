// The settings pane with a simulated camera behind the real camera object, the cloud
// stand-in on loopback and the pane's own PC-side service: its rows and switches, the pages
// it opens, and the two update flows from the question to the camera's reports.
#include "ArgumentRecorder.h"
#include "CloudStandIn.h"
#include "ProgressShown.h"
#include "StandardCamera.h"
#include "WindowRig.h"
#include "comm/Util.h"
#include "factory/ModalScript.h"
#include "flows/FirmwareCheck.h"
#include "flows/SoftwareUpdateFlow.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"
#include "uvc/CameraWorker.h"
#include "uvc/SimRig.h"

#include "PackageImage.h"

#include <QCursor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::CameraWorker;
using kalo::pc::DiskImageOpener;
using kalo::pc::FirmwareCheck;
using kalo::pc::GlobalParams;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimTransfer;
using kalo::pc::SoftwareUpdateFlow;
using kalo::pc::Util;

namespace {

// The pointer's resting place between tests and the "away" position of moreOpenedByItsButton(), so
// the pane and page of that test must not cover it.
const QPoint kNowhere(2, 2);
// The "More" page opened above the pane leaves this much for the pane's title bar.
const int kTitleBarGap = 28;
const char* const kCameraVersion = "0.1.2.3";
const char* const kCameraIp = "192.168.89.10";
// The cloud's file names are built as prefix, version and suffix: "_release.dmg" after this prefix
// and "_release.bin" after the firmware one.
const QString kPcPrefix = "Pravix_kivu_2P_OA_E_Win_x64_";
const QString kFirmwarePrefix = "Pravix_kivu_2P_OA_E_Hi3516DV300_";

// "on", "off", or "?" for any other icon.
QString switchState(QPushButton* button)
{
    // Icons are compared by their pixels, all rendered at 50x20; a different size on one side
    // would make equal pictures differ.
    const QImage shown = button->icon().pixmap(50, 20).toImage();
    if (shown == QIcon(":/source/image/icon/btn_kivucam_on_n.png").pixmap(50, 20).toImage())
        return "on";
    if (shown == QIcon(":/source/image/icon/btn_kivucam_off_n.png").pixmap(50, 20).toImage())
        return "off";
    return "?";
}

quint16 freePort()
{
    // Listening on port 0 lets the system pick an unused port, and the probe releases it on
    // return. Callers use the number for the pane's service or as an address where nobody answers.
    // The result is 0 if listening fails.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The simulated camera behind a camera object left as initialisation leaves it.
struct Camera : SimRig
{
    Camera()
    {
        // A failed check inside a constructor would not end the test, so the result is kept and
        // each test verifies it before using the camera.
        opened = openInited();
        // These fields are filled in by hand because the tests rely on them: the firmware query
        // sends the version and the unique id, and the upgrade request depends on the camera's
        // address.
        device->dev_version_ = kCameraVersion;
        device->dev_uuid_ = camera->config().unique_id;
        device->dev_ip_ = kCameraIp;
        device->dev_name_ = CameraBus::nameOf(camera->config());
    }
    // Upper-case hex is the form in which the cloud query carries the id and in which
    // postProgress() names the camera.
    QString uuidHex() const { return QString::fromLatin1(device->dev_uuid_.toHex().toUpper()); }

    bool opened = false;
};

// Selects the camera and waits for the pane's firmware check of it, unless none was started.
bool selectAndCheck(SystemSettingUi& pane, kalo::pc::UvcDevice* dev, CameraWorker* worker)
{
    auto* check = pane.findChild<FirmwareCheck*>("selectionCheck");
    // The spy is connected before the selection, so an answer cannot slip past it.
    QSignalSpy answered(check, &FirmwareCheck::checked);
    pane.setCurrentUvcDev(dev, worker);
    // With no check running there is nothing to wait for and the result is true at once, as with
    // maintenance off. False means that a running check gave no answer within 20 seconds.
    return !check->isRunning() || answered.wait(20000);
}

// Runs the pane's software check and waits for its answer and what the pane made of it.
bool softwareChecked(SystemSettingUi& pane)
{
    // The spy has to exist before the check starts. A false result means no answer came within 20
    // seconds, not that no update was found.
    QSignalSpy answered(pane.findChild<SoftwareUpdateFlow*>(), &SoftwareUpdateFlow::checked);
    pane.onSoftwareNeedUpgrade();
    return answered.wait(20000);
}

QRect globalRect(const QWidget* widget)
{
    // A child's own position is relative to its parent, so its origin is mapped to the screen to
    // make it comparable with the frames of windows.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Where the "More" button's page goes for the pane where it is now: "below" or "above" the
// pane when the screen holds both that way, else "beside" its row.
QString moreRoomOf(const SystemSettingUi& pane, const QSize& page)
{
    const QRect area = pane.screen()->availableGeometry();
    const QRect frame = pane.frameGeometry();
    // QRect::bottom() is the last line inside the rectangle, hence the 1: a frame of height 487 at
    // y 0 ends at 486 and the page starts at 487. Below is tried first, so it wins when both
    // places have room.
    if (area.contains(QRect(frame.bottomLeft() + QPoint(0, 1), page)))
        return "below";
    // The gap lies between the page's last line and the pane's frame: with the frame at y 500 and
    // a page 100 high, the page starts at 372, ends at 471 and leaves 28 lines free.
    if (area.contains(
            QRect(QPoint(frame.left(), frame.top() - kTitleBarGap - page.height()), page)))
        return "above";
    return "beside";
}

QList<int> gestureWrites(kalo::pc::SimCamera& camera)
{
    // Keeps only writes to selector 4, so reads and other controls do not disturb the result. The
    // first data byte is the state, and the order is that of the commands: off and then on gives
    // {0, 1}.
    QList<int> writes;
    for (const SimTransfer& transfer : camera.transfers()) {
        if (transfer.request == kalo::pc::CameraLink::SET_CUR && transfer.selector == 4)
            writes << int(transfer.data.at(0));
    }
    return writes;
}

void postProgress(QNetworkAccessManager& network, quint16 port, int type, const QString& uuid,
                  const QString& msg)
{
    // The reply is not looked at; a caller waits for the change in the upgrade dialog instead. The
    // network manager has to live until the report has gone out.
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QJsonObject report{
        {"cmd", "UpgradeProgress"}, {"type", type}, {"uuid", uuid}, {"msg", msg}};
    network.post(request, QJsonDocument(report).toJson(QJsonDocument::Compact));
}

// Counts the hover-leave events a row receives.
class LeaveCounter : public QObject
{
public:
    int leaves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::HoverLeave)
            ++leaves;
        // The event is passed on, so the row or page still reacts to the leave that was counted.
        return false;
    }
};

} // namespace

// Each test builds its own pane, but GlobalParams, the firmware directory and the pointer are
// shared, so init() resets them. The anti-flicker, language and "More" pages are windows of their
// own, looked up with topLevel() while the pane lives. Many tests never show the pane and
// therefore ask isHidden(), because isVisible() is false for every child of a window that is not
// shown.
class TestSystemSettingUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rows_data();
    void rows();
    void gestureSwitch();
    void presetSwitch();
    void antiFlicker();
    void withoutCamera_data();
    void withoutCamera();
    void firmwareCheckOnSelection_data();
    void firmwareCheckOnSelection();
    void pagesFollowThePointer_data();
    void pagesFollowThePointer();
    void moreButtonPlacesThePage();
    void pagesStayOnTheScreen_data();
    void pagesStayOnTheScreen();
    void pagesOnTheLeftFollowThePointer_data();
    void pagesOnTheLeftFollowThePointer();
    void moreOpenedByItsButton_data();
    void moreOpenedByItsButton();
    void softwareCheck_data();
    void softwareCheck();
    void softwareUpdateHandsTheImageOver();
    void softwareHandOverOutcome_data();
    void softwareHandOverOutcome();
    void firmwareUpdateAnswers_data();
    void firmwareUpdateAnswers();
    void firmwareUpdateFlow();
    void firmwareRowWhenTheCameraIsBack_data();
    void firmwareRowWhenTheCameraIsBack();

private:
    // Holds the application's data directory for the whole run; its destructor deletes the
    // directory with the images downloaded into it.
    std::unique_ptr<QTemporaryDir> tmp_;
    // Where downloaded firmware packages are expected; init() empties it before each test.
    QString firmware_dir_;
};

void TestSystemSettingUi::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
    // Lets QSignalSpy keep the signal's enum argument as a QVariant, from which the tests read it
    // with toInt().
    qRegisterMetaType<SystemSettingUi::SystemSettingEvent>();
    // Downloaded application images go to the application's own data directory.
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_->path()));
    // Ends the run if the redirection did not take effect, before a test can write an image into
    // the user's own data directory. A failure in initTestCase() skips all tests.
    QVERIFY(SoftwareUpdateFlow::imageDir().startsWith(tmp_->path() + "/"));
    firmware_dir_ = treeDir("firmware");
}

void TestSystemSettingUi::init()
{
    // Tests overwrite these settings and do not restore them, so each test starts from maintenance
    // off, anti-flicker off and no cloud address. A test that needs other values sets them before
    // it builds its pane.
    GlobalParams& params = GlobalParams::get();
    params.ug_enable = false;
    params.anti_flicker_type = 0;
    params.ug_info_type = 0;
    params.fw_query_url.clear();
    params.host_port = 0;
    params.setProductInfo(cameraProductInfo());
    // Without this a package left by an earlier test could satisfy the checks for downloaded files
    // in firmwareUpdateFlow().
    QDir(firmware_dir_).removeRecursively();
    QVERIFY(QDir().mkpath(firmware_dir_));
    QCursor::setPos(kNowhere);
    QCoreApplication::processEvents();
}

void TestSystemSettingUi::rows_data()
{
    QTest::addColumn<bool>("ug_enable");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("height");

    // The video configuration row is left out because it stays hidden with maintenance on or off;
    // "More" is the only row that maintenance adds.
    const QStringList always{"wSoftwareVersion", "wFirmwareVersion", "wGestureCtrl", "wAntiFlicker",
                             "wPresetPosition",  "wLanguage",        "wControl"};
    // Rows are 60 high with one line between them: seven give 7 * 60 + 6 = 426, and the eighth
    // adds 61 to make 487.
    QTest::newRow("maintenance off") << false << always << 426;
    QTest::newRow("maintenance on") << true << (QStringList(always) << "wMore") << 487;
}

void TestSystemSettingUi::rows()
{
    QFETCH(bool, ug_enable);
    QFETCH(QStringList, rows);
    QFETCH(int, height);

    GlobalParams::get().ug_enable = ug_enable;
    GlobalParams::get().anti_flicker_type = 2;
    SystemSettingUi pane;
    QStringList shown;
    QList<int> ys;
    for (const char* name :
         {"wSoftwareVersion", "wFirmwareVersion", "wGestureCtrl", "wVideoConfigure", "wAntiFlicker",
          "wPresetPosition", "wLanguage", "wControl", "wMore"}) {
        auto* row = pane.findChild<QWidget*>(name);
        QCOMPARE(row->size(), QSize(400, 60));
        // A row's own hidden flag is asked, since the pane itself is never shown here.
        if (!row->isHidden()) {
            shown << name;
            ys << row->y();
        }
    }
    QCOMPARE(shown, rows);
    // Visible rows follow each other in steps of 61, and the hidden video row leaves no hole. With
    // seven rows the list is cut after 366; the eighth row sits at 427.
    QCOMPARE(ys, QList<int>({0, 61, 122, 183, 244, 305, 366, 427}).mid(0, rows.size()));
    QCOMPARE(pane.height(), height);
    QCOMPARE(pane.windowTitle(), QString("System Setting"));
    QCOMPARE(pane.findChild<QLabel*>("lbSoftwareVersionVaule")->text(),
             GlobalParams::get().getPcSoftwareVer());
    QCOMPARE(pane.findChild<QLabel*>("lbCurrAntiFlicker")->text(), QString("60Hz"));
    QCOMPARE(pane.findChild<QLabel*>("lbCurrLanguage")->text(), QString("English"));
    QVERIFY(pane.findChild<QPushButton*>("pbSoftwareUpdate")->isHidden());
    QVERIFY(pane.findChild<QPushButton*>("pbFirmwareUpdate")->isHidden());

    pane.setDevVersion("1.2.3.4");
    QCOMPARE(pane.findChild<QLabel*>("lbFirmwareVersionValue")->text(), QString("1.2.3.4"));
}

void TestSystemSettingUi::gestureSwitch()
{
    Camera camera;
    QVERIFY(camera.opened);
    SystemSettingUi pane;
    auto* button = pane.findChild<QPushButton*>("pbGestureCtrl");
    // On from the start, though no camera has been told anything yet.
    QCOMPARE(switchState(button), QString("on"));
    // Declared after the camera, so it is destroyed first and never outlives the device it works
    // for.
    kalo::pc::CameraWorker worker(camera.device.get());
    pane.setCurrentUvcDev(camera.device.get(), &worker);
    QSignalSpy events(&pane, &SystemSettingUi::sendSettingEvent);

    button->click();
    QCOMPARE(switchState(button), QString("off"));
    button->click();
    QCOMPARE(switchState(button), QString("on"));
    // Commands can reach the camera after click() has returned, so the writes are waited for. Both
    // must arrive, in the order of the clicks.
    QTRY_COMPARE(gestureWrites(*camera.camera), QList<int>({0, 1}));
    QVERIFY(camera.camera->state().gesture);

    // A camera's report sets the switch without commanding the camera.
    pane.setGestureCtrlState(0);
    QCOMPARE(switchState(button), QString("off"));
    pane.setGestureCtrlState(3);
    // Any state used here other than 0 counts as on: the report of 3 switches on just as a click
    // does.
    QCOMPARE(switchState(button), QString("on"));
    QCOMPARE(gestureWrites(*camera.camera), QList<int>({0, 1}));

    QList<int> sent;
    for (const QList<QVariant>& event : events)
        sent << event.at(0).toInt();
    // Reports raise the same events as clicks: the first pair comes from the two clicks, the
    // second from the two reports.
    QCOMPARE(sent, QList<int>({SystemSettingUi::GESTURE_OFF, SystemSettingUi::GESTURE_ON,
                               SystemSettingUi::GESTURE_OFF, SystemSettingUi::GESTURE_ON}));
}

void TestSystemSettingUi::presetSwitch()
{
    // No camera is selected, yet the switch still flips and announces each change.
    SystemSettingUi pane;
    auto* button = pane.findChild<QPushButton*>("pbPresetPositionEnable");
    QCOMPARE(switchState(button), QString("off"));
    QSignalSpy events(&pane, &SystemSettingUi::sendSettingEvent);
    button->click();
    QCOMPARE(switchState(button), QString("on"));
    button->click();
    QCOMPARE(switchState(button), QString("off"));
    QCOMPARE(events.count(), 2);
    QCOMPARE(events.at(0).at(0).toInt(), int(SystemSettingUi::PRESET_ON));
    QCOMPARE(events.at(1).at(0).toInt(), int(SystemSettingUi::PRESET_OFF));
}

void TestSystemSettingUi::antiFlicker()
{
    Camera camera;
    QVERIFY(camera.opened);
    SystemSettingUi pane;
    kalo::pc::CameraWorker worker(camera.device.get());
    pane.setCurrentUvcDev(camera.device.get(), &worker);
    auto* label = pane.findChild<QLabel*>("lbCurrAntiFlicker");
    QCOMPARE(label->text(), QString("Off"));

    // The page's choice goes to the camera.
    emit topLevel<AntiFlicker>()->modeChosen(2);
    // The choice travels through the worker, so the camera's own state is waited for rather than
    // read at once.
    QTRY_COMPARE(int(camera.camera->state().anti_flicker), 2);
    QCOMPARE(label->text(), QString("60Hz"));

    // A camera report is shown and stored, and marks the page; an unknown one changes nothing.
    pane.setAntiFlickerState(1);
    QCOMPARE(label->text(), QString("50Hz"));
    QCOMPARE(GlobalParams::get().anti_flicker_type, 1);
    auto* page = topLevel<AntiFlicker>();
    QVERIFY(page);
    QVERIFY(!page->findChild<QPushButton*>("pbFiftyHz")->icon().isNull());
    QVERIFY(page->findChild<QPushButton*>("pbSixtyHz")->icon().isNull());
    // The earlier report of mode 1 has to survive an unknown mode in both the label and the stored
    // setting.
    pane.setAntiFlickerState(7);
    QCOMPARE(label->text(), QString("50Hz"));
    QCOMPARE(GlobalParams::get().anti_flicker_type, 1);
    // The camera still has the mode chosen on the page although the pane now shows 50Hz, so a
    // report is not sent back as a command.
    QCOMPARE(int(camera.camera->state().anti_flicker), 2);
}

void TestSystemSettingUi::withoutCamera_data()
{
    QTest::addColumn<QString>("button");

    QTest::newRow("firmware update") << "pbFirmwareUpdate";
    QTest::newRow("video configuration") << "pbVideoCfg";
}

void TestSystemSettingUi::withoutCamera()
{
    QFETCH(QString, button);

    SystemSettingUi pane;
    // Has to exist before the click: the dialog is modal, and click() returns only once the
    // watcher has answered it.
    DialogWatcher watcher("pbYes");
    pane.findChild<QPushButton*>(button)->click();
    QCOMPARE(watcher.shown.size(), 1);
    QCOMPARE(watcher.shown.first().title, QString("No Device Connected"));
    QCOMPARE(watcher.shown.first().text, QString("Please insert device first and try again!"));
    // The message only informs, so it offers no second button.
    QVERIFY(!watcher.shown.first().no_shown);
}

void TestSystemSettingUi::firmwareCheckOnSelection_data()
{
    QTest::addColumn<bool>("ug_enable");
    QTest::addColumn<QString>("cloud_version");
    QTest::addColumn<bool>("shown");

    QTest::newRow("newer") << true << "1.0.2.3" << true;
    QTest::newRow("newer in its last part") << true << "0.1.2.10" << true;
    QTest::newRow("same") << true << "0.1.2.3" << false;
    QTest::newRow("older") << true << "0.1.2.2" << false;
    QTest::newRow("maintenance off") << false << "1.0.2.3" << false;
    QTest::newRow("cloud unreachable") << true << "" << false;
}

void TestSystemSettingUi::firmwareCheckOnSelection()
{
    QFETCH(bool, ug_enable);
    QFETCH(QString, cloud_version);
    QFETCH(bool, shown);

    GlobalParams::get().ug_enable = ug_enable;
    // Built even for the unreachable row, so that its query count can be checked to stay at 0.
    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    if (cloud_version.isEmpty())
        GlobalParams::get().fw_query_url
            = QString("http://127.0.0.1:%1/firmware/dev_query/").arg(freePort());
    else
        QVERIFY(cloud.add(kFirmwarePrefix + cloud_version + "_release.bin", "package"));
    Camera camera;
    QVERIFY(camera.opened);
    SystemSettingUi pane;
    auto* update = pane.findChild<QPushButton*>("pbFirmwareUpdate");
    CameraWorker worker(camera.device.get());

    QVERIFY(selectAndCheck(pane, camera.device.get(), &worker));
    QCOMPARE(!update->isHidden(), shown);
    // With maintenance off no query may go out at all, even though the cloud has a newer package.
    const bool asked = ug_enable && !cloud_version.isEmpty();
    QCOMPARE(cloud.server.queries().size(), asked ? 1 : 0);
    if (asked) {
        const QJsonObject query = cloud.server.queries().first();
        QCOMPARE(query.value("version").toString(), QString(kCameraVersion));
        QCOMPARE(query.value("seqid").toString(), camera.uuidHex());
        QCOMPARE(query.value("product").toString(), QString("Pravix_kivu_2P"));
    }

    // Leaving the camera does not take the button away again.
    pane.setCurrentUvcDev(nullptr, nullptr);
    QCOMPARE(!update->isHidden(), shown);
}

void TestSystemSettingUi::pagesFollowThePointer_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QPoint>("exit");
    QTest::addColumn<bool>("staysOpen");

    for (const char* row : {"wAntiFlicker", "wLanguage", "wMore"}) {
        // Names the row and fills its first column; the caller streams the exit point and the
        // expected outcome.
        auto add = [row](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString("%1: %2").arg(row, name))) << QString(row);
        };
        add("right edge, onto the page") << QPoint(402, 30) << true;
        // Rows are 400 wide, so x 402 is just past the edge on the page's side. Leaving at y 11
        // keeps the page, while 9 and 51 lie outside the band and close it.
        add("right edge, just inside the band") << QPoint(402, 11) << true;
        add("right edge, above the band") << QPoint(402, 9) << false;
        add("right edge, below the band") << QPoint(402, 51) << false;
        // Being close to the page is not enough: a pointer that leaves through the top or bottom
        // edge closes it even at x 395.
        add("top edge near the right") << QPoint(395, -2) << false;
        add("bottom edge near the right") << QPoint(395, 62) << false;
        add("left edge") << QPoint(-2, 30) << false;
    }
}

// The pointer really moves, so the rows see what they see in use: enter, then a leave
// without a position.
void TestSystemSettingUi::pagesFollowThePointer()
{
    QFETCH(QString, row);
    QFETCH(QPoint, exit);
    QFETCH(bool, staysOpen);

    // The "More" row exists only with maintenance on.
    GlobalParams::get().ug_enable = true;
    SystemSettingUi pane;
    // Leaves room for the page on the right of an 800 wide screen: 100 for the pane's position,
    // 400 for the row, the gap and a page 250 wide stay below 800.
    pane.move(100, 40);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    auto* row_widget = pane.findChild<QWidget*>(row);
    // The casts give the branches one common type, which the conditional operator needs.
    QWidget* page = row == "wAntiFlicker" ? static_cast<QWidget*>(topLevel<AntiFlicker>())
                    : row == "wLanguage"  ? static_cast<QWidget*>(topLevel<Language>())
                                          : static_cast<QWidget*>(topLevel<ForMoreUi>());
    QVERIFY(page);
    LeaveCounter counter;
    row_widget->installEventFilter(&counter);

    QCursor::setPos(row_widget->mapToGlobal(QPoint(200, 30)));
    QTRY_VERIFY(page->isVisible());
    // 399 is the row's last column, so adding 2 leaves one free column between row and page: a row
    // at x 100 ends at 499 and its page starts at 501.
    QCOMPARE(page->pos(), row_widget->mapToGlobal(QPoint(399, 0)) + QPoint(2, 0));

    QCursor::setPos(row_widget->mapToGlobal(exit));
    // A page that stays open proves something only after the row has seen the leave, so the count
    // is waited for before visibility is read.
    QTRY_COMPARE_WITH_TIMEOUT(counter.leaves, 1, 2000);
    QCOMPARE(page->isVisible(), staysOpen);
    page->hide();
}

void TestSystemSettingUi::moreButtonPlacesThePage()
{
    GlobalParams::get().ug_enable = true;
    SystemSettingUi pane;
    pane.move(0, 0);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    auto* page = topLevel<ForMoreUi>();
    auto* more = pane.findChild<QPushButton*>("pbForMore");

    // Nothing goes above a pane at the top of the screen.
    const QString room = moreRoomOf(pane, page->frameGeometry().size());
    QVERIFY(room != "above");
    more->click();
    QVERIFY(page->isVisible());
    const QRect frame = pane.frameGeometry();
    // Since "above" is ruled out, two places remain: flush under the pane's frame and aligned with
    // its left edge, or beside the row with one free column between them.
    const QPoint expected
        = room == "below" ? QPoint(frame.left(), frame.bottom() + 1)
                          : globalRect(pane.findChild<QWidget*>("wMore")).topRight() + QPoint(2, 0);
    QCOMPARE(page->pos(), expected);
    // The button toggles: a second click closes the page that the first one opened.
    more->click();
    QVERIFY(!page->isVisible());

    more->click();
    QVERIFY(page->isVisible());
    // Hiding the pane takes the page along.
    pane.hide();
    QVERIFY(!page->isVisible());
}

void TestSystemSettingUi::pagesStayOnTheScreen_data()
{
    QTest::addColumn<QString>("corner");
    QTest::addColumn<QString>("besideRows");
    QTest::addColumn<QString>("more");

    // The offscreen screen is 800x600; the pane 400x487 inside its frame, its pages 250 wide.
    // The "More" page goes under or over the pane where the screen holds both that way, else
    // beside its row like the others.
    for (const char* corner : {"top left", "top right", "bottom right", "bottom left"}) {
        const QString name(corner);
        // The expectation follows from the corner's name: in a left corner the pages open on the
        // right and the other way round, and "More" goes below in a top corner and above in a
        // bottom one.
        QTest::newRow(corner) << name << QString(name.endsWith("left") ? "right" : "left")
                              << QString(name.startsWith("top") ? "below" : "above");
    }
}

// The pages open where their buttons put them, wholly on the screen, beside their row
// without covering it.
void TestSystemSettingUi::pagesStayOnTheScreen()
{
    QFETCH(QString, corner);
    QFETCH(QString, besideRows);
    QFETCH(QString, more);

    GlobalParams::get().ug_enable = true;
    SystemSettingUi pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const QRect area = pane.screen()->availableGeometry();
    const QSize frame = pane.frameGeometry().size();
    // QRect::right() is the last column inside the area, so 1 is added before the width is taken
    // off: on an 800 wide screen a frame of 400 lands at 799 + 1 - 400 = 400. The frame's size is
    // used so that its borders stay on the screen too.
    pane.move(corner.endsWith("left") ? area.left() : area.right() + 1 - frame.width(),
              corner.startsWith("top") ? area.top() : area.bottom() + 1 - frame.height());
    // The move may take effect later, and the places computed below are read from the pane where
    // it really is.
    QTRY_VERIFY(area.contains(pane.frameGeometry()));
    auto rowRect = [&pane](const char* name) {
        auto* row = pane.findChild<QWidget*>(name);
        return QRect(row->mapToGlobal(QPoint(0, 0)), row->size());
    };

    const QList<std::pair<QWidget*, const char*>> beside{{topLevel<AntiFlicker>(), "AntiFlicker"},
                                                         {topLevel<Language>(), "Language"}};
    for (const auto& [page, name] : beside) {
        pane.findChild<QPushButton*>(QString("pb%1").arg(name))->click();
        QVERIFY2(page->isVisible(), name);
        const QRect shown = page->frameGeometry();
        const QRect row = rowRect(qPrintable(QString("w%1").arg(name)));
        QVERIFY2(area.contains(shown), name);
        QVERIFY2(!shown.intersects(row), name);
        // One free column separates page and row on either side. Both edges are inclusive, which
        // is why the difference is 2 and not 1.
        QVERIFY2(besideRows == "right" ? shown.left() == row.right() + 2
                                       : shown.right() == row.left() - 2,
                 name);
        // Each page is put away before the next one is opened, so they are checked one at a time.
        page->hide();
    }

    auto* page = topLevel<ForMoreUi>();
    const QString room = moreRoomOf(pane, page->frameGeometry().size());
    // A screen too small for pane and page one above the other puts the page beside its row, which
    // is accepted in each corner; the opposite vertical side is not.
    QVERIFY2(room == more || room == "beside", qPrintable(room));
    pane.findChild<QPushButton*>("pbForMore")->click();
    QVERIFY(page->isVisible());
    const QRect shown = page->frameGeometry();
    const QRect pane_rect = pane.frameGeometry();
    const QRect row = rowRect("wMore");
    QVERIFY(area.contains(shown));
    QVERIFY(!shown.intersects(row));
    if (room == "beside") {
        // Over none of the pane's rows.
        QVERIFY(!shown.intersects(rowRect("wSoftwareVersion").united(row)));
        // Near the bottom of the screen a page aligned with the row's top could run off the
        // screen, so alignment with the row's bottom is accepted as well.
        QVERIFY(shown.top() == row.top() || shown.bottom() == row.bottom());
        QVERIFY(besideRows == "right" ? shown.left() == row.right() + 2
                                      : shown.right() == row.left() - 2);
    } else {
        // Under or over the pane, the page lines up with the pane's left edge instead of with a
        // side of the row.
        QCOMPARE(shown.left(), pane_rect.left());
        QVERIFY(more == "below" ? shown.top() > pane_rect.bottom()
                                : shown.bottom() < pane_rect.top());
    }
    page->hide();
}

void TestSystemSettingUi::pagesOnTheLeftFollowThePointer_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QPoint>("rowExit");
    QTest::addColumn<QPoint>("pageExit");
    QTest::addColumn<bool>("staysOpen");

    // Exits in row coordinates, then in page coordinates; the page is 250 wide.
    for (const char* row : {"wAntiFlicker", "wLanguage"}) {
        auto add = [row](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString("%1: %2").arg(row, name))) << QString(row);
        };
        // A page exit of (-1, -1) means that the pointer does not go on to the page and leave it;
        // the test then judges the page after the row's leave alone.
        add("left edge, onto the page") << QPoint(-2, 30) << QPoint(-1, -1) << true;
        add("left edge, above the band") << QPoint(-2, 9) << QPoint(-1, -1) << false;
        add("right edge, away from the page") << QPoint(402, 30) << QPoint(-1, -1) << false;
        // The page's last column is 249 and one free column follows, so x 251 in page coordinates
        // is the first column of the row. Going back there must keep the page open.
        add("page left through its right edge, back to the row")
            << QPoint(-2, 30) << QPoint(251, 30) << true;
        add("page left through its left edge") << QPoint(-2, 30) << QPoint(-2, 30) << false;
    }
}

// A pane at the screen's right edge opens its pages on the left of the rows; the way from
// the row to the page and back is then through the other edges.
void TestSystemSettingUi::pagesOnTheLeftFollowThePointer()
{
    QFETCH(QString, row);
    QFETCH(QPoint, rowExit);
    QFETCH(QPoint, pageExit);
    QFETCH(bool, staysOpen);

    SystemSettingUi pane;
    // On an 800 wide screen this leaves about 50 columns to the right of the pane, too few for a
    // page 250 wide, while the 350 on the left hold it.
    pane.move(350, 40);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    auto* row_widget = pane.findChild<QWidget*>(row);
    QWidget* page = row == "wAntiFlicker" ? static_cast<QWidget*>(topLevel<AntiFlicker>())
                                          : static_cast<QWidget*>(topLevel<Language>());
    // Row and page are counted apart, because a pointer that crosses from one to the other causes
    // a leave in each at a different moment.
    LeaveCounter row_leaves;
    row_widget->installEventFilter(&row_leaves);
    LeaveCounter page_leaves;
    page->installEventFilter(&page_leaves);

    QCursor::setPos(row_widget->mapToGlobal(QPoint(200, 30)));
    QTRY_VERIFY(page->isVisible());
    // The page's right edge stops one free column short of the row, the mirror image of a page on
    // the right.
    QCOMPARE(page->frameGeometry().right(), row_widget->mapToGlobal(QPoint(0, 0)).x() - 2);

    QCursor::setPos(row_widget->mapToGlobal(rowExit));
    QTRY_COMPARE_WITH_TIMEOUT(row_leaves.leaves, 1, 2000);
    if (pageExit != QPoint(-1, -1)) {
        QVERIFY(page->isVisible());
        QCursor::setPos(page->mapToGlobal(QPoint(120, 30)));
        // The page must have noticed the pointer before it is moved out again, otherwise there
        // would be no leave to wait for.
        QTRY_VERIFY(page->underMouse());
        QCursor::setPos(page->mapToGlobal(pageExit));
        QTRY_COMPARE_WITH_TIMEOUT(page_leaves.leaves, 1, 2000);
    }
    QCOMPARE(page->isVisible(), staysOpen);
    page->hide();
}

void TestSystemSettingUi::moreOpenedByItsButton_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("steps");

    // Each step is an action and whether the page is shown after it. The page goes under a
    // pane near the top of the screen or above one near the bottom, across the other rows,
    // when the screen holds both; beside the row of a pane near the top of a screen that does
    // not (the offscreen one). A row whose place this screen does not give is skipped.
    for (const char* where : {"below", "above", "beside"}) {
        auto add = [&](const char* name, const QStringList& steps) {
            QTest::newRow(qPrintable(QString("page %1: %2").arg(where, name)))
                << QString(where) << steps;
        };
        add("row, gap, page, away", {"button 1", "row 1", "gap 1", "page 1", "away 0"});
        // Here the page is already open from hovering, and the click must not close it. In "the
        // button again" the page was opened by the button, so the second click does close it.
        add("hovered row, then the button", {"row 1", "button 1", "gap 1", "page 1", "away 0"});
        add("row, gap, away", {"button 1", "row 1", "gap 1", "away 0"});
        add("page, back to the row, away", {"button 1", "page 1", "row 1", "away 0"});
        // Having been opened by the button does not hold the page: leaving the row on the side
        // where no page lies closes it.
        add("row, out through its side", {"button 1", "row 1", "side 0"});
        add("hover, then a click on the page", {"button 1", "row 1", "page 1", "click page 1"});
        // A click on another row of the pane leaves the page open, and the pointer can still
        // return to it; only a click in a foreign window closes it.
        add("hover, then a click on the pane",
            {"button 1", "row 1", "page 1", "click pane 1", "page 1"});
        add("hover, then a click elsewhere", {"button 1", "row 1", "click elsewhere 0"});
        add("the button again", {"button 1", "row 1", "button 0"});
    }
}

// The pointer really moves; the page may only hide after its row or the page saw the pointer
// leave, or after it looked at the pointer between them, so each move waits for that.
void TestSystemSettingUi::moreOpenedByItsButton()
{
    QFETCH(QString, where);
    QFETCH(QStringList, steps);

    GlobalParams::get().ug_enable = true;
    SystemSettingUi pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const QRect area = pane.screen()->availableGeometry();
    // Puts the pane 40 lines from the screen's bottom for "above" and 40 from its top otherwise.
    // The exact place decides what moreRoomOf() answers below.
    pane.move(area.left() + 100, where == "above"
                                     ? area.bottom() + 1 - 40 - pane.frameGeometry().height()
                                     : area.top() + 40);
    QTRY_VERIFY(area.contains(pane.frameGeometry()));
    auto* page = topLevel<ForMoreUi>();
    const QString room = moreRoomOf(pane, page->frameGeometry().size());
    if (room != where)
        QSKIP(qPrintable(QString("a %1x%2 screen puts the page %3 here")
                             .arg(area.width())
                             .arg(area.height())
                             .arg(room)));
    // A window that belongs to neither the pane nor the page, so that a click on it counts as a
    // click elsewhere.
    QWidget elsewhere;
    elsewhere.setGeometry(600, 10, 100, 100);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    auto* row = pane.findChild<QWidget*>("wMore");
    auto* button = pane.findChild<QPushButton*>("pbForMore");
    // The pane stays put from here on, so the row is measured once; the page's rectangle is read
    // anew in each step because a click may have placed it.
    const QRect row_rect(row->mapToGlobal(QPoint(0, 0)), row->size());

    for (const QString& step : qAsConst(steps)) {
        // The last word is the expectation and the words before it are the action: "click page 1"
        // splits into "click page" and "1".
        const QString action = step.section(' ', 0, -2);
        const bool shown = step.section(' ', -1) == "1";
        const QRect page_rect = page->frameGeometry();
        if (action == "row") {
            QCursor::setPos(row_rect.center());
        } else if (action == "button") {
            QCursor::setPos(button->mapToGlobal(button->rect().center()));
            // The pointer rests on the button for two look intervals first, so that hovering has
            // had its effect before the click arrives.
            QTest::qWait(SettingsPage::kGapLookMs * 2);
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (action == "gap") {
            // On the way between the row and the page, on neither.
            QCursor::setPos(where == "below" ? QPoint(row_rect.left() + 325, page_rect.center().y())
                            : where == "above"
                                ? QPoint(page_rect.center().x(), page_rect.bottom() + 14)
                                : QPoint(row_rect.right() + 1, row_rect.center().y()));
        } else if (action == "page") {
            QCursor::setPos(page_rect.center());
        } else if (action == "away") {
            QCursor::setPos(kNowhere);
        } else if (action == "side") {
            // The side away from a page beside the row.
            QCursor::setPos(row_rect.topLeft() + QPoint(-20, 30));
        } else if (action == "click page") {
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (action == "click pane") {
            QTest::mouseClick(pane.findChild<QWidget*>("wSoftwareVersion"), Qt::LeftButton);
        } else if (action == "click elsewhere") {
            QTest::mouseClick(&elsewhere, Qt::LeftButton);
        } else {
            // Catches a misspelt step, which would otherwise do nothing and could pass.
            QFAIL(qPrintable("no such step: " + step));
        }
        // When the page should stay, the visibility check would succeed at once, before a delayed
        // hide could happen. Two look intervals give such a hide time to show. When it should go,
        // the check below waits up to two seconds.
        if (shown)
            QTest::qWait(SettingsPage::kGapLookMs * 2);
        QTRY_COMPARE_WITH_TIMEOUT(page->isVisible(), shown, 2000);
        // The page's place is checked only when the button has just been used and the page is
        // shown; the other steps are not about placing it.
        if (action == "button" && shown) {
            const QRect opened = page->frameGeometry();
            QVERIFY2(!opened.intersects(row_rect), qPrintable(step));
            QVERIFY2(where == "below"   ? opened.top() > pane.frameGeometry().bottom()
                     : where == "above" ? opened.bottom() < pane.frameGeometry().top()
                                        : opened.left() > row_rect.right(),
                     qPrintable(step));
        }
    }
    page->hide();
}

void TestSystemSettingUi::softwareCheck_data()
{
    QTest::addColumn<QString>("cloud_version");
    QTest::addColumn<QString>("dialog_text");

    const QString own = GlobalParams::get().getPcSoftwareVer();
    // The rows below make sense only against this version. If it changes, this check fails first
    // and shows that the offered versions have to be chosen anew.
    QCOMPARE(own, QString("0.1.20.1"));
    QTest::newRow("newer") << "0.1.21.0"
                           << "New software is available: 0.1.21.0!";
    // Parts compare as numbers, not as text.
    QTest::newRow("newer by number, older by text") << "0.1.100.0"
                                                    << "New software is available: 0.1.100.0!";
    // The third part decides: 3 is less than 20, although as text "3" sorts after "20". In the row
    // above, 100 is greater than 20, although as text it sorts before it.
    QTest::newRow("older by number, newer by text") << "0.1.3.0"
                                                    << "";
    QTest::newRow("same") << own << "";
    QTest::newRow("no cloud") << ""
                              << "";
}

void TestSystemSettingUi::softwareCheck()
{
    QFETCH(QString, cloud_version);
    QFETCH(QString, dialog_text);

    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    if (cloud_version.isEmpty())
        GlobalParams::get().fw_query_url.clear();
    else
        QVERIFY(cloud.add(kPcPrefix + cloud_version + "_release.dmg", "image"));
    SystemSettingUi pane;
    QSignalSpy quit(&pane, &SystemSettingUi::quitRequested);

    // Installed before the check runs, because an offer opens a modal dialog that has to be
    // answered for the check to go on.
    DialogWatcher watcher("pbNo");
    // Expected only when a dialog is due: an expected message that never arrives fails the test.
    if (!dialog_text.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, "Upgrade canceled");
    QVERIFY(softwareChecked(pane));

    // Declining the offer does not take the button away; it depends only on whether a newer
    // version was found.
    QCOMPARE(!pane.findChild<QPushButton*>("pbSoftwareUpdate")->isHidden(), !dialog_text.isEmpty());
    if (dialog_text.isEmpty()) {
        QVERIFY(watcher.shown.isEmpty());
    } else {
        QCOMPARE(watcher.shown.size(), 1);
        QCOMPARE(watcher.shown.first().title, QString("Software upgrade info"));
        QCOMPARE(watcher.shown.first().text, dialog_text);
        QVERIFY(watcher.shown.first().no_shown);
    }
    QVERIFY(cloud.server.downloads().isEmpty());
    QCOMPARE(quit.count(), 0);
}

void TestSystemSettingUi::softwareUpdateHandsTheImageOver()
{
    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    const QString name = kPcPrefix + "0.1.21.0_release.dmg";
    const QByteArray image = QByteArray("disk image ") + QByteArray(200000, 'i');
    QVERIFY(cloud.add(name, image));
    QTemporaryDir tools;
    const QString recorder = ArgumentRecorder::write(tools.path());
    QVERIFY(!recorder.isEmpty());
    SystemSettingUi pane;
    // Replaces the system's tool before the update starts. The path of the image is appended to
    // the given arguments, so the recorder must see "attach" and then the path.
    pane.setDiskImageOpener(DiskImageOpener(recorder, {"attach"}));
    QSignalSpy quit(&pane, &SystemSettingUi::quitRequested);

    // The dialogs may be gone by the time the script is done, so what they showed is copied while
    // they are up and compared afterwards.
    InfoShown question;
    QString download_title;
    // The click below opens modal dialogs, so they have to be operated from here. Each step waits
    // for its condition and then acts, in the order given; the names tell through stuckAt() where
    // a run got stuck.
    ModalScript script(
        {{"question", [] { return shownInfoDialog() != nullptr; },
          [&question] {
              question = InfoShown::of(shownInfoDialog());
              press(shownInfoDialog(), "pbYes");
          }},
         {"download complete",
          [] {
              auto* dialog = shownWindow<DownloadProgress>();
              return dialog && ProgressShown::of(*dialog).bar == 100;
          },
          [&download_title] {
              download_title
                  = shownWindow<DownloadProgress>()->findChild<QLabel*>("lbTitle")->text();
          }}},
        60000);
    pane.findChild<QPushButton*>("pbSoftwareUpdate")->click();
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.stuckAt()), 60000);

    QCOMPARE(question.title, QString("Software upgrade info"));
    QCOMPARE(download_title, QString("Downloading Software"));
    const QString path = SoftwareUpdateFlow::imageDir() + name;
    // The image is compared byte for byte, so a file cut short would not pass.
    QCOMPARE(readFile(path), image);
    QTRY_COMPARE_WITH_TIMEOUT(ArgumentRecorder::recorded(recorder), QStringList({"attach", path}),
                              10000);
    // The recorder writes its arguments before it ends, and the hand-over counts once it has.
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 10000);
}

void TestSystemSettingUi::softwareHandOverOutcome_data()
{
    QTest::addColumn<QByteArray>("opener");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<QString>("message");

    // The opener column is the body of a shell script that plays the platform's tool, and its exit
    // status decides the outcome. "<opener>" in the message stands for the script's path, known
    // only when the test runs.
    QTest::newRow("opener takes the image") << QByteArray("exit 0\n") << true << "";
    QTest::newRow("opener still busy when the watch ends")
        << QByteArray("sleep 3\n") << true << "<opener> still running, taken as started";
    QTest::newRow("opener turns the image down")
        << QByteArray("exit 4\n") << false << "<opener> failed with status 4";
    // An empty body means that no script is written at all, so starting the tool fails.
    QTest::newRow("opener cannot start")
        << QByteArray() << false << "Could not start <opener> : No such file or directory";
}

// The application ends only once the platform's tool has taken the image; otherwise the user
// learns where the image is and the application keeps running.
void TestSystemSettingUi::softwareHandOverOutcome()
{
    QFETCH(QByteArray, opener);
    QFETCH(bool, quits);
    QFETCH(QString, message);

    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    const QString name = kPcPrefix + "0.1.21.0_release.dmg";
    QVERIFY(cloud.add(name, QByteArray("disk image ") + QByteArray(100000, 'i')));
    QTemporaryDir tools;
    const QString tool = tools.path() + "/opener.sh";
    if (!opener.isEmpty()) {
        QVERIFY(writeFile(tool, "#!/bin/sh\n" + opener));
        // The script cannot be started without the execute permission, and the shell needs to read
        // it.
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    SystemSettingUi pane;
    DiskImageOpener fake(tool, {"attach"});
    // Much shorter than the 3 seconds the busy opener sleeps, so the watch surely ends while that
    // opener is still running, yet long enough for the others to exit.
    fake.setWatchMs(300);
    pane.setDiskImageOpener(fake);
    QSignalSpy quit(&pane, &SystemSettingUi::quitRequested);
    // The level is part of the expectation: a hand-over that counts as done is logged as
    // information, a failed one as a warning.
    if (!message.isEmpty())
        QTest::ignoreMessage(quits ? QtInfoMsg : QtWarningMsg,
                             qPrintable(message.replace("<opener>", tool)));

    // Answers the question, then the failure if one is shown.
    auto watcher = std::make_unique<DialogWatcher>("pbYes");
    pane.findChild<QPushButton*>("pbSoftwareUpdate")->click();
    // The two ways the flow can end: the request to quit, or a second dialog after the question,
    // which reports the failure.
    QTRY_VERIFY_WITH_TIMEOUT(quit.count() == 1 || watcher->shown.size() == 2, 60000);
    // Copied first, since the list goes away with the watcher. The watcher is then removed so that
    // its "pbYes" cannot answer the dialog that is to be declined further down.
    const QList<InfoShown> shown = watcher->shown;
    watcher.reset();

    const QString path = SoftwareUpdateFlow::imageDir() + name;
    // The image has to be kept in both outcomes, and the failure message sends the user to it.
    QVERIFY(QFile::exists(path));
    QCOMPARE(quit.count(), quits ? 1 : 0);
    QCOMPARE(shown.first().text, QString("New software is available: 0.1.21.0!"));
    if (quits) {
        QCOMPARE(shown.size(), 1);
        return;
    }
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.last().title, QString("Software upgrade info"));
    // Break opportunities aside, the path as it is.
    QCOMPARE(QString(shown.last().text).remove(QChar(0x200B)),
             "The installer could not be opened. The downloaded software is at:\n" + path);
    QVERIFY(!shown.last().no_shown);
    // Still running: the next check asks again.
    QTest::ignoreMessage(QtInfoMsg, "Upgrade canceled");
    DialogWatcher decline("pbNo");
    QVERIFY(softwareChecked(pane));
    // A failed hand-over must not leave the flow busy: a new check finds the same version and asks
    // again.
    QCOMPARE(decline.shown.size(), 1);
}

void TestSystemSettingUi::firmwareUpdateAnswers_data()
{
    QTest::addColumn<QString>("cloud_version");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("no_shown");

    QTest::newRow("declined") << "1.0.2.3"
                              << "pbNo"
                              << "New firmware is available: 1.0.2.3!" << true;
    // The cloud offers exactly the camera's own version, which does not count as an update.
    QTest::newRow("up to date") << kCameraVersion << "pbYes"
                                << "Current firmware is up to date!" << false;
    // Unlike the check made on selection, a check the user asked for has to report that the cloud
    // could not be reached.
    QTest::newRow("cloud unreachable") << ""
                                       << "pbYes"
                                       << "Cannot get latest firmware info from server!" << false;
}

void TestSystemSettingUi::firmwareUpdateAnswers()
{
    QFETCH(QString, cloud_version);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, no_shown);

    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    if (cloud_version.isEmpty())
        GlobalParams::get().fw_query_url
            = QString("http://127.0.0.1:%1/firmware/dev_query/").arg(freePort());
    else
        QVERIFY(cloud.add(kFirmwarePrefix + cloud_version + "_release.bin", "package"));
    Camera camera;
    QVERIFY(camera.opened);
    SystemSettingUi pane;
    CameraWorker worker(camera.device.get());
    // init() left maintenance off, so selecting the camera starts no check of its own and the
    // click below causes the only one.
    pane.setCurrentUvcDev(camera.device.get(), &worker);
    // Forgets the traffic of opening and selecting, so the check for upgrade frames at the end
    // sees only what the click caused.
    camera.camera->clearRecords();

    DialogWatcher watcher(button);
    if (button == "pbNo")
        QTest::ignoreMessage(QtInfoMsg, "Upgrade canceled");
    // QPushButton::click() also works on a button that is not shown, so the answers can be tested
    // without a successful check beforehand.
    pane.findChild<QPushButton*>("pbFirmwareUpdate")->click();

    // The question comes only after the cloud has answered or failed, so unlike in withoutCamera()
    // the dialog is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.shown.size(), 1, 20000);
    QCOMPARE(watcher.shown.first().title, QString("Firmware upgrade info"));
    QCOMPARE(watcher.shown.first().text, text);
    QCOMPARE(watcher.shown.first().no_shown, no_shown);
    QVERIFY(cloud.server.downloads().isEmpty());
    QVERIFY(framesOf(*camera.camera, 8, 0x061).isEmpty());
}

// From the question through the download and the camera's upgrade request to the reports the
// camera posts to the pane's service, which move the upgrade dialog.
void TestSystemSettingUi::firmwareUpdateFlow()
{
    GlobalParams::get().ug_enable = true;
    // One number serves three ends: the pane's service takes reports on it, the test posts its
    // reports to it, and the upgrade request must carry it to the camera.
    const quint16 port = freePort();
    QVERIFY(port != 0);
    GlobalParams::get().host_port = port;
    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    QVERIFY(PackageImage::standard().write(cloud.root.filePath(PackageImage::standardName())));
    Camera camera;
    QVERIFY(camera.opened);
    SystemSettingUi pane;
    CameraWorker worker(camera.device.get());
    // The selection's own check is finished before the click starts another one, and it is what
    // makes the "Update" button appear.
    QVERIFY(selectAndCheck(pane, camera.device.get(), &worker));
    auto* update = pane.findChild<QPushButton*>("pbFirmwareUpdate");
    QVERIFY(!update->isHidden());

    QNetworkAccessManager network;
    // A proxy set up on the machine must not take the reports meant for the loopback address.
    network.setProxy(QNetworkProxy::NoProxy);
    InfoShown question;
    ProgressShown downloaded{};
    QString download_title;
    ProgressShown progress{};
    ProgressShown failed{};
    QString failed_title;
    // Looks the dialog up anew each time, because it does not exist at first and is gone after it
    // has been closed.
    auto upgrade = [] { return shownWindow<UpgradeProgress>(); };
    // A report is posted only once the effect of the step before it can be seen: the dialog
    // appears, a report of type 1 brings it to 8%, a report of type 4 turns it red, and then it is
    // closed. Posting both at once could let the failure replace the progress before it was read.
    ModalScript script(
        {{"question", [] { return shownInfoDialog() != nullptr; },
          [&question] {
              question = InfoShown::of(shownInfoDialog());
              press(shownInfoDialog(), "pbYes");
          }},
         {"download complete",
          [] {
              auto* dialog = shownWindow<DownloadProgress>();
              return dialog && ProgressShown::of(*dialog).bar == 100;
          },
          [&] {
              auto* dialog = shownWindow<DownloadProgress>();
              downloaded = ProgressShown::of(*dialog);
              download_title = dialog->findChild<QLabel*>("lbTitle")->text();
          }},
         {"upgrade dialog", [&] { return upgrade() != nullptr; },
          [&] { postProgress(network, port, 1, camera.uuidHex(), "writing"); }},
         {"progress shown", [&] { return ProgressShown::of(*upgrade()).bar == 8; },
          [&] {
              progress = ProgressShown::of(*upgrade());
              postProgress(network, port, 4, camera.uuidHex(), "Upgrade failed: bad image");
          }},
         {"failure shown", [&] { return ProgressShown::of(*upgrade()).colour == "color:red;"; },
          [&] {
              failed = ProgressShown::of(*upgrade());
              failed_title = upgrade()->findChild<QLabel*>("lbTitle")->text();
              upgrade()->findChild<QPushButton*>("pbClose")->click();
          }}},
        90000);
    update->click();
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.stuckAt()), 90000);

    QCOMPARE(question.title, QString("Firmware upgrade info"));
    QCOMPARE(question.text, QString("New firmware is available: 1.0.2.3!"));
    QVERIFY(question.no_shown);
    QCOMPARE(download_title, QString("Downloading Firmware"));
    QCOMPARE(downloaded.colour, QString("color:green;"));
    QCOMPARE(cloud.server.downloads(), QStringList{PackageImage::standardName()});
    // The package is kept under its own name, and a second file with "Ugsys_" before that name has
    // to lie beside it. init() emptied the directory, so both come from this run.
    QVERIFY(QFile::exists(firmware_dir_ + "/" + PackageImage::standardName()));
    QVERIFY(QFile::exists(firmware_dir_ + "/Ugsys_" + PackageImage::standardName()));

    // The camera was told where to fetch its package: the PC's side of its link and the port
    // of the pane's service.
    const QList<SentFrame> requests = framesOf(*camera.camera, 8, 0x061);
    QCOMPARE(requests.size(), 1);
    // The request has 7 bytes: the address in bytes 0 to 3, the port in bytes 4 and 5, and the
    // value 3 in byte 6. Numbers are stored low byte first, so port 8080 (0x1F90) becomes 90 1F.
    QByteArray expected(7, '\0');
    qToLittleEndian<quint32>(Util::verStrToUint("192.168.89.20"), expected.data());
    qToLittleEndian<quint16>(port, expected.data() + 4);
    expected[6] = 3;
    QCOMPARE(requests.first().payload, expected);

    const QString warning = "Warning: Do not disconnect the device during upgrade, otherwise the "
                            "device will crash!";
    QCOMPARE(progress.info, warning);
    QCOMPARE(progress.percentage, QString("8%"));
    QCOMPARE(failed_title, QString("Upgrade Failed"));
    QCOMPARE(failed.info, QString("Upgrade failed: bad image"));
    // The close button pressed by the script's last step has to have taken the dialog away.
    QVERIFY(!upgrade());
}

void TestSystemSettingUi::firmwareRowWhenTheCameraIsBack_data()
{
    QTest::addColumn<QString>("versionBack");
    QTest::addColumn<bool>("cloudAnswers");
    QTest::addColumn<bool>("shown");

    QTest::newRow("back with the newest") << "1.0.2.3" << true << false;
    QTest::newRow("back with one still older than the newest") << "0.1.2.9" << true << true;
    // Without an answer nothing is known about the new version, so the button stays as the first
    // selection left it.
    QTest::newRow("back while the cloud does not answer") << "1.0.2.3" << false << true;
}

// After an upgrade the camera leaves the bus and comes back as a new device with the version
// it now runs, which the main window selects anew: the row's "Update" follows that version.
void TestSystemSettingUi::firmwareRowWhenTheCameraIsBack()
{
    QFETCH(QString, versionBack);
    QFETCH(bool, cloudAnswers);
    QFETCH(bool, shown);

    GlobalParams::get().ug_enable = true;
    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    QVERIFY(cloud.add(kFirmwarePrefix + "1.0.2.3_release.bin", "package"));
    SystemSettingUi pane;
    auto* update = pane.findChild<QPushButton*>("pbFirmwareUpdate");
    {
        // The inner scope ends the first camera's life while the pane lives on, as when a camera
        // leaves the bus.
        Camera before;
        QVERIFY(before.opened);
        CameraWorker worker(before.device.get());
        QVERIFY(selectAndCheck(pane, before.device.get(), &worker));
        QVERIFY(!update->isHidden());
        // The pane has to let go of the device and the worker before the end of the scope destroys
        // them.
        pane.setCurrentUvcDev(nullptr, nullptr);
    }

    // Redirected only now, because the first selection needed an answer to make the button appear.
    if (!cloudAnswers)
        GlobalParams::get().fw_query_url
            = QString("http://127.0.0.1:%1/firmware/dev_query/").arg(freePort());
    Camera back;
    QVERIFY(back.opened);
    // Set before the camera is selected, since the check compares the version the device has at
    // that moment.
    back.device->dev_version_ = versionBack;
    CameraWorker worker(back.device.get());
    QVERIFY(selectAndCheck(pane, back.device.get(), &worker));
    QCOMPARE(!update->isHidden(), shown);
    if (cloudAnswers) {
        // One query for each selection: the pane must ask again for the returned camera and send
        // its new version, not reuse the earlier answer.
        QCOMPARE(cloud.server.queries().size(), 2);
        QCOMPARE(cloud.server.queries().last().value("version").toString(), versionBack);
    }
}

QTEST_MAIN(TestSystemSettingUi)
#include "tst_SystemSettingUi.moc"
