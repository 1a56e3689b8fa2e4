#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <functional>

namespace kalo::pc {

// How the cloud stand-in misbehaves, for the tests of the code that talks to it. The
// default is a well-behaved cloud.
struct SimCloudBehaviour
{
    // Query answers.
    // Changes the JSON answer before it is sent (a wrong type, a second package, ...).
    std::function<void(QJsonObject& answer)> edit_answer;
    // Sent instead of the JSON answer when not empty.
    QByteArray raw_answer;
    int query_status = 200;
    // Reads the query and never answers it.
    bool stall_query = false;

    // Package downloads.
    int download_status = 200;
    // Announced as "Content-Length" instead of the real size of the body.
    qint64 declared_length = -1;
    // No "Content-Length": the body is sent chunked and ends where the data ends.
    bool chunked = false;
    // Sent after the file's bytes.
    QByteArray extra_bytes;
    // The body breaks off after this many bytes: the answer ends short of its length, and
    // the connection closes.
    qint64 cut_after = -1;
    // After this many bytes nothing more is sent, and the connection stays open.
    qint64 stall_after = -1;
    // A slow line: one piece of `piece_bytes` every this many milliseconds.
    int piece_delay_ms = 0;
    qint64 piece_bytes = 64 * 1024;
};

} // namespace kalo::pc
