#include "NamespaceVerdict.h"
#include "StationSchedulerRig.h"

#include "comm/GlobalParams.h"
#include "sim/camera/SimCameraNetwork.h"
#include "station/DevUgManager.h"
#include "station/UpgradeStation.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevices.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

using kalo::pc::DevUgManager;
using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;
using kalo::pc::SimCameraNetConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimHttpRecord;
using kalo::pc::UpgradeStation;
using kalo::pc::UvcDevice;

namespace {

constexpr char kChildFlag[] = "PRAVIX_STATION_NETWORK_CHILD";
constexpr int kChildMs = 150000;
constexpr int kWaitMs = 30000;
constexpr int kCameras = 2;
// The cameras never answer the start request; the station's call would wait this long for
// each, far longer than the test waits for anything.
constexpr unsigned kAnswerMs = 120000;
constexpr int kPollMs = 10;

bool askedToStart(const SimCameraNetwork& network)
{
    for (const SimHttpRecord& record : network.requests()) {
        if (record.path == QLatin1String("/start_upgrade"))
            return true;
    }
    return false;
}

} // namespace

// Runs inside the private network namespace: cameras in their network personality, whose
// start request the station makes over HTTP and which they never answer.
class TestStationNetworkInNamespace : public QObject
{
    Q_OBJECT

private slots:
    void callsWaitOffTheGuiThread();
};

// Both cameras' start requests wait at the same time, each on its camera's worker, while
// the GUI thread goes on handling its events in its own loop, not in a call's; a camera
// that leaves ends its wait without touching the other's.
void TestStationNetworkInNamespace::callsWaitOffTheGuiThread()
{
    StationSchedulerRig rig;
    GlobalParams& params = GlobalParams::get();
    rig.registry_options.add_wait_ms = 300;
    rig.registry_options.device.address_wait_ms = 200;
    rig.registry_options.device.answer_timeout_ms = kAnswerMs;

    QStringList addresses;
    for (const IpAddrItem& item : params.addressPool().entries()) {
        if (!item.used && item.uuid.isEmpty() && !item.existed && addresses.size() < kCameras)
            addresses.append(item.ip);
    }
    QCOMPARE(addresses.size(), kCameras);
    SimCameraNetConfig config;
    config.device_port = params.device_port;
    config.silent_paths.insert(QStringLiteral("/start_upgrade"));
    QList<SimCameraNetwork*> networks;
    QList<QByteArray> uuids;
    for (int i = 0; i < kCameras; ++i) {
        auto camera = rig.addCamera(i + 1);
        uuids.append(camera->config().unique_id);
        networks.append(rig.addNetworkCamera(camera, config));
    }
    UpgradeStation& station = rig.start();

    // An event of the GUI thread's every few milliseconds, telling the loop it ran in.
    const int base_level = QThread::currentThread()->loopLevel();
    int level_when_both_asked = -1;
    int pending_when_both_asked = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (level_when_both_asked >= 0)
            return;
        for (const SimCameraNetwork* network : qAsConst(networks)) {
            if (!askedToStart(*network))
                return;
        }
        level_when_both_asked = QThread::currentThread()->loopLevel();
        for (UvcDevice* dev : station.registry()->cameras())
            pending_when_both_asked += station.registry()->worker(dev)->pending();
    });
    poll.start(kPollMs);

    // One after the other, so that each camera object faces the link of the camera that
    // arrived with it: two coming up at once may take each other's.
    for (int i = 0; i < kCameras; ++i) {
        networks[i]->switchToNetwork(addresses[i]);
        QTRY_VERIFY_WITH_TIMEOUT(station.getDevState(uuids[i]) >= 0, kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(level_when_both_asked >= 0, kWaitMs);
    QCOMPARE(level_when_both_asked, base_level);
    QCOMPARE(pending_when_both_asked, kCameras);
    for (const QByteArray& uuid : qAsConst(uuids))
        QCOMPARE(station.getDevState(uuid), int(DevUgManager::UPGRADING));

    networks[0]->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(station.registry()->cameras().size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(station.registry()->departuresPending(), 0, kWaitMs);
    UvcDevice* staying = station.registry()->cameras().constFirst();
    QCOMPARE(staying->dev_uuid_, uuids[1]);
    QCOMPARE(station.registry()->worker(staying)->pending(), 1);
    QCOMPARE(station.getDevState(uuids[1]), int(DevUgManager::UPGRADING));
}

int main(int argc, char** argv)
{
    return runInPrivateNetworkNamespace<TestStationNetworkInNamespace>(argc, argv, kChildFlag,
                                                                       kChildMs);
}
#include "tst_station_network.moc"
