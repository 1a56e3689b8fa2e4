#pragma once

#include "net/QHttpTypes.h"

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
};

} // namespace kalo::pc
