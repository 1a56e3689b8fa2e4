// How late the GUI thread's event loop runs while the window downloads a firmware package
// from the cloud stand-in and while its PC-side service serves the per-device package to
// the simulated camera: a 5 ms probe timer on the GUI thread, its lateness per phase.
// The demo's world (bus, camera with its own upgrade client, cloud) inside a private network
// namespace, with a package large enough that each phase lasts seconds.
//
//   ctest --test-dir build -R bench_responsiveness -V

#include "factory/ModalScript.h"
#include "sim/demo/DemoNamespace.h"
#include "sim/demo/DemoWorld.h"
#include "source/image/icon/ImageResources.h"
#include "user/DownloadProgress.h"
#include "user/ProgressShown.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"
#include "user/WindowRig.h"

#include "e2e/UpgradePackages.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using kalo::pc::DemoWorld;
using kalo::pc::GlobalParams;

namespace {

constexpr int kProbeMs = 5;
// The per-device package comes out just under what the simulated camera takes (its flash).
constexpr int kPacket0Bytes = 60 * 1024 * 1024;
constexpr int kFlowBoundMs = 300000;

// A precise timer on the GUI thread: each tick notes how much later than due it ran, under
// the phase the window is in at that moment.
class LatenessProbe : public QObject
{
public:
    enum Phase { kOther, kCloudDownload, kCameraUpgrade, kPhases };

    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &LatenessProbe::tick);
        since_.start();
        timer_.start(kProbeMs);
    }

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
        Phase phase = kOther;
        if (shownWindow<DownloadProgress>())
            phase = kCloudDownload;
        else if (shownWindow<UpgradeProgress>())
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
};

} // namespace

class BenchResponsiveness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cloudUpgrade();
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
    GlobalParams::get().firmware_dir = treeDir("firmware");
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
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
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

int main(int argc, char** argv)
{
    kalo::pc::enterDemoNamespace();
    QApplication app(argc, argv);
    BenchResponsiveness bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_responsiveness.moc"
