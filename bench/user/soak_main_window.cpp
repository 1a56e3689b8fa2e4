// The main window on a simulated camera, driven the way a restless user would for a long
// time: pad drags, zoom, presets added, recalled and deleted, gimbal resets, and the camera
// pulled out and plugged back in every 30 s. Prints the resident memory along the way so a
// leak shows as a rising line, and fails only when the window stops finding the camera.
//
//   PRAVIX_SOAK_SECONDS=600 ctest --test-dir build -R soak_main_window -V
//
// Run it from the sanitizer build as well: any report there ends the run.

#include "source/image/icon/ImageResources.h"
#include "user/DirectionHandler.h"
#include "user/PresetPosition.h"
#include "user/WindowRig.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <random>

using kalo::pc::SimCamera;

namespace {

// The figures go straight to standard output: the test log stops passing messages on after
// its limit, and the window logs plenty in ten minutes.
template<typename... Args>
void figure(const char* format, Args... args)
{
    std::printf(format, args...);
    std::printf("\n");
    std::fflush(stdout);
}

constexpr int kDefaultSeconds = 600;
constexpr int kReplugPeriodMs = 30000;
// Far longer than the registry takes to see a camera leave or arrive and initialise it.
constexpr int kBusBoundMs = 20000;

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int soakSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PRAVIX_SOAK_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

} // namespace

class SoakMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initImageResources();
        startFromDefaultSettings();
    }
    void soak();

private:
    void dragThePad();
    void touchThePresets();

    std::mt19937 random_{20261218};
    MainUserUi* window_ = nullptr;
    DirectionHandler* pad_ = nullptr;
    int drags_ = 0;
    int zooms_ = 0;
    int preset_actions_ = 0;
    int resets_ = 0;
};

void SoakMainWindow::dragThePad()
{
    std::uniform_int_distribution<int> along(-pad_->width(), pad_->width());
    const QPoint centre(pad_->width() / 2, pad_->height() / 2);
    QPoint at = centre + QPoint(along(random_) / 2, along(random_) / 2);
    QTest::mousePress(pad_, Qt::LeftButton, {}, at);
    for (int step = 0; step < 10; ++step) {
        at += QPoint(along(random_) / 8, along(random_) / 8);
        QTest::mouseMove(pad_, at);
        QTest::qWait(60);
    }
    QTest::mouseRelease(pad_, Qt::LeftButton, {}, at);
    ++drags_;
}

void SoakMainWindow::touchThePresets()
{
    QList<PresetPosition*> shown;
    for (PresetPosition* preset : window_->findChildren<PresetPosition*>()) {
        if (!preset->isHidden())
            shown.append(preset);
    }
    auto* add = window_->findChild<QPushButton*>("pbPresetPositionAdd");
    const int choice = std::uniform_int_distribution<int>(0, 2)(random_);
    if (shown.isEmpty() || (choice == 0 && !add->isHidden())) {
        add->click();
    } else {
        PresetPosition* preset
            = shown.at(std::uniform_int_distribution<int>(0, shown.size() - 1)(random_));
        if (choice == 1)
            preset->click();
        else
            preset->actionDelete();
    }
    ++preset_actions_;
}

void SoakMainWindow::soak()
{
    const int seconds = soakSeconds();
    CameraBus bus;
    std::shared_ptr<SimCamera> camera = bus.add(CameraBus::cameraConfig(1));
    const QString name = CameraBus::nameOf(camera->config());
    QVERIFY(bus.plug(camera));
    // Every dialog the flows open (the reset's notice among them) is answered as it comes.
    DialogWatcher answers(QStringLiteral("pbYes"));

    auto owned = std::make_unique<MainUserUi>(bus.registry(), nullptr);
    window_ = owned.get();
    window_->show();
    pad_ = window_->findChild<DirectionHandler*>();
    auto* list = window_->findChild<QComboBox*>("cbConnectStatus");
    auto* slider = window_->findChild<QSlider*>("slZoom");
    auto* reset = window_->findChild<QPushButton*>("pbGimbalReset");
    QVERIFY(pad_ && list && slider && reset);
    QTRY_COMPARE_WITH_TIMEOUT(list->currentText(), name, kBusBoundMs);

    camera->clearRecords();
    const long start_kib = residentKiB();
    long peak_kib = start_kib;
    figure("soak: %d s, resident memory at start %ld KiB", seconds, start_kib);

    QElapsedTimer total;
    total.start();
    QElapsedTimer since_replug;
    since_replug.start();
    int replugs = 0;
    int returned = 0;
    std::uniform_int_distribution<int> action(0, 9);
    while (total.elapsed() < seconds * 1000LL) {
        const int chosen = action(random_);
        if (chosen < 5) {
            dragThePad();
        } else if (chosen < 8) {
            slider->setValue(std::uniform_int_distribution<int>(0, 100)(random_));
            ++zooms_;
        } else if (chosen < 9) {
            touchThePresets();
        } else {
            reset->click();
            ++resets_;
        }
        QTest::qWait(100);

        if (since_replug.elapsed() >= kReplugPeriodMs) {
            QVERIFY(bus.unplug(camera));
            QTRY_VERIFY_WITH_TIMEOUT(list->findText(name) < 0, kBusBoundMs);
            QVERIFY(bus.plug(camera));
            ++replugs;
            QTRY_COMPARE_WITH_TIMEOUT(list->currentText(), name, kBusBoundMs);
            ++returned;
            since_replug.restart();
            // The simulated camera records every transfer for tests to inspect; dropped
            // here so the figures are the window's memory, not the simulator's record.
            camera->clearRecords();
            const long now_kib = residentKiB();
            peak_kib = std::max(peak_kib, now_kib);
            figure("soak: %3lld s, replug %d back in the list, resident %ld KiB",
                   total.elapsed() / 1000, replugs, now_kib);
        }
    }

    const long end_kib = residentKiB();
    peak_kib = std::max(peak_kib, end_kib);
    figure("soak: %lld s driven: %d pad drags, %d zoom moves, %d preset actions, %d resets",
           total.elapsed() / 1000, drags_, zooms_, preset_actions_, resets_);
    figure("soak: %d of %d re-plugged cameras back in the list", returned, replugs);
    figure("soak: resident memory start %ld KiB, peak %ld KiB, end %ld KiB (%+ld KiB)", start_kib,
           peak_kib, end_kib, end_kib - start_kib);
    QCOMPARE(returned, replugs);
}

QTEST_MAIN(SoakMainWindow)
#include "soak_main_window.moc"
