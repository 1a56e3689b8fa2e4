#pragma once

#include "net/QHttpTypes.h"
#include "sim/camera/SimCameraUpgraderConfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <cstdint>

namespace kalo::pc {

// One request the camera's HTTP server received, as it arrived.
struct SimHttpRecord
{
    QString method;
    QString path;
    qhttp::THeaderHash headers;
    QByteArray body;
};

// One request the camera's upgrade client made of the PC-side service, apart from its
// progress reports: the request target as sent, and the answer's status (0: none).
struct SimClientRecord
{
    QString target;
    int status = 0;
};

// A request to upgrade that the camera accepted, by frame 8/0x061 or by "/start_upgrade".
struct SimUpgradeRequest
{
    QString server_ip;
    uint16_t server_port = 0;
    int server_mode = 0;
    bool by_frame = false;
};

// The network personality, described as data like the rest of the camera. Everything at
// its default is a healthy camera.
struct SimCameraNetConfig
{
    uint16_t device_port = 10086;
    // The USB identity of the network personality; bus and port stay the camera's.
    uint16_t net_pid = 0xA4A2;
    uint16_t net_vid = 0x6E30;
    // From the answer (or the switch frame) to leaving the bus, and off the bus before
    // coming back, as a camera takes to reconfigure.
    int leave_delay_ms = 100;
    int return_delay_ms = 300;

    // "/download_log": the archive holds a text log and a pseudo-random trace of this size.
    qint64 log_trace_bytes = 4096;
    // The "file-name" header, when send_file_name is set.
    QByteArray log_file_name = QByteArrayLiteral("camera_log.tar.gz");
    bool send_file_name = true;
    int log_status = 200;
    // Sent chunked, without a length the PC could check beforehand.
    bool log_chunked = false;

    // "/run_shell_script": the "errorcode" of the answer to "reboot".
    QJsonValue reboot_errorcode = QStringLiteral("200");

    // Faults: a body sent instead of the answer, per path; paths that are never answered.
    QHash<QString, QByteArray> raw_answers;
    QSet<QString> silent_paths;
    // Fault: on a switch frame the camera leaves the bus and never comes back in its network
    // personality, as one whose network side does not boot; only plugging it in again brings
    // it back, as the UVC camera.
    bool stays_off_after_switch = false;

    // What the camera does with an accepted upgrade.
    SimCameraUpgraderConfig upgrader;
};

} // namespace kalo::pc
