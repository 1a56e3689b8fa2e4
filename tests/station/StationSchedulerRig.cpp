/*
 * Runs an upgrade station without its window and mirrors the station's row signals into `rows`,
 * `removed` and `changes`, which tests read in the window's place. The constructor puts a serial
 * setup hook into `parts`, and start() builds the station from them, so a test adjusts `parts`
 * before that call. Reports go in through the GlobalParams signal, and the frames a simulated
 * camera recorded show what the station sent.
 */
#include "StationSchedulerRig.h"

#include "serialport/SerialPortManagerConfig.h"

using kalo::pc::GlobalParams;
using kalo::pc::SimCamera;
using kalo::pc::StationRow;
using kalo::pc::UpgradeStation;

StationSchedulerRig::StationSchedulerRig()
{
    parts.serial_setup = [this](kalo::pc::SerialPortManagerConfig& config) {
        serial_station.emplace(config.station);
        config.list_ports = [] { return QStringList(); };
        config.quiet_sleep_ms = 50;
        config.pass_sleep_ms = 100;
    };
}

UpgradeStation& StationSchedulerRig::start()
{
    station_ = std::make_unique<UpgradeStation>(parts);
    // The signals are connected before start(), so rows announced while the station starts are
    // mirrored too.
    QObject::connect(station_.get(), &UpgradeStation::rowAdded, station_.get(),
                     [this](const StationRow& row) { rows.insert(row.key, row); });
    QObject::connect(station_.get(), &UpgradeStation::rowChanged, station_.get(),
                     [this](const StationRow& row) {
                         // Counts changes to rows not shown as well, so a test expecting 0 also
                         // notices those.
                         ++changes;
                         // The window updates only rows it shows.
                         if (rows.contains(row.key))
                             rows.insert(row.key, row);
                     });
    QObject::connect(station_.get(), &UpgradeStation::rowRemoved, station_.get(),
                     [this](const QString& key) {
                         rows.remove(key);
                         removed.append(key);
                     });
    station_->start();
    return *station_;
}

void StationSchedulerRig::report(GlobalParams::UgProgressEnum type, const QString& uuid_hex,
                                 const QString& msg)
{
    emit GlobalParams::get().devUpgradeProgress(type, uuid_hex, msg);
}

int StationSchedulerRig::upgradeFrames(const SimCamera& camera)
{
    int count = 0;
    for (const auto& frame : camera.frames())
        count += frame.cmd_set == 8 && frame.cmd_id == 0x061 ? 1 : 0;
    return count;
}
