#pragma once

#include "StationCameraRig.h"

#include "comm/GlobalParams.h"
#include "serialport/SerialStation.h"
#include "station/StationRow.h"
#include "station/UpgradeStation.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The station's scheduler without a window, with a serial thread that sees no ports. What
// the station tells its window is kept as the window's table would show it.
class StationSchedulerRig : public StationCameraRig
{
public:
    StationSchedulerRig();

    // Builds the station from `parts` and `registry_options` as the test left them.
    kalo::pc::UpgradeStation& start();
    kalo::pc::UpgradeStation& station() { return *station_; }

    // A report as the service raises it once a camera posted it.
    static void report(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid_hex,
                       const QString& msg);
    // The upgrade frames (8/0x061) the camera received.
    static int upgradeFrames(const kalo::pc::SimCamera& camera);

    // The rows the window would show now, and every key removed, in order.
    QHash<QString, kalo::pc::StationRow> rows;
    QStringList removed;
    int changes = 0;

    // What the serial thread was handed to ask the station with.
    std::optional<kalo::pc::SerialStation> serial_station;

private:
    std::unique_ptr<kalo::pc::UpgradeStation> station_;
};
