// The maintenance page against the simulated camera: the log export in both personalities
// (the network one through the camera's HTTP API on loopback) and the upgrade from a file
// the user picks, with what each leaves in the data tree.
#include "ArgumentRecorder.h"
#include "StandardCamera.h"
#include "WindowRig.h"
#include "factory/ModalScript.h"
#include "flows/LogExportFlow.h"
#include "source/image/icon/ImageResources.h"
#include "user/ForMoreUi.h"
#include "user/MsgProgressUi.h"
#include "user/UpgradeProgress.h"
#include "uvc/CameraWorker.h"
#include "uvc/NetRig.h"
#include "uvc/SimRig.h"

#include "PackageImage.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QSemaphore>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <memory>

using kalo::pc::CameraWorker;
using kalo::pc::GlobalParams;
using kalo::pc::LogExportFlow;
using kalo::pc::SimCameraNetConfig;

namespace {

// Drives the maintenance page by clicking its buttons and then checks three things: the dialogs
// that came up, the frames the simulated camera received and the files left in the firmware and
// log folders. Modal dialogs run inside the click, so each test sets up its DialogWatcher or
// ModalScript before clicking, and the script's steps answer the dialogs in order. What a dialog
// showed is copied into locals during its step and compared afterwards. init() empties both
// folders before each test, so the file lists can be compared whole. CheckGate stops the package
// check midway to prove that it runs beside the GUI thread.
const QString kOlderPackage = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.0.1_release.bin";

// Sorted by name so that the result can be compared with a fixed list. Hidden files are left out;
// checkBesideTheDialog() lists them itself.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// A UVC camera object as initialisation leaves it.
std::unique_ptr<SimRig> uvcCamera(const QString& ip, bool inited = true)
{
    auto rig = std::make_unique<SimRig>();
    // Callers check for null with QVERIFY, since a failed check in a helper would not end the
    // test.
    if (!rig->openInited())
        return nullptr;
    // Set after openInited(), so passing false gives a camera that is open but counts as not
    // initialised.
    rig->device->inited_ = inited;
    rig->device->dev_ip_ = ip;
    // The upgrade tests send this id, as upper-case hex, with the progress report.
    rig->device->dev_uuid_ = rig->camera->config().unique_id;
    return rig;
}

QFileDialog* shownFileDialog()
{
    // Null both when no modal widget is up and when the active one is of another class, so steps
    // can poll it while other dialogs come and go.
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// Holds the package check at its first log line, in whichever thread it runs, until the
// test lets it go: a check on the GUI thread would hold the very thread that must let it go,
// and the hold runs out after kHoldMs instead.
class CheckGate
{
public:
    static constexpr int kHoldMs = 20000;

    CheckGate()
    {
        // A message handler is a plain function with no user data, so it finds the gate through
        // this pointer. It is set before the handler is installed, so that the first message
        // already sees it.
        active_ = this;
        previous_ = qInstallMessageHandler(&CheckGate::handler);
    }
    ~CheckGate()
    {
        // Lets a check still waiting in the handler go on before the handler is replaced. A
        // release after the test's own just leaves a spare permit in the semaphore.
        release();
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }

    bool held() const { return held_; }
    bool heldOffGuiThread() const { return off_gui_thread_; }
    void release() { go_.release(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        CheckGate* gate = active_;
        // The exchange lets one matching line through to the wait; later matches find held_
        // already true and are logged without delay.
        if (gate && msg.contains("Upgrade package header info:") && !gate->held_.exchange(true)) {
            gate->off_gui_thread_ = QThread::currentThread() != qApp->thread();
            // Bounded, so that a check running on the GUI thread, which could not be released from
            // there, ends in a failed test and not in a hang.
            gate->go_.tryAcquire(1, kHoldMs);
        }
        // The held line is passed on too, after the wait, so the log stays complete and QTest
        // still sees every message.
        if (gate && gate->previous_)
            gate->previous_(type, context, msg);
    }

    static inline CheckGate* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    // Atomic because the handler writes them in the checking thread while the script polls from
    // the GUI thread.
    std::atomic<bool> held_{false};
    std::atomic<bool> off_gui_thread_{false};
    QSemaphore go_;
};

// Needs the file dialog to be up already, as the pointer is not checked; the script calls this
// from a step whose condition has just seen the dialog.
QFileDialog* choose(const QString& path)
{
    QFileDialog* dialog = shownFileDialog();
    // "fileNameEdit" is the object name inside Qt's own file dialog, so this works with the widget
    // dialog and not with a native one.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
    // QFileDialog::accept() is protected, while QDialog's is public; the call is virtual and still
    // runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
    return dialog;
}

bool upgradeDialogShown()
{
    // Looks through the top-level widgets instead of asking for the active modal one, and skips an
    // instance that exists but is hidden.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<UpgradeProgress*>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

class TestForMoreUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void withoutCamera_data();
    void withoutCamera();
    void exportRefusedByTheCamera();
    void exportWhenTheCameraNeverReturns();
    void exportOverTheNetwork_data();
    void exportOverTheNetwork();
    void upgradeFromFile_data();
    void upgradeFromFile();
    void checkBesideTheDialog_data();
    void checkBesideTheDialog();
    void packageChooserFolder_data();
    void packageChooserFolder();

private:
    QString firmware_dir_;
    QString log_dir_;
};

void TestForMoreUi::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
    firmware_dir_ = treeDir("firmware");
    log_dir_ = NetRig::logDir();
}

void TestForMoreUi::init()
{
    // GlobalParams outlives each test, so the product and upgrade type are put back here and no
    // row depends on the one before it.
    GlobalParams::get().setProductInfo(cameraProductInfo());
    GlobalParams::get().ug_info_type = 0;
    for (const QString& dir : {firmware_dir_, log_dir_}) {
        // Removed and made again, so that leftovers from an earlier row cannot pass for this row's
        // export or package.
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
    }
}

void TestForMoreUi::withoutCamera_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("export log") << "pbExportLog"
                                << "Warning"
                                << "Please insert device first!";
    QTest::newRow("firmware upgrade") << "pbFirmwareUpgrade"
                                      << "No Device Connected"
                                      << "Please insert device first and try again!";
}

void TestForMoreUi::withoutCamera()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // No setCurrentUvcDev() call follows, which is what leaves the page without a camera.
    ForMoreUi page;
    DialogWatcher watcher("pbYes");
    page.findChild<QPushButton*>(button)->click();
    // Checked straight after the click with no waiting: the one message has been shown and
    // answered by the time click() returns.
    QCOMPARE(watcher.shown.size(), 1);
    QCOMPARE(watcher.shown.first().title, title);
    QCOMPARE(watcher.shown.first().text, text);
    QVERIFY(!watcher.shown.first().no_shown);
}

void TestForMoreUi::exportRefusedByTheCamera()
{
    // The false leaves the device not initialised, and that makes the switch to network mode fail.
    const auto rig = uvcCamera("192.168.89.10", false);
    QVERIFY(rig);
    // Created before the page in each of these tests, so that the page is destroyed first and does
    // not outlive the worker and camera it was given.
    CameraWorker worker(rig->device.get());
    ForMoreUi page;
    page.setCurrentUvcDev(rig->device.get(), &worker);
    DialogWatcher watcher("pbYes");
    QSignalSpy refused(page.findChild<LogExportFlow*>(), &LogExportFlow::refused);
    // Does more than quiet the log: QTest fails the test if this message does not arrive.
    QTest::ignoreMessage(QtCriticalMsg, "Require device switch to net mode failed!");
    page.findChild<QPushButton*>("pbExportLog")->click();
    // wait() counts signals that arrive after it starts, so the refusal has to come through the
    // event loop and not from within the click.
    QVERIFY(refused.wait());
    QVERIFY(watcher.shown.isEmpty());
    // 0x064 is the command that carries the network switch. None was sent, so the refusal came
    // before anything reached the camera.
    QVERIFY(framesOf(*rig->camera, 8, 0x064).isEmpty());
}

void TestForMoreUi::exportWhenTheCameraNeverReturns()
{
    const auto rig = uvcCamera("192.168.89.10");
    QVERIFY(rig);
    CameraWorker worker(rig->device.get());
    ForMoreUi page;
    page.setCurrentUvcDev(rig->device.get(), &worker);

    InfoShown waiting;
    InfoShown failed;
    // Nothing here hands the page a network device, so the first step just records the waiting
    // text. The second waits until the Yes button is enabled, which tells the failure from the
    // waiting state under the same title. The limit leaves ten seconds beyond the page's own wait.
    ModalScript script(
        {{"waiting", [] { return shownInfoDialog() != nullptr; },
          [&waiting] { waiting = InfoShown::of(shownInfoDialog()); }},
         {"failure",
          [] { return shownInfoDialog() && InfoShown::of(shownInfoDialog()).yes_enabled; },
          [&failed] {
              failed = InfoShown::of(shownInfoDialog());
              press(shownInfoDialog(), "pbYes");
          }}},
        ForMoreUi::kNetModeWaitMs + 10000);
    page.findChild<QPushButton*>("pbExportLog")->click();
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.stuckAt()),
                              ForMoreUi::kNetModeWaitMs + 10000);

    QCOMPARE(waiting.title, QString("Extracting Log"));
    QCOMPARE(waiting.text, QString("Please waiting and keep the device connected!"));
    QVERIFY(!waiting.yes_enabled);
    QCOMPARE(failed.title, QString("Extracting Log"));
    QCOMPARE(failed.text, QString("Extract log failed, please try again later!"));
    QTRY_COMPARE(framesOf(*rig->camera, 8, 0x064).size(), 1);
    // The switch carries the address the device was given, and it was sent once, with no retry
    // during the wait.
    QCOMPARE(framesOf(*rig->camera, 8, 0x064).first().payload, switchPayload("192.168.89.10"));
    QVERIFY(filesIn(log_dir_).isEmpty());
}

void TestForMoreUi::exportOverTheNetwork_data()
{
    QTest::addColumn<bool>("switch_first");
    QTest::addColumn<int>("log_status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // A saved archive adds where it went to the text, and offers its folder.
    QTest::newRow("already in network mode")
        << false << 200 << ""
        << "Extract log file successfully and device will reboot now!";
    QTest::newRow("switched to network mode") << true << 200 << "Extracting Log"
                                              << "Extract log file successfully and device will "
                                                 "reboot now!";
    // Status 500 makes the log request itself fail. The title stays empty as in the first row,
    // because no switch, and so no waiting dialog, came before it.
    QTest::newRow("log transfer fails") << false << 500 << ""
                                        << "Extract log failed, please try again later!";
}

// The camera in its network personality is the simulated camera's HTTP API on loopback; a
// switch is played the way the settings pane passes the camera on once the registry has it
// back in network mode at the same address.
void TestForMoreUi::exportOverTheNetwork()
{
    QFETCH(bool, switch_first);
    QFETCH(int, log_status);
    QFETCH(QString, title);
    QFETCH(QString, text);

    SimCameraNetConfig config;
    config.log_status = log_status;
    NetRig net(config);
    QVERIFY(net.listening);
    // Given the network rig's address, so that the two rigs pass for one camera before and after
    // its switch.
    const auto uvc = uvcCamera(net.device->dev_ip_);
    QVERIFY(uvc);
    CameraWorker net_worker(net.device.get());
    CameraWorker uvc_worker(uvc->device.get());
    ForMoreUi page;
    QTemporaryDir tools;
    const QString opener = ArgumentRecorder::write(tools.path());
    QVERIFY(!opener.isEmpty());
    // Puts a recorder in place of the desktop's file manager, so that pressing the folder button
    // leaves its arguments to be checked.
    page.setFolderOpener(kalo::pc::FolderOpener(opener, {}));
    if (switch_first)
        page.setCurrentUvcDev(uvc->device.get(), &uvc_worker);
    else
        page.setCurrentUvcDev(net.device.get(), &net_worker);

    std::vector<ModalScript::Step> steps;
    // Handing over the network device while the waiting dialog is up is what lets the export go
    // on; without this step the row would run into the failure of the test above.
    if (switch_first)
        steps.push_back(
            {"waiting", [] { return shownInfoDialog() != nullptr; },
             [&page, &net, &net_worker] { page.setCurrentUvcDev(net.device.get(), &net_worker); }});
    InfoShown done;
    bool folder_offered = false;
    bool text_whole = false;
    steps.push_back(
        {"done", [] { return shownInfoDialog() && InfoShown::of(shownInfoDialog()).yes_enabled; },
         [&] {
             MsgInfoUi* dialog = shownInfoDialog();
             done = InfoShown::of(dialog);
             const QLabel* content = dialog->findChild<QLabel*>("lbContent");
             // A wrapped label can be cut off without any error, so its height is compared with
             // what the text needs at its present width.
             text_whole = content->height() >= content->heightForWidth(content->width());
             folder_offered = !dialog->findChild<QPushButton*>("pbAction")->isHidden();
             // The folder button must leave the dialog open, as the Yes button of the same dialog
             // is pressed next and ends it.
             if (folder_offered)
                 press(dialog, "pbAction");
             press(dialog, "pbYes");
         }});
    ModalScript script(steps, ForMoreUi::kNetModeWaitMs + 10000);
    page.findChild<QPushButton*>("pbExportLog")->click();
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.stuckAt()),
                              ForMoreUi::kNetModeWaitMs + 10000);

    QCOMPARE(done.title, title);
    // A camera already in network mode must not be told to switch again.
    QCOMPARE(framesOf(*uvc->camera, 8, 0x064).size(), switch_first ? 1 : 0);
    // Stands before the status branch on purpose: the reboot is expected after a failed transfer
    // as well as after a good one.
    QTRY_VERIFY(net.rebootRequested());
    QVERIFY(text_whole);
    const QStringList logs = filesIn(log_dir_);
    if (log_status != 200) {
        QCOMPARE(done.text, text);
        QVERIFY(!folder_offered);
        QVERIFY(ArgumentRecorder::recorded(opener).isEmpty());
        return;
    }
    QCOMPARE(logs.size(), 1);
    // Only the ending is fixed; the start of the name is taken as it comes and used to build the
    // expected path.
    QVERIFY2(logs.first().endsWith("_camera_log.tar.gz"), qPrintable(logs.first()));
    const QString archive = log_dir_ + "/" + logs.first();
    QVERIFY(QFileInfo(archive).size() > 0);
    // The label may wrap the path at invisible break opportunities; what it reads is the path.
    QString shown = done.text;
    shown.remove(QChar(0x200B));
    QCOMPARE(shown, text + "\nSaved to: " + archive);
    QVERIFY(folder_offered);
    // The opener runs on its own, so its record may appear after the dialog has closed and is
    // polled for.
    QTRY_COMPARE_WITH_TIMEOUT(ArgumentRecorder::recorded(opener), QStringList{log_dir_}, 10000);
}

void TestForMoreUi::upgradeFromFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("invalid_title");
    QTest::addColumn<QStringList>("store_after");

    // A valid package replaces the older one and its companion, leaving one file. An invalid or
    // missing choice must leave both, listed in the name order that filesIn() returns.
    const QString name = PackageImage::standardName();
    QTest::newRow("valid package") << "elsewhere"
                                   << "" << QStringList{name};
    QTest::newRow("package already in the store") << "store"
                                                  << "" << QStringList{name};
    QTest::newRow("invalid package")
        << "invalid"
        << "Firmware Invalid" << QStringList({kOlderPackage, "Ugsys_" + kOlderPackage});
    QTest::newRow("nothing chosen") << ""
                                    << "" << QStringList({kOlderPackage, "Ugsys_" + kOlderPackage});
}

void TestForMoreUi::upgradeFromFile()
{
    QFETCH(QString, chosen);
    QFETCH(QString, invalid_title);
    QFETCH(QStringList, store_after);

    // The store holds an older package with its per-device companion.
    QVERIFY(PackageImage::standard().write(firmware_dir_ + "/" + kOlderPackage));
    QVERIFY(writeFile(firmware_dir_ + "/Ugsys_" + kOlderPackage, "derived"));
    QTemporaryDir elsewhere;
    const QString name = PackageImage::standardName();
    QString path;
    if (chosen == "elsewhere" || chosen == "store") {
        // In the "store" row the chosen file already lies where the page would copy it, so
        // clearing out old packages must spare it.
        path = (chosen == "store" ? firmware_dir_ : elsewhere.path()) + "/" + name;
        QVERIFY(PackageImage::standard().write(path));
    } else if (chosen == "invalid") {
        path = elsewhere.filePath(name);
        // The name is a valid one and the content is filler, so the row shows that the content
        // decides.
        QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    }
    // Read before the click, as in the "store" row the source and the stored copy are the same
    // file.
    const QByteArray package = path.isEmpty() ? QByteArray() : readFile(path);
    const auto rig = uvcCamera("192.168.89.10");
    QVERIFY(rig);
    CameraWorker worker(rig->device.get());
    ForMoreUi page;
    page.setCurrentUvcDev(rig->device.get(), &worker);

    QString dialog_title;
    QString dialog_dir;
    QStringList dialog_filters;
    int name_room = 0;
    InfoShown invalid;
    bool upgrade_shown = false;
    std::vector<ModalScript::Step> steps{
        {"file dialog", [] { return shownFileDialog() != nullptr; },
         [&] {
             QFileDialog* dialog = shownFileDialog();
             dialog_title = dialog->windowTitle();
             dialog_dir = dialog->directory().absolutePath();
             dialog_filters = dialog->nameFilters();
             const auto* view = dialog->findChild<QTreeView*>("treeView");
             // Room for the name is the first column less the icon. Without a tree view it is 0,
             // which fails the width check below instead of crashing.
             name_room = view ? view->header()->sectionSize(0) - view->iconSize().width() : 0;
             if (path.isEmpty()) {
                 dialog->reject();
                 return;
             }
             // Typed in, as selectFile() leaves the name
             // field alone once the field has the focus.
             dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
             static_cast<QDialog*>(dialog)->accept();
         }}};
    // The second step depends on the row: a message to dismiss, an upgrade dialog to end, or no
    // step at all when the file dialog was cancelled.
    if (!invalid_title.isEmpty()) {
        steps.push_back({"invalid", [] { return shownInfoDialog() != nullptr; },
                         [&invalid] {
                             invalid = InfoShown::of(shownInfoDialog());
                             press(shownInfoDialog(), "pbYes");
                         }});
    } else if (!path.isEmpty()) {
        // The camera's report, as the PC-side service passes it on.
        const QString uuid = QString::fromLatin1(rig->device->dev_uuid_.toHex().toUpper());
        steps.push_back(
            {"upgrade dialog",
             [] {
                 for (QWidget* widget : QApplication::topLevelWidgets()) {
                     if (qobject_cast<UpgradeProgress*>(widget) && widget->isVisible())
                         return true;
                 }
                 return false;
             },
             [&upgrade_shown, uuid] {
                 upgrade_shown = true;
                 // The test plays the service and reports a failure for this camera's id, which
                 // brings the upgrade to an end so that the dialog can be closed.
                 emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgFailed, uuid,
                                                             "failed");
                 shownWindow<UpgradeProgress>()->findChild<QPushButton*>("pbClose")->click();
             }});
    }
    ModalScript script(steps, 30000);
    page.findChild<QPushButton*>("pbFirmwareUpgrade")->click();
    // Not polled: the click returns once the last dialog is gone, so all steps must be done by
    // now.
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));

    QCOMPARE(dialog_title, QString("Choose Firmware"));
    QCOMPARE(dialog_dir, ForMoreUi::packageChooserFolder());
    QCOMPARE(dialog_filters, QStringList{"*.bin"});
    // Package names differ only in their version near the end, which a cut name hides.
    const int name_width = page.fontMetrics().horizontalAdvance(name);
    QVERIFY2(name_room >= name_width,
             qPrintable(QString("name column %1 px, name %2 px").arg(name_room).arg(name_width)));
    QCOMPARE(filesIn(firmware_dir_), store_after);
    if (!invalid_title.isEmpty()) {
        QCOMPARE(invalid.title, invalid_title);
        QCOMPARE(invalid.text, QString("Please select valid firmware package and try again!"));
    }
    const bool upgrading = invalid_title.isEmpty() && !path.isEmpty();
    QCOMPARE(upgrade_shown, upgrading);
    if (upgrading)
        QCOMPARE(readFile(firmware_dir_ + "/" + name), package);
    // Command 0x061 reaches the camera once for an upgrade. In the other rows the count of 0
    // already matches and the check passes without waiting.
    QTRY_COMPARE(framesOf(*rig->camera, 8, 0x061).size(), upgrading ? 1 : 0);
}

void TestForMoreUi::checkBesideTheDialog_data()
{
    QTest::addColumn<bool>("close_while_checking");

    QTest::newRow("check completes") << false;
    QTest::newRow("dialog closed while checking") << true;
}

// The check runs while the GUI thread handles the script's timer and the checking dialog;
// closing that dialog leaves the store as it was, with no copy behind.
void TestForMoreUi::checkBesideTheDialog()
{
    QFETCH(bool, close_while_checking);

    QVERIFY(PackageImage::standard().write(firmware_dir_ + "/" + kOlderPackage));
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(PackageImage::standardName());
    QVERIFY(PackageImage::standard().write(path));
    const auto rig = uvcCamera("192.168.89.10");
    QVERIFY(rig);
    CameraWorker worker(rig->device.get());
    ForMoreUi page;
    page.setCurrentUvcDev(rig->device.get(), &worker);
    const QString uuid = QString::fromLatin1(rig->device->dev_uuid_.toHex().toUpper());

    // Declared after the page and so destroyed before it: even if a check below fails, the held
    // package check is let go before the page is torn down.
    CheckGate gate;
    QString checking_title;
    bool held_while_shown = false;
    std::vector<ModalScript::Step> steps{
        {"file dialog", [] { return shownFileDialog() != nullptr; }, [&] { choose(path); }},
        {"checking", [&gate] { return shownWindow<MsgProgressUi>() && gate.held(); },
         [&] {
             held_while_shown = true;
             MsgProgressUi* checking = shownWindow<MsgProgressUi>();
             checking_title = checking->findChild<QLabel*>("lbTitle")->text();
             // Closed while the check is still held, so that the check finishes after its dialog
             // has gone.
             if (close_while_checking)
                 checking->close();
             gate.release();
         }}};
    if (!close_while_checking)
        steps.push_back(
            {"upgrade dialog", &upgradeDialogShown, [uuid] {
                 emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgFailed, uuid,
                                                             "failed");
                 shownWindow<UpgradeProgress>()->findChild<QPushButton*>("pbClose")->click();
             }});
    // Longer than the gate's hold, so a check that blocks the GUI thread runs out its hold first
    // and the test can still report what went wrong.
    ModalScript script(steps, CheckGate::kHoldMs + 10000);
    page.findChild<QPushButton*>("pbFirmwareUpgrade")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));

    QVERIFY(held_while_shown);
    // The gate could have been reached on the GUI thread too; this is the check that rules it out.
    QVERIFY(gate.heldOffGuiThread());
    QCOMPARE(checking_title, QString("Checking Firmware"));
    // Hidden files count here, so that a partial copy under a dot name would show up as well.
    const QStringList all = QDir(firmware_dir_).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (close_while_checking) {
        // The check may still be finishing; it leaves nothing behind once the page is gone.
        QTRY_VERIFY(QDir(firmware_dir_).entryList(QDir::Files | QDir::Hidden)
                    == QStringList{kOlderPackage});
        // Closing the dialog cancels the upgrade itself, not just the copy: no upgrade command
        // goes out.
        QCOMPARE(framesOf(*rig->camera, 8, 0x061).size(), 0);
    } else {
        QCOMPARE(all, QStringList{PackageImage::standardName()});
        QTRY_COMPARE(framesOf(*rig->camera, 8, 0x061).size(), 1);
    }
}

void TestForMoreUi::packageChooserFolder_data()
{
    QTest::addColumn<bool>("downloads_exists");

    QTest::newRow("downloads folder") << true;
    QTest::newRow("no downloads folder") << false;
}

// Not the application's own folder, where no package is ever downloaded to.
void TestForMoreUi::packageChooserFolder()
{
    QFETCH(bool, downloads_exists);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    // The standard folders are looked up from the environment at each call, so a temporary home
    // lets the test decide whether Downloads exists.
    qputenv("HOME", QFile::encodeName(home.path()));
    // No user-dirs.dirs there: the downloads folder is the standard one under home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    if (downloads_exists)
        QVERIFY(QDir(home.path()).mkdir("Downloads"));
    const QString folder = ForMoreUi::packageChooserFolder();
    // Put back before the comparison, since a failing QCOMPARE returns at once and would leave
    // later code with the temporary home.
    qputenv("HOME", saved_home);
    qputenv("XDG_CONFIG_HOME", saved_config);
    // qgetenv() gives an empty array for an unset variable, and writing that back would leave it
    // set but empty.
    if (saved_config.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");

    // Without a Downloads folder the chooser falls back to the home folder itself.
    QCOMPARE(folder, downloads_exists ? home.filePath("Downloads") : home.path());
}

QTEST_MAIN(TestForMoreUi)
#include "tst_ForMoreUi.moc"
