/*
 * Runs a whole fleet of simulated cameras through one upgrade station and answers questions about
 * the outcome. The constructor prepares: it sets the process-wide GlobalParams and the rig's holds
 * and time-outs, adds the cameras, then enlarges the address pool. start() stores the package,
 * subscribes to the progress reports, builds the station and publishes its port, after which
 * plugUvcCameras() brings in the UVC cameras. Reports are gathered by upper-case camera id, while
 * the result checks read the station's table. The destructor stops the station before it puts back
 * the port and the pool.
 */
#include "StationFleet.h"

#include "../e2e/UpgradePackages.h"

#include "factory/UpgradePcUi.h"
#include "sim/camera/SimCameraNetwork.h"

#include <QTableWidget>

using kalo::pc::GlobalParams;
using kalo::pc::IpAddrItem;
using kalo::pc::SimCameraNetConfig;

namespace {

// Every wait of the cameras and the registry is short, so that a whole upgrade takes
// seconds, and long enough that twenty cameras at once stay within them.
constexpr int kRegistryAddWaitMs = 300;
constexpr int kAddressWaitMs = 200;
constexpr unsigned kCameraConnectMs = 3000;
constexpr unsigned kCameraAnswerMs = 10000;
constexpr int kHostWaitMs = 20000;
constexpr int kUpgraderConnectMs = 3000;
constexpr int kUpgraderIdleMs = 10000;
constexpr int kWriteStepMs = 50;
constexpr int kPacket0Bytes = 60000;
// The same column that StationRig::resultColour() reads, so the text and the colour compared below
// come from one cell.
constexpr int kResultColumn = 4;

} // namespace

StationFleet::StationFleet(int uvc, int serial, int upgrade_period_ms)
{
    GlobalParams& params = GlobalParams::get();
    // start() overwrites the port with the one the service really got; the destructor puts this
    // value back.
    saved_host_port_ = params.host_port;
    params.upgrade_period = upgrade_period_ms;
    // With both repeats off a finished camera is not upgraded a second time, so its final result
    // stays in the table to be checked.
    params.repeat_upgrade_ok = false;
    params.repeat_upgrade_error = false;
    params.com_method = serial > 0 ? 1 : 0;

    // The cameras call the service on their own segments, never on loopback.
    rig_.parts.service->address = QHostAddress(QHostAddress::AnyIPv4);
    // Finished rows stay for the whole period, so that the last camera finds the first one
    // still listed.
    rig_.parts.report_hold_ms = upgrade_period_ms;
    rig_.parts.readdress_hold_ms = upgrade_period_ms;
    rig_.registry_options.add_wait_ms = kRegistryAddWaitMs;
    rig_.registry_options.device.address_wait_ms = kAddressWaitMs;
    rig_.registry_options.device.camera_connect_timeout_ms = kCameraConnectMs;
    rig_.registry_options.device.answer_timeout_ms = kCameraAnswerMs;

    SimCameraNetConfig config;
    config.device_port = params.device_port;
    config.upgrader.enabled = true;
    config.upgrader.host_wait_ms = kHostWaitMs;
    config.upgrader.connect_timeout_ms = kUpgraderConnectMs;
    config.upgrader.idle_timeout_ms = kUpgraderIdleMs;
    config.upgrader.write_step_ms = kWriteStepMs;
    config.upgrader.temp_dir = camera_dir_.path();
    // Camera i is built from rig index i + 1, and its serial side takes the same index, so both
    // sides describe one camera. With uvc = 2 and serial = 1, cameras 0 and 1 have a null serial
    // side and camera 2 gets a line with index 3.
    for (int i = 0; i < uvc + serial; ++i) {
        Member member;
        member.camera = rig_.addCamera(i + 1);
        member.network = rig_.addNetworkCamera(member.camera, config);
        if (i >= uvc)
            member.serial = rig_.addSerialCamera(i + 1, member.network);
        members_.push_back(member);
    }
    growPool();
}

StationFleet::~StationFleet()
{
    // The connection's context is the GlobalParams singleton, which outlives the fleet, so the
    // connection would not end by itself, and its lambda writes into this object.
    QObject::disconnect(progress_);
    rig_.stop();
    GlobalParams& params = GlobalParams::get();
    params.host_port = saved_host_port_;
    params.addressPool().setEntries(saved_pool_);
}

void StationFleet::growPool()
{
    GlobalParams& params = GlobalParams::get();
    saved_pool_ = params.addressPool().entries();
    QList<IpAddrItem> grown = saved_pool_;
    int segment = params.host_ip_seg_start;
    if (!grown.isEmpty())
        segment = grown.last().ip.section('.', 2, 2).toInt() + 1;
    while (grown.size() < size() && segment <= params.host_ip_seg_end) {
        IpAddrItem item;
        item.ip = params.host_ip_prefix + QString::number(segment++) + ".10";
        grown.append(item);
    }
    params.addressPool().setEntries(grown);
}

bool StationFleet::start(QString* error)
{
    if (UpgradePackages::build(rig_.firmwareDir(), kNewVersion, kPacket0Bytes, error).isEmpty())
        return false;
    // Connected before the station is built, so that no early report is missed. The delivery is
    // queued: the append runs from the event loop of the thread GlobalParams lives in, whichever
    // thread raises the report.
    progress_ = QObject::connect(
        &GlobalParams::get(), &GlobalParams::devUpgradeProgress, &GlobalParams::get(),
        [this](GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg) {
            reports_[uuid.toUpper()].append({type, msg});
        },
        Qt::QueuedConnection);
    rig_.start();
    const quint16 port = rig_.servicePort();
    if (port == 0) {
        *error = QStringLiteral("the station's service never listened");
        return false;
    }
    // The upgrade request carries the service's port to the camera.
    GlobalParams::get().host_port = port;
    return true;
}

void StationFleet::plugUvcCameras()
{
    for (const Member& member : members_) {
        if (member.serial == nullptr)
            member.network->plug();
    }
}

QList<StationFleet::Report> StationFleet::reports(int camera) const
{
    // A camera that has sent no report yet gives an empty list.
    return reports_.value(StationRig::uuidHex(members_.at(camera).camera->config()));
}

bool StationFleet::allSuccessful()
{
    for (const Member& member : members_) {
        // Looks up each camera's own row, so a missing row counts as a failure; counting green
        // rows could not tell which camera lacks one.
        const int row = rig_.rowOf(member.camera->config());
        if (row < 0 || rig_.cell(row, kResultColumn) != QLatin1String("Successful")
            || rig_.resultColour(row) != QColor(Qt::green))
            return false;
    }
    return true;
}

int StationFleet::rowsShowing(const QString& result, const QColor& colour)
{
    int rows = 0;
    for (int row = 0; row < rig_.table()->rowCount(); ++row) {
        if (rig_.cell(row, kResultColumn) == result && rig_.resultColour(row) == colour)
            ++rows;
    }
    return rows;
}
