// The application's windows end to end: the main window with its registry on the simulated
// bus, its settings pane with the PC-side service, the maintenance page and the dialogs,
// driven by clicks and answered as a user answers them, against the simulated camera with
// its network personality and own upgrade client and the cloud stand-in, inside a private
// network namespace.
#include "../factory/ModalScript.h"
#include "NamespaceChild.h"
#include "WindowWorld.h"
#include "comm/Util.h"
#include "flows/SoftwareUpdateFlow.h"
#include "platform/DiskImageOpener.h"
#include "sim/camera/SimLinkAddresses.h"
#include "source/image/icon/ImageResources.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/UpgradeProgress.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kalo::pc::DiskImageOpener;
using kalo::pc::GlobalParams;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimCloudBehaviour;
using kalo::pc::SimHttpRecord;
using kalo::pc::SimLinkAddresses;
using kalo::pc::UvcDevice;

namespace {

constexpr char kChildFlag[] = "PRAVIX_WINDOW_E2E_CHILD";
const QString kOldVersion = QStringLiteral("0.1.2.3");
const QString kNewVersion = QStringLiteral("1.0.2.3");
const QString kPlaceholder = QStringLiteral("No device connected yet");
const QString kWarning = QStringLiteral("Warning: Do not disconnect the device during upgrade, "
                                        "otherwise the device will crash!");
const QString kDownloadFailed
    = QStringLiteral("Download error: Download error and failed to get package");
const QString kNoResponse = QStringLiteral(
    "No response from device for a long time, please restart device and try again!");
const QString kGreen = QStringLiteral("color:green;");
const QString kRed = QStringLiteral("color:red;");
// Every step of a scenario (a camera moving across the bus, a download, a whole upgrade) ends
// well within this; it only keeps a broken build from hanging.
constexpr int kStepMs = 60000;
constexpr int kWatchdogExit = 3;

struct Report
{
    GlobalParams::UgProgressEnum type;
    QString uuid;
};

QByteArray readAll(const QString& path)
{
    return UpgradePackages::readAll(path);
}

// Every file of a directory with its contents.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : WindowWorld::filesIn(dir))
        files.insert(name, readAll(dir + "/" + name));
    return files;
}

// Stands in for the disk-image tool: writes the arguments it was given, NUL-terminated.
QString writeRecorder(const QString& dir)
{
    const QString path = dir + "/recorder.sh";
    if (!UpgradePackages::write(path, "#!/bin/sh\n"
                                      ": > \"$0.args.tmp\"\n"
                                      "for a in \"$@\"; do printf '%s\\0' \"$a\" >> "
                                      "\"$0.args.tmp\"; done\n"
                                      "mv \"$0.args.tmp\" \"$0.args\"\n"))
        return {};
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList recordedArguments(const QString& recorder)
{
    QList<QByteArray> fields = readAll(recorder + ".args").split('\0');
    fields.removeLast();
    QStringList args;
    for (const QByteArray& field : fields)
        args << QString::fromUtf8(field);
    return args;
}

QFileDialog* shownFileDialog()
{
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// What the user saw of one firmware upgrade from the settings pane or the maintenance page.
struct UpgradeSeen
{
    InfoShown question;
    QString download_title;
    ProgressShown download{};
    bool upgrade_shown = false;
    ProgressShown outcome{};
    QString outcome_title;
};

bool progressOver(const ProgressShown& shown)
{
    return shown.bar == 100 || shown.colour == kRed;
}

// Takes the upgrade dialog as it opens and keeps what it shows once the outcome is in; a
// failure stays until it is closed, as a user closes it.
void addUpgradeSteps(std::vector<ModalScript::Step>& steps, UpgradeSeen& seen)
{
    steps.push_back({"upgrade dialog", [] { return shownWindow<UpgradeProgress>() != nullptr; },
                     [&seen] { seen.upgrade_shown = true; }});
    // A camera's error report turns the text red before its failure report ends the run.
    steps.push_back(
        {"upgrade outcome",
         [] {
             auto* dialog = shownWindow<UpgradeProgress>();
             return dialog && (dialog->isFailureShown() || ProgressShown::of(*dialog).bar == 100);
         },
         [&seen] {
             UpgradeProgress* dialog = shownWindow<UpgradeProgress>();
             seen.outcome = ProgressShown::of(*dialog);
             seen.outcome_title = dialog->findChild<QLabel*>("lbTitle")->text();
             if (dialog->isFailureShown())
                 dialog->findChild<QPushButton*>("pbClose")->click();
         }});
}

} // namespace

// Runs inside the private network namespace, one world per case.
class TestWindowInNamespace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cloudUpgrade();
    void manualUpgrade_data();
    void manualUpgrade();
    void logExport_data();
    void logExport();
    void selfUpdate();
    void cloudFaults_data();
    void cloudFaults();
    void cameraFaults_data();
    void cameraFaults();

private:
    // The window started and the camera plugged in; the camera once selected in UVC mode.
    UvcDevice* startWithCamera(const SimCameraNetConfig& config);
    // Answers the question with "Yes" and follows the download and, when it completes, the
    // upgrade; an empty text when every dialog came, else where it stuck.
    QString runCloudUpgrade(bool download_completes, UpgradeSeen& seen);
    // The camera is selected, and the arrow keys steer it.
    bool steersCamera();
    bool usableAgain(const QString& version);
    QList<GlobalParams::UgProgressEnum> reportTypes() const;
    bool reportsName(const QByteArray& uuid) const;
    // While scope lives, the camera that reports success reboots into its old firmware: its
    // report is in before it reboots, so the version it comes back with is this one.
    void comeBackWithOldVersion(QObject& scope);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<WindowWorld> world_;
    QList<Report> reports_;
    QMetaObject::Connection progress_;
};

void TestWindowInNamespace::initTestCase()
{
    QVERIFY(SimLinkAddresses::available());
    QVERIFY(!qEnvironmentVariable("PRAVIX_FWTOOL").isEmpty());
    initImageResources();
    // Downloaded application images go to the application's data directory.
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    qputenv("TMPDIR", QFile::encodeName(tmp_->path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_->path()));
    QCOMPARE(QDir::tempPath(), tmp_->path());
    startFromDefaultSettings();
}

void TestWindowInNamespace::init()
{
    reports_.clear();
    progress_ = connect(
        &GlobalParams::get(), &GlobalParams::devUpgradeProgress, this,
        [this](GlobalParams::UgProgressEnum type, const QString& uuid, const QString&) {
            reports_.append({type, uuid});
        },
        Qt::QueuedConnection);
    world_ = std::make_unique<WindowWorld>();
    QVERIFY(!GlobalParams::get().fw_query_url.isEmpty());
}

void TestWindowInNamespace::cleanup()
{
    world_.reset();
    disconnect(progress_);
}

UvcDevice* TestWindowInNamespace::startWithCamera(const SimCameraNetConfig& config)
{
    world_->startWindow();
    world_->plugCamera(config);
    UvcDevice* dev = world_->waitForCamera(UvcDevice::UVC_MODE, kStepMs);
    if (dev == nullptr || !dev->selected_ || world_->currentListed() != world_->cameraName())
        return nullptr;
    return dev;
}

QString TestWindowInNamespace::runCloudUpgrade(bool download_completes, UpgradeSeen& seen)
{
    std::vector<ModalScript::Step> steps{
        {"question", [] { return shownInfoDialog() != nullptr; },
         [&seen] {
             seen.question = InfoShown::of(shownInfoDialog());
             press(shownInfoDialog(), "pbYes");
         }},
        {"download over",
         [] {
             auto* dialog = shownWindow<DownloadProgress>();
             return dialog && progressOver(ProgressShown::of(*dialog));
         },
         [&seen] {
             auto* dialog = shownWindow<DownloadProgress>();
             seen.download = ProgressShown::of(*dialog);
             seen.download_title = dialog->findChild<QLabel*>("lbTitle")->text();
         }}};
    if (download_completes)
        addUpgradeSteps(steps, seen);
    ModalScript script(steps, 3 * kStepMs);
    world_->paneButton("pbFirmwareUpdate")->click();
    if (!waitFor([&script] { return script.done(); }, 3 * kStepMs + 1000))
        return script.stuckAt();
    // The flow has ended: no dialog of it is left behind.
    if (shownWindow<DownloadProgress>() || shownWindow<UpgradeProgress>() || shownInfoDialog())
        return QStringLiteral("a dialog stayed open");
    return QString();
}

bool TestWindowInNamespace::steersCamera()
{
    UvcDevice* dev = world_->registry()->getDevByName(world_->cameraName());
    if (dev == nullptr || !dev->selected_) {
        qWarning() << "camera not selected";
        return false;
    }
    const int before = framesOf(world_->camera(), 3, 0x023).size();
    QTest::keyPress(world_->window(), Qt::Key_Right);
    QTest::keyRelease(world_->window(), Qt::Key_Right);
    // The press sends the speed, the release the stop.
    return waitFor(
        [this, before] { return framesOf(world_->camera(), 3, 0x023).size() >= before + 2; },
        kStepMs);
}

// Back on the bus as the UVC camera with this version, shown so, and answering the controls.
bool TestWindowInNamespace::usableAgain(const QString& version)
{
    UvcDevice* dev = world_->waitForCamera(UvcDevice::UVC_MODE, kStepMs);
    if (dev == nullptr || dev->dev_version_ != version
        || world_->registry()->getDevVersion(world_->cameraName()) != version) {
        qWarning() << "camera not back with version" << version;
        return false;
    }
    if (!waitFor([this, &version] { return world_->firmwareVersionShown() == version; }, kStepMs)) {
        qWarning() << "version row shows" << world_->firmwareVersionShown();
        return false;
    }
    return steersCamera();
}

QList<GlobalParams::UgProgressEnum> TestWindowInNamespace::reportTypes() const
{
    QList<GlobalParams::UgProgressEnum> types;
    for (const Report& report : reports_)
        types.append(report.type);
    return types;
}

bool TestWindowInNamespace::reportsName(const QByteArray& uuid) const
{
    const QString hex = QString::fromLatin1(uuid.toHex());
    return !reports_.isEmpty()
           && std::all_of(reports_.cbegin(), reports_.cend(), [&hex](const Report& r) {
                  return r.uuid.compare(hex, Qt::CaseInsensitive) == 0;
              });
}

void TestWindowInNamespace::comeBackWithOldVersion(QObject& scope)
{
    connect(
        &GlobalParams::get(), &GlobalParams::devUpgradeProgress, &scope,
        [this](GlobalParams::UgProgressEnum type, const QString&, const QString&) {
            if (type == GlobalParams::UgSuccess)
                world_->camera().setVersion(kalo::pc::Util::verStrToUint(kOldVersion));
        },
        Qt::DirectConnection);
}

// From "Update" in the settings pane to the camera back in UVC with the new firmware: the
// download of the cloud's package, its per-device package derived for the camera, which
// fetches it from the pane's service, checks every digest itself, writes it and reboots.
void TestWindowInNamespace::cloudUpgrade()
{
    const QString source = WindowWorld::buildPackage(world_->cloudDir(), kNewVersion, 60000);
    QVERIFY(!source.isEmpty());
    const QString name = QFileInfo(source).fileName();
    const QByteArray published = readAll(source);
    UvcDevice* dev = startWithCamera(world_->healthyCamera());
    QVERIFY(dev != nullptr);
    const QByteArray uuid = dev->dev_uuid_;
    const QString address = dev->dev_ip_;

    // How the camera moves across the bus, as the registry announces it while this case runs.
    QStringList moves;
    QObject watch;
    kalo::pc::UvcDevices* registry = world_->registry();
    connect(registry, &kalo::pc::UvcDevices::devChanged, &watch,
            [&moves, registry, this](QByteArray, bool flag) {
                UvcDevice* camera = registry->getDevByName(world_->cameraName());
                if (!flag || camera == nullptr)
                    moves << "gone";
                else
                    moves << (camera->dev_mode_ == UvcDevice::NET_MODE ? "network " : "uvc ")
                                 + camera->dev_ip_;
            });
    world_->openSettings();
    QVERIFY(world_->pane()->isVisible());
    QCOMPARE(world_->firmwareVersionShown(), kOldVersion);
    QVERIFY(
        waitFor([this] { return !world_->paneButton("pbFirmwareUpdate")->isHidden(); }, kStepMs));
    UpgradeSeen seen;
    const QString stuck = runCloudUpgrade(true, seen);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));

    QCOMPARE(seen.question.title, QString("Firmware upgrade info"));
    QCOMPARE(seen.question.text, "New firmware is available: " + kNewVersion + "!");
    QVERIFY(seen.question.no_shown);
    QCOMPARE(seen.download_title, QString("Downloading Firmware"));
    QCOMPARE(seen.download.bar, 100);
    QCOMPARE(seen.download.colour, kGreen);
    QCOMPARE(seen.outcome.bar, 100);
    QCOMPARE(seen.outcome.colour, kGreen);
    QCOMPARE(seen.outcome.info, kWarning);

    QCOMPARE(world_->cloud().downloads(), QStringList{name});
    QCOMPARE(WindowWorld::filesIn(world_->firmwareDir()), (QStringList{name, "Ugsys_" + name}));
    QCOMPARE(readAll(world_->firmwareDir() + "/" + name), published);

    // Told to fetch from the PC's side of its link and the pane's service, it asked for its
    // offer, fetched the package of that version and asked for the go-ahead, all answered.
    QCOMPARE(world_->network().upgradeRequests().size(), 1);
    QCOMPARE(world_->network().upgradeRequests().first().server_ip,
             SimLinkAddresses::pcAddress(address));
    QCOMPARE(world_->network().upgradeRequests().first().server_port, WindowWorld::kServicePort);
    QStringList asked;
    for (const kalo::pc::SimClientRecord& record : world_->network().clientRequests()) {
        QCOMPARE(record.status, 200);
        asked.append(record.target.section(QLatin1Char('?'), 0, 0));
    }
    QCOMPARE(asked, (QStringList{"/query", "/download", "/common"}));
    QVERIFY(world_->network().clientRequests().at(1).target.endsWith("&version=" + kNewVersion));

    const QList<GlobalParams::UgProgressEnum> types = reportTypes();
    QCOMPARE(types.first(), GlobalParams::UgStart);
    QCOMPARE(types.last(), GlobalParams::UgSuccess);
    QVERIFY(types.count(GlobalParams::UgProgress) >= 5);
    QVERIFY(!types.contains(GlobalParams::UgError));
    QVERIFY(reportsName(uuid));

    QVERIFY(usableAgain(kNewVersion));
    QVERIFY(
        waitFor([this] { return world_->paneButton("pbFirmwareUpdate")->isHidden(); }, kStepMs));
    QCOMPARE(moves, (QStringList{"gone", "network " + address, "gone", "uvc " + address}));
    QCOMPARE(world_->listed(), QStringList{world_->cameraName()});
    QCOMPARE(world_->registry()->getDevByName(world_->cameraName())->dev_ip_, address);
    QCOMPARE(WindowWorld::filesIn(world_->cameraTempDir()), QStringList());
}

void TestWindowInNamespace::manualUpgrade_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("backUpgraded");
    QTest::newRow("valid package") << true << true;
    QTest::newRow("valid package, camera back with the old version") << true << false;
    QTest::newRow("package fails verification") << false << false;
}

// The maintenance page's upgrade from a file the user picks: a good package replaces the
// store's and the camera upgrades from it; one whose digest does not hold is refused before
// the store or the camera is touched.
void TestWindowInNamespace::manualUpgrade()
{
    QFETCH(bool, valid);
    QFETCH(bool, backUpgraded);
    // The store holds the package of an earlier upgrade with its per-device companion.
    const QString earlier = WindowWorld::buildPackage(world_->firmwareDir(), "1.0.0.1", 20000);
    QVERIFY(!earlier.isEmpty());
    QVERIFY(UpgradePackages::write(
        world_->firmwareDir() + "/Ugsys_" + QFileInfo(earlier).fileName(), "derived earlier"));
    const QMap<QString, QByteArray> store_before = snapshot(world_->firmwareDir());
    QTemporaryDir elsewhere;
    const QString chosen = WindowWorld::buildPackage(elsewhere.path(), kNewVersion, 60000);
    QVERIFY(!chosen.isEmpty());
    if (!valid) {
        QByteArray package = readAll(chosen);
        package[package.size() - 1] = char(package.at(package.size() - 1) ^ 0x01);
        QVERIFY(UpgradePackages::write(chosen, package));
    }
    const QString name = QFileInfo(chosen).fileName();
    // The cloud offers the version the user picked, so the row offers it too until then.
    QVERIFY(!WindowWorld::buildPackage(world_->cloudDir(), kNewVersion, 20000).isEmpty());
    UvcDevice* dev = startWithCamera(world_->healthyCamera());
    QVERIFY(dev != nullptr);
    const QByteArray uuid = dev->dev_uuid_;
    world_->openSettings();
    QVERIFY(
        waitFor([this] { return !world_->paneButton("pbFirmwareUpdate")->isHidden(); }, kStepMs));
    world_->paneButton("pbForMore")->click();
    auto* more = shownWindow<ForMoreUi>();
    QVERIFY(more != nullptr);
    QObject rollback;
    if (valid && !backUpgraded)
        comeBackWithOldVersion(rollback);

    std::vector<ModalScript::Step> steps{
        {"file dialog", [] { return shownFileDialog() != nullptr; },
         [&chosen] {
             QFileDialog* dialog = shownFileDialog();
             // Typed in, as a user does.
             dialog->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);
             static_cast<QDialog*>(dialog)->accept();
         }}};
    UpgradeSeen seen;
    InfoShown refused;
    if (valid) {
        addUpgradeSteps(steps, seen);
    } else {
        steps.push_back({"refused", [] { return shownInfoDialog() != nullptr; },
                         [&refused] {
                             refused = InfoShown::of(shownInfoDialog());
                             press(shownInfoDialog(), "pbYes");
                         }});
    }
    ModalScript script(steps, 3 * kStepMs);
    more->findChild<QPushButton*>("pbFirmwareUpgrade")->click();
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));

    if (!valid) {
        QCOMPARE(refused.title, QString("Firmware Invalid"));
        QCOMPARE(refused.text, QString("Please select valid firmware package and try again!"));
        QCOMPARE(snapshot(world_->firmwareDir()), store_before);
        QVERIFY(framesOf(world_->camera(), 8, 0x061).isEmpty());
        QVERIFY(world_->network().upgradeRequests().isEmpty());
        QVERIFY(reports_.isEmpty());
        QVERIFY(usableAgain(kOldVersion));
        return;
    }
    QVERIFY(seen.upgrade_shown);
    if (!backUpgraded) {
        QCOMPARE(seen.outcome.colour, kRed);
        QCOMPARE(seen.outcome_title, QString("Upgrade Failed"));
        QCOMPARE(seen.outcome.info, "The device restarted with version " + kOldVersion
                                        + " instead of " + kNewVersion + ".");
        QVERIFY(usableAgain(kOldVersion));
        return;
    }
    QCOMPARE(seen.outcome.bar, 100);
    QCOMPARE(seen.outcome.colour, kGreen);
    QCOMPARE(reportTypes().first(), GlobalParams::UgStart);
    QCOMPARE(reportTypes().last(), GlobalParams::UgSuccess);
    QVERIFY(reportsName(uuid));
    // The service derived the camera's package from the one the user chose.
    QCOMPARE(WindowWorld::filesIn(world_->firmwareDir()), (QStringList{name, "Ugsys_" + name}));
    QCOMPARE(readAll(world_->firmwareDir() + "/" + name), readAll(chosen));
    QVERIFY(usableAgain(kNewVersion));
    QVERIFY(
        waitFor([this] { return world_->paneButton("pbFirmwareUpdate")->isHidden(); }, kStepMs));
}

void TestWindowInNamespace::logExport_data()
{
    QTest::addColumn<bool>("returns");
    QTest::newRow("camera comes back in network mode") << true;
    QTest::newRow("camera never comes back in network mode") << false;
}

// The maintenance page's log export: the camera switches to its network personality, the
// archive it sends is saved under log/ with the date before its own name, and it reboots;
// one that never comes back leaves the page waiting for its whole wait, then saying so.
void TestWindowInNamespace::logExport()
{
    QFETCH(bool, returns);
    SimCameraNetConfig config = world_->healthyCamera();
    config.stays_off_after_switch = !returns;
    QVERIFY(startWithCamera(config) != nullptr);
    world_->openSettings();
    world_->paneButton("pbForMore")->click();
    auto* more = shownWindow<ForMoreUi>();
    QVERIFY(more != nullptr);

    InfoShown waiting;
    InfoShown done;
    ModalScript script(
        {{"waiting",
          [] { return shownInfoDialog() && !InfoShown::of(shownInfoDialog()).yes_enabled; },
          [&waiting] { waiting = InfoShown::of(shownInfoDialog()); }},
         {"done", [] { return shownInfoDialog() && InfoShown::of(shownInfoDialog()).yes_enabled; },
          [&done] {
              done = InfoShown::of(shownInfoDialog());
              press(shownInfoDialog(), "pbYes");
          }}},
        ForMoreUi::kNetModeWaitMs + kStepMs);
    more->findChild<QPushButton*>("pbExportLog")->click();
    QVERIFY2(waitFor([&script] { return script.done(); }, ForMoreUi::kNetModeWaitMs + kStepMs),
             qPrintable(script.stuckAt()));

    QCOMPARE(waiting.title, QString("Extracting Log"));
    QCOMPARE(waiting.text, QString("Please waiting and keep the device connected!"));
    QCOMPARE(done.title, QString("Extracting Log"));
    const QStringList logs = WindowWorld::filesIn(world_->logDir());
    if (!returns) {
        QCOMPARE(done.text, QString("Extract log failed, please try again later!"));
        QCOMPARE(logs, QStringList());
        QCOMPARE(world_->network().mode(), SimCameraNetwork::Mode::Off);
        QVERIFY(world_->registry()->cameras().isEmpty());
        QCOMPARE(world_->listed(), QStringList{kPlaceholder});
        // Plugged in again, it is the camera it was.
        world_->network().plug();
        QVERIFY(usableAgain(kOldVersion));
        return;
    }
    QCOMPARE(logs.size(), 1);
    // The path is shown with invisible break points so that the label can wrap it.
    QCOMPARE(done.text.remove(QChar(0x200B)),
             QString("Extract log file successfully and device will reboot now!\nSaved to: ")
                 + QDir::cleanPath(QDir(world_->logDir()).absoluteFilePath(logs.first())));
    QVERIFY2(
        QRegularExpression("^\\d{8}_\\d{6}_camera_log\\.tar\\.gz$").match(logs.first()).hasMatch(),
        qPrintable(logs.first()));
    QVERIFY2(logs.first().startsWith(QDate::currentDate().toString("yyyyMMdd"))
                 || logs.first().startsWith(QDate::currentDate().addDays(-1).toString("yyyyMMdd")),
             qPrintable(logs.first()));
    QVERIFY(readAll(world_->logDir() + "/" + logs.first()).startsWith("\x1f\x8b"));
    bool rebooted = false;
    for (const SimHttpRecord& record : world_->network().requests())
        rebooted = rebooted || (record.path == "/run_shell_script" && record.body == "reboot");
    QVERIFY(rebooted);
    QVERIFY(usableAgain(kOldVersion));
}

// At start a newer application image is offered; taken, it is downloaded, handed to the
// platform's tool with its path as one argument, and the application's event loop ends with
// success.
void TestWindowInNamespace::selfUpdate()
{
    const QString name = QStringLiteral("Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg");
    const QByteArray image = QByteArray("disk image ") + QByteArray(300000, 'i');
    QVERIFY(UpgradePackages::write(world_->cloudDir() + "/" + name, image));
    QTemporaryDir tools;
    const QString recorder = writeRecorder(tools.path());
    QVERIFY(!recorder.isEmpty());
    world_->startWindow();
    world_->pane()->setDiskImageOpener(DiskImageOpener(recorder, {"attach"}));
    QSignalSpy quit(world_->pane(), &SystemSettingUi::quitRequested);

    InfoShown question;
    ProgressShown downloaded{};
    QString download_title;
    ModalScript script({{"question", [] { return shownInfoDialog() != nullptr; },
                         [&question] {
                             question = InfoShown::of(shownInfoDialog());
                             press(shownInfoDialog(), "pbYes");
                         }},
                        {"download over",
                         [] {
                             auto* dialog = shownWindow<DownloadProgress>();
                             return dialog && progressOver(ProgressShown::of(*dialog));
                         },
                         [&] {
                             auto* dialog = shownWindow<DownloadProgress>();
                             downloaded = ProgressShown::of(*dialog);
                             download_title = dialog->findChild<QLabel*>("lbTitle")->text();
                         }}},
                       kStepMs);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kWatchdogExit); });
    watchdog.start(2 * kStepMs);
    const int code = QApplication::exec();
    watchdog.stop();

    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(code, 0);
    QCOMPARE(quit.count(), 1);
    QCOMPARE(question.title, QString("Software upgrade info"));
    QCOMPARE(question.text, QString("New software is available: 0.1.21.0!"));
    QVERIFY(question.no_shown);
    QCOMPARE(download_title, QString("Downloading Software"));
    QCOMPARE(downloaded.bar, 100);
    QCOMPARE(downloaded.colour, kGreen);
    QVERIFY(!world_->paneButton("pbSoftwareUpdate")->isHidden());
    QCOMPARE(world_->cloud().downloads(), QStringList{name});
    const QString path = kalo::pc::SoftwareUpdateFlow::imageDir() + name;
    QVERIFY(path.startsWith(tmp_->path() + "/"));
    QCOMPARE(readAll(path), image);
    QTRY_COMPARE_WITH_TIMEOUT(recordedArguments(recorder), QStringList({"attach", path}), kStepMs);
}

void TestWindowInNamespace::cloudFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("connection dropped mid-download") << "cut";
    QTest::newRow("package MD5 mismatch") << "md5";
}

// A download that goes wrong ends in the download dialog, leaves nothing in the store and
// never reaches the camera; the next run against a healthy cloud fetches the package whole
// and upgrades the camera.
void TestWindowInNamespace::cloudFaults()
{
    QFETCH(QString, fault);
    const QString source = WindowWorld::buildPackage(world_->cloudDir(), kNewVersion, 600000);
    QVERIFY(!source.isEmpty());
    const QString name = QFileInfo(source).fileName();
    const QByteArray published = readAll(source);
    QVERIFY(startWithCamera(world_->healthyCamera()) != nullptr);
    world_->openSettings();
    QVERIFY(
        waitFor([this] { return !world_->paneButton("pbFirmwareUpdate")->isHidden(); }, kStepMs));

    SimCloudBehaviour broken;
    if (fault == "cut") {
        broken.cut_after = published.size() / 2;
    } else {
        broken.edit_answer = [](QJsonObject& answer) {
            QJsonArray packages = answer.value("packages").toArray();
            if (packages.isEmpty())
                return;
            QJsonObject package = packages.first().toObject();
            package.insert("md5", QString(32, QLatin1Char('0')));
            packages.replace(0, package);
            answer.insert("packages", packages);
        };
    }
    world_->cloud().setBehaviour(broken);
    UpgradeSeen failed;
    const QString stuck = runCloudUpgrade(false, failed);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));
    QCOMPARE(failed.download.colour, kRed);
    QCOMPARE(failed.download.info, kDownloadFailed);
    QCOMPARE(world_->cloud().downloads(), QStringList{name});
    QCOMPARE(WindowWorld::filesIn(world_->firmwareDir()), QStringList());
    QVERIFY(framesOf(world_->camera(), 8, 0x061).isEmpty());
    QVERIFY(world_->network().upgradeRequests().isEmpty());
    QVERIFY(steersCamera());

    world_->cloud().setBehaviour(SimCloudBehaviour());
    UpgradeSeen again;
    const QString stuck_again = runCloudUpgrade(true, again);
    QVERIFY2(stuck_again.isEmpty(), qPrintable(stuck_again));
    QCOMPARE(again.download.colour, kGreen);
    QCOMPARE(again.outcome.bar, 100);
    QCOMPARE(world_->cloud().downloads(), (QStringList{name, name}));
    QCOMPARE(WindowWorld::filesIn(world_->firmwareDir()), (QStringList{name, "Ugsys_" + name}));
    QCOMPARE(readAll(world_->firmwareDir() + "/" + name), published);
    QCOMPARE(reportTypes().last(), GlobalParams::UgSuccess);
    QVERIFY(usableAgain(kNewVersion));
}

void TestWindowInNamespace::cameraFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<QString>("message");

    QTest::newRow("error then failure")
        << "fail while writing" << 180000 << QString("Upgrade failed: Writing packet ");
    // The dialog's wait for a word from the camera, shortened from its three minutes; the
    // camera is gone a second or two into it.
    QTest::newRow("unplugged mid-download") << "unplug" << 8000 << kNoResponse;
    // The camera says it upgraded, yet restarts with the firmware it had.
    QTest::newRow("back with the old version")
        << "old version back" << 180000
        << "The device restarted with version " + kOldVersion + " instead of " + kNewVersion + ".";
}

// The camera's upgrade going wrong ends in the upgrade dialog's message, the camera's own or
// the dialog's time-out, shown as a failure until closed; the store keeps the
// package whole, and the camera, once it is on the bus again, runs its old firmware.
void TestWindowInNamespace::cameraFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, timeout_ms);
    QFETCH(QString, message);
    // Large enough that the camera is still fetching when it drops off.
    const QString source = WindowWorld::buildPackage(world_->cloudDir(), kNewVersion, 3000000);
    QVERIFY(!source.isEmpty());
    const QString name = QFileInfo(source).fileName();
    const QByteArray published = readAll(source);
    SimCameraNetConfig config = world_->healthyCamera();
    if (fault == "unplug")
        config.upgrader.faults.unplug_after_bytes = 256 * 1024;
    else if (fault == "fail while writing")
        config.upgrader.faults.fail_while_writing = true;
    UvcDevice* dev = startWithCamera(config);
    QVERIFY(dev != nullptr);
    const QByteArray uuid = dev->dev_uuid_;
    world_->openSettings();
    world_->pane()->setUpgradeTimeoutMs(timeout_ms);
    QObject rollback;
    if (fault == "old version back")
        comeBackWithOldVersion(rollback);
    const QString history = world_->logDir() + "/upgrade-history.jsonl";
    QFile::remove(history);
    UpgradeSeen seen;
    const QString stuck = runCloudUpgrade(true, seen);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));

    QCOMPARE(seen.outcome.colour, kRed);
    QCOMPARE(seen.outcome_title, QString("Upgrade Failed"));
    QVERIFY2(seen.outcome.info.startsWith(message), qPrintable(seen.outcome.info));
    QVERIFY(seen.outcome.bar < 100);
    const QList<GlobalParams::UgProgressEnum> types = reportTypes();
    QCOMPARE(types.first(), GlobalParams::UgStart);
    QCOMPARE(types.contains(GlobalParams::UgSuccess), fault == "old version back");
    QVERIFY(reportsName(uuid));
    // One line for the attempt, once its outcome is known.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(history), kStepMs);
    const QList<QByteArray> lines = readAll(history).split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject line = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(line.value("uuid").toString(), QString::fromLatin1(uuid.toHex().toUpper()));
    QCOMPARE(line.value("from").toString(), kOldVersion);
    QCOMPARE(line.value("to").toString(), kNewVersion);
    QCOMPARE(line.value("result").toString(), QString("Failed"));
    QVERIFY2(line.value("failure").toString().startsWith(message),
             qPrintable(line.value("failure").toString()));
    QCOMPARE(WindowWorld::filesIn(world_->firmwareDir()), (QStringList{name, "Ugsys_" + name}));
    QCOMPARE(readAll(world_->firmwareDir() + "/" + name), published);
    QCOMPARE(WindowWorld::filesIn(world_->cameraTempDir()), QStringList());
    if (fault == "unplug") {
        QCOMPARE(world_->network().mode(), SimCameraNetwork::Mode::Off);
        QVERIFY(!types.contains(GlobalParams::UgError));
        QVERIFY(world_->registry()->cameras().isEmpty());
        QCOMPARE(world_->listed(), QStringList{kPlaceholder});
        world_->plugCamera(world_->healthyCamera());
    } else if (fault == "fail while writing") {
        QCOMPARE(types.mid(types.size() - 2), (QList<GlobalParams::UgProgressEnum>{
                                                  GlobalParams::UgError, GlobalParams::UgFailed}));
    }
    QVERIFY(usableAgain(kOldVersion));
}

// Outside the namespace: makes it, runs this binary again inside it for one scenario at a
// time and reports its verdict and how long it took.
class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void inPrivateNetworkNamespace_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("cloud upgrade") << "cloudUpgrade";
        QTest::newRow("manual upgrade") << "manualUpgrade";
        QTest::newRow("log export") << "logExport";
        QTest::newRow("self-update") << "selfUpdate";
        QTest::newRow("cloud faults") << "cloudFaults";
        QTest::newRow("camera faults") << "cameraFaults";
    }

    void inPrivateNetworkNamespace()
    {
        QFETCH(QString, function);
        if (!NamespaceChild::available())
            QSKIP("cannot create a private network namespace here");
        QElapsedTimer took;
        took.start();
        const NamespaceChild::Outcome outcome
            = NamespaceChild::run(kChildFlag, {function}, kChildMs);
        qInfo().noquote() << function << "took" << took.elapsed() << "ms";
        QVERIFY2(outcome.passed, outcome.verdict().constData());
    }

private:
    static constexpr int kChildMs = 240000;
};

int main(int argc, char** argv)
{
    if (NamespaceChild::isChild(kChildFlag)) {
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        TestWindowInNamespace test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestWindowEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_e2e.moc"
