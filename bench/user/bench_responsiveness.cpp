// How late the GUI thread's event loop runs while the window downloads a firmware package
// from the cloud stand-in and while its PC-side service serves the per-device package to
// the simulated camera, while the user re-selects cameras, re-plugs one, recalls presets and
// upgrades a camera by hand from a large package: a 5 ms probe timer on the GUI thread, its
// lateness per phase. The cloud phases run in the demo's world (bus, camera with its own
// upgrade client, cloud) inside a private network namespace, with a package large enough
// that each phase lasts seconds; the others on simulated cameras on a simulated bus.
//
//   ctest --test-dir build -R bench_responsiveness -V

#include "factory/ModalScript.h"
#include "sim/demo/DemoNamespace.h"
#include "sim/demo/DemoWorld.h"
#include "source/image/icon/ImageResources.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/PresetPosition.h"
#include "user/ProgressShown.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"
#include "user/WindowRig.h"

#include "e2e/UpgradePackages.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using kalo::pc::DemoWorld;
using kalo::pc::GlobalParams;
using kalo::pc::PresetPos;
using kalo::pc::SimCamera;

namespace {

constexpr int kProbeMs = 5;
// The per-device package comes out just under what the simulated camera takes (its flash).
constexpr int kPacket0Bytes = 60 * 1024 * 1024;
constexpr int kFlowBoundMs = 300000;
// The package a user picks for a manual upgrade.
constexpr int kManualPacket0Bytes = 256 * 1024 * 1024;
// Selections, recalls and re-plugs per phase.
constexpr int kRounds = 40;
constexpr int kReplugs = 10;
constexpr int kStepMs = 30000;
constexpr int kSelectionPauseMs = 50;

// A precise timer on the GUI thread: each tick notes how much later than due it ran, under
// the phase the window is in at that moment.
class LatenessProbe : public QObject
{
public:
    enum Phase {
        kOther,
        kCloudDownload,
        kCameraUpgrade,
        kSelection,
        kReplug,
        kPresetRecall,
        kManualUpgrade,
        kPhases
    };

    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &LatenessProbe::tick);
        since_.start();
        timer_.start(kProbeMs);
    }

    // Ticks count under phase from now on; kOther goes back to telling the phase by the
    // windows shown.
    void setPhase(Phase phase) { phase_ = phase; }

    void report(Phase phase, const char* name) const
    {
        std::vector<double> sorted = late_[phase];
        if (sorted.empty()) {
            std::printf("%-34s no samples\n", name);
            return;
        }
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double q) {
            return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
        };
        const long over
            = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms >= 50.0; });
        std::printf("%-34s %7zu ticks  lateness p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  "
                    ">=50 ms: %ld\n",
                    name, sorted.size(), at(0.50), at(0.99), sorted.back(), over);
        std::fflush(stdout);
    }

private:
    void tick()
    {
        const double elapsed = since_.nsecsElapsed() / 1e6;
        since_.restart();
        Phase phase = phase_;
        if (phase == kOther && shownWindow<DownloadProgress>())
            phase = kCloudDownload;
        else if (phase == kOther && shownWindow<UpgradeProgress>())
            phase = kCameraUpgrade;
        const double late = std::max(0.0, elapsed - kProbeMs);
        // Named in the log right after whatever held the loop, so a stall can be traced.
        if (late >= 50.0)
            qInfo("probe: event loop %.1f ms late", late);
        late_[phase].push_back(late);
    }

    QTimer timer_;
    QElapsedTimer since_;
    std::vector<double> late_[kPhases];
    Phase phase_ = kOther;
};

// The main window on simulated cameras, each plugged in, announced and selected once.
struct CameraWindow
{
    explicit CameraWindow(int cameras)
    {
        for (int i = 0; i < cameras; ++i)
            this->cameras.append(bus.add(CameraBus::cameraConfig(i + 1)));
        window = std::make_unique<MainUserUi>(bus.registry(), nullptr);
        window->show();
        list = window->findChild<QComboBox*>("cbConnectStatus");
    }

    // Plugs every camera in and waits until the first is selected with its answers shown.
    bool plugAll()
    {
        for (const auto& camera : qAsConst(cameras))
            bus.plug(camera);
        return spinUntil([this] { return list->count() == cameras.size() && shows(0); }, kStepMs)
               && bus.settle(cameras.first());
    }
    bool shows(int index) const
    {
        return list->currentText() == CameraBus::nameOf(cameras[index]->config());
    }

    CameraBus bus;
    QList<std::shared_ptr<SimCamera>> cameras;
    std::unique_ptr<MainUserUi> window;
    QComboBox* list = nullptr;
};

void printPerStep(const char* what, int steps, qint64 total_ms)
{
    std::printf("%s: %d in %lld ms, %.1f ms each\n", what, steps, static_cast<long long>(total_ms),
                double(total_ms) / steps);
    std::fflush(stdout);
}

} // namespace

class BenchResponsiveness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cloudUpgrade();
    void cameraSelection();
    void replug();
    void presetRecall();
    void manualUpgrade();
};

void BenchResponsiveness::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("PRAVIX_SIM_NETNS"), "needs a private network namespace");
    initImageResources();
    startFromDefaultSettings();
    // DemoWorld's cloud serves this tree's cloud/ directory; the store starts empty.
    const QString cloud = treeDir("cloud");
    QDir(cloud).removeRecursively();
    QDir(treeDir("firmware")).removeRecursively();
    QVERIFY(QDir().mkpath(cloud));
    QVERIFY(QDir().mkpath(treeDir("firmware")));
    QString error;
    QVERIFY2(!UpgradePackages::build(cloud, "1.0.0.0", kPacket0Bytes, &error).isEmpty(),
             qPrintable(error));
    // The store's place, which the application joins onto its executable's directory.
    GlobalParams::get().firmware_dir = QStringLiteral("/../firmware/");
    // The camera is told the service's port, so it must be a real one; the namespace is this
    // process's own, so the usual port is free.
    GlobalParams::get().host_port = 10086;
}

void BenchResponsiveness::cloudUpgrade()
{
    auto* world = new DemoWorld(nullptr);
    auto window = std::make_unique<MainUserUi>([world] { return world->makeRegistry(); }, nullptr);
    world->setParent(window.get());
    window->show();
    auto* list = window->findChild<QComboBox*>("cbConnectStatus");
    QTRY_VERIFY_WITH_TIMEOUT(list->currentText().startsWith("PRAVIX_Kivu_"), 30000);

    LatenessProbe probe;
    window->findChild<QPushButton*>("pbSystemSetting")->click();
    // The pane is a window of its own beside the main window.
    QPushButton* update = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        shownWindow<SystemSettingUi>()
            && (update
                = shownWindow<SystemSettingUi>()->findChild<QPushButton*>("pbFirmwareUpdate"))
            && update->isVisible(),
        30000);

    QElapsedTimer download_time;
    qint64 download_ms = 0;
    ModalScript script(
        {{"question", [] { return shownInfoDialog() != nullptr; },
          [&download_time] {
              download_time.start();
              press(shownInfoDialog(), "pbYes");
          }},
         {"camera upgrading", [] { return shownWindow<UpgradeProgress>() != nullptr; },
          [&] { download_ms = download_time.elapsed(); }},
         {"camera upgraded",
          [] {
              auto* dialog = shownWindow<UpgradeProgress>();
              return dialog && ProgressShown::of(*dialog).bar == 100;
          },
          [] {}}},
        kFlowBoundMs);
    QElapsedTimer upgrade_time;
    upgrade_time.start();
    update->click();
    // The flow may run its dialogs inside the click or after it returned.
    QVERIFY2(spinUntil([&script] { return script.done(); }, kFlowBoundMs),
             qPrintable(script.stuckAt()));
    const qint64 total_ms = upgrade_time.elapsed();

    const qint64 package
        = QFileInfo(treeDir("firmware") + "/" + UpgradePackages::fileName("1.0.0.0")).size();
    std::printf("package %.1f MB; download and derivation %lld ms; whole upgrade %lld ms\n",
                package / 1e6, static_cast<long long>(download_ms),
                static_cast<long long>(total_ms));
    probe.report(LatenessProbe::kCloudDownload, "during the cloud download");
    probe.report(LatenessProbe::kCameraUpgrade, "while the camera upgrades");
    probe.report(LatenessProbe::kOther, "before and between");
}

// Back and forth between two cameras, each selection waited for until its answers are shown.
void BenchResponsiveness::cameraSelection()
{
    CameraWindow rig(2);
    QVERIFY(rig.plugAll());
    LatenessProbe probe;
    probe.setPhase(LatenessProbe::kSelection);
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= kRounds; ++i) {
        rig.list->setCurrentIndex(i % 2);
        QVERIFY(rig.bus.settle(rig.cameras[i % 2]));
        // A user's pace: the camera's status polls and the probe run between selections.
        spinUntil([] { return false; }, kSelectionPauseMs);
    }
    printPerStep("selections", kRounds, clock.elapsed());
    probe.report(LatenessProbe::kSelection, "re-selecting between two cameras");
}

// The selected camera unplugged and plugged back in, until it is selected again.
void BenchResponsiveness::replug()
{
    CameraWindow rig(1);
    QVERIFY(rig.plugAll());
    const auto& camera = rig.cameras.first();
    LatenessProbe probe;
    probe.setPhase(LatenessProbe::kReplug);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kReplugs; ++i) {
        QVERIFY(rig.bus.unplug(camera));
        QVERIFY(spinUntil([&rig] { return !rig.shows(0); }, kStepMs));
        QVERIFY(rig.bus.plug(camera));
        QVERIFY(spinUntil([&rig] { return rig.shows(0); }, kStepMs));
        QVERIFY(rig.bus.settle(camera));
    }
    printPerStep("re-plugs", kReplugs, clock.elapsed());
    probe.report(LatenessProbe::kReplug, "unplugging and re-plugging");
}

// Two stored presets recalled in turn, each until the camera has taken its move.
void BenchResponsiveness::presetRecall()
{
    GlobalParams& params = GlobalParams::get();
    for (int i = 0; i < 2; ++i) {
        PresetPos& slot = params.preset_pos[i];
        slot.x_ = static_cast<int16_t>(1000 * (i + 1));
        slot.y_ = static_cast<int16_t>(-500 * i);
        slot.z_ = 300;
        slot.zoom_ = 1.0 + 0.5 * i;
        slot.name_ = QStringLiteral("bench %1").arg(i);
        slot.used_ = true;
    }
    CameraWindow rig(1);
    QVERIFY(rig.plugAll());
    const auto& camera = rig.cameras.first();
    QList<PresetPosition*> presets = rig.window->findChildren<PresetPosition*>();
    std::sort(presets.begin(), presets.end(),
              [](PresetPosition* a, PresetPosition* b) { return a->index_ < b->index_; });
    LatenessProbe probe;
    probe.setPhase(LatenessProbe::kPresetRecall);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds; ++i) {
        presets[i % 2]->click();
        QVERIFY(spinUntil([&camera, i] { return framesOf(*camera, 2, 0x006).size() == i + 1; },
                          kStepMs));
        QVERIFY(rig.bus.settle(camera));
    }
    printPerStep("preset recalls", kRounds, clock.elapsed());
    probe.report(LatenessProbe::kPresetRecall, "recalling presets");
    for (PresetPos& slot : params.preset_pos)
        slot = PresetPos();
}

// The maintenance page's upgrade from a package the user picks: the file dialog, the check
// and the copy into the store, up to the upgrade dialog, which a reported failure ends.
void BenchResponsiveness::manualUpgrade()
{
    const QString dir = treeDir("manual");
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    QString error;
    const QString package = UpgradePackages::build(dir, "1.0.0.1", kManualPacket0Bytes, &error);
    QVERIFY2(!package.isEmpty(), qPrintable(error));

    CameraWindow rig(1);
    QVERIFY(rig.plugAll());
    auto* page = topLevel<ForMoreUi>();
    QVERIFY(page);
    const QString uuid
        = QString::fromLatin1(rig.cameras.first()->config().unique_id.toHex().toUpper());
    QElapsedTimer clock;
    qint64 dialog_ms = 0;
    ModalScript script(
        {{"file dialog",
          [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              dialog->findChild<QLineEdit*>("fileNameEdit")->setText(package);
              clock.start();
              static_cast<QDialog*>(dialog)->accept();
          }},
         {"upgrade dialog", [] { return shownWindow<UpgradeProgress>() != nullptr; },
          [&] {
              dialog_ms = clock.elapsed();
              emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgFailed, uuid,
                                                          QStringLiteral("failed"));
          }}},
        kFlowBoundMs);
    LatenessProbe probe;
    probe.setPhase(LatenessProbe::kManualUpgrade);
    page->findChild<QPushButton*>("pbFirmwareUpgrade")->click();
    QVERIFY2(spinUntil([&script] { return script.done(); }, kFlowBoundMs),
             qPrintable(script.stuckAt()));
    probe.setPhase(LatenessProbe::kOther);

    std::printf("manual package %.1f MB; picked to upgrade dialog %lld ms\n",
                QFileInfo(package).size() / 1e6, static_cast<long long>(dialog_ms));
    probe.report(LatenessProbe::kManualUpgrade, "manual upgrade, check and copy");
    QDir(dir).removeRecursively();
    QFile::remove(treeDir("firmware") + "/" + QFileInfo(package).fileName());
}

int main(int argc, char** argv)
{
    kalo::pc::enterDemoNamespace();
    QApplication app(argc, argv);
    BenchResponsiveness bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_responsiveness.moc"
