#pragma once

#include "httpserver/HttpServiceConfig.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kalo::pc {

class UvcDevices;
struct SerialPortManagerConfig;

// What the upgrade station is built from. Left empty, every part is the real one on this
// machine; tests and the demo put the station on a simulated bus, pseudo-terminals, a
// temporary firmware tree and shorter holds.
struct UpgradeStationParts
{
    using RegistryFactory = std::function<std::unique_ptr<UvcDevices>()>;
    using SerialSetup = std::function<void(SerialPortManagerConfig& config)>;

    static constexpr int kReportHoldMs = 90000;
    static constexpr int kReaddressHoldMs = 15000;
    static constexpr int kDownloadTimeoutMs = 120000;

    // The camera registry; empty builds the one on this machine's USB bus.
    RegistryFactory make_registry;
    // Adjusts the serial thread before it starts: where its ports come from, its pauses.
    SerialSetup serial_setup;
    // The PC-side service; empty is the application's, on `host_port`, serving the firmware
    // directory beside the executable.
    std::optional<HttpServiceConfig> service;
    // Where cloud downloads are stored, ending in "/"; empty is the firmware directory beside
    // the executable.
    QString download_dir;
    // The cloud query URL instead of the `fw_query_url` setting, for a cloud stand-in.
    QString query_url;
    // Where the upgrade history goes; empty is the log directory beside the executable.
    QString log_dir;
    int download_timeout_ms = kDownloadTimeoutMs;
    // How long a row stays once its camera reported the end of its upgrade.
    int report_hold_ms = kReportHoldMs;
    // How long a finished camera that came back and was sent its address stays listed.
    int readdress_hold_ms = kReaddressHoldMs;
};

} // namespace kalo::pc
