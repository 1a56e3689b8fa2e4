#pragma once

#include <QString>

namespace kalo::pc {

// Ways to make the camera's upgrade go wrong. Everything off is a healthy camera.
struct SimCameraUpgraderFaults
{
    // The package checks out, but writing it fails: the camera reports an error, then a
    // failure, and reboots into its old firmware.
    bool fail_while_writing = false;
    // The camera drops off the bus once this many package bytes have arrived, in the middle
    // of its download, and reports nothing more (negative: never).
    qint64 unplug_after_bytes = -1;
};

// The camera's upgrade client: how it waits, what it accepts from the PC-side service and
// how long writing its flash takes. Everything at its default is a healthy camera.
struct SimCameraUpgraderConfig
{
    // Off: an accepted upgrade is only recorded, and the camera stays in its network
    // personality until it is told to reboot.
    bool enabled = false;
    // The camera starts once the PC has read its device information over the link (so the
    // PC knows it before it reboots), or after this long without.
    int host_wait_ms = 30000;
    int connect_timeout_ms = 5000;
    // Silence of the PC-side service in the middle of an answer before the camera gives up.
    int idle_timeout_ms = 10000;
    // A package announced larger than this is refused before it is fetched.
    qint64 max_package_bytes = 64LL * 1024 * 1024;
    // Writing one packet to flash.
    int write_step_ms = 200;
    // Where progress reports go; the service takes them on any path.
    QString progress_path = QStringLiteral("/upgrade_progress");
    // Where the download is kept until it has been checked; empty: the system's.
    QString temp_dir;
    SimCameraUpgraderFaults faults;
};

} // namespace kalo::pc
