#pragma once

#include "station/StationRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kalo::pc {

// One camera at the upgrade station, from its first announcement until its row is dropped.
// The station's device list owns these; the serial thread reads `state` through the
// station, under the global parameters' mutex like every other access to the list.
struct DevUgManager
{
    enum State : int {
        WAITING = 0,
        UPGRADING = 1,
        SUCCEEDED = 2,
        FAILED = 3,
    };

    explicit DevUgManager(const QByteArray& dev_uuid);
    ~DevUgManager();

    DevUgManager(const DevUgManager&) = delete;
    DevUgManager& operator=(const DevUgManager&) = delete;

    QByteArray uuid;
    int state = WAITING;
    // Counted up by the work timer once the record has left WAITING; set back from the end
    // of the period to decide how soon the timer acts on a record.
    int elapsed_ms = 0;
    // Counted up by every start request: the camera answers on its own thread, and an answer
    // that arrives after the record was started again must not set the later start back.
    int attempt = 0;
    // The table's view of the camera, progress included.
    StationRow row;
    // What the upgrade history records of the latest start.
    QDateTime started;
    QString from_version;
    QString to_version;
    // The camera's words on success, shown once its version has been read back.
    QString success_log;
    // The attempt is in the history; one line per attempt, however many reports end it.
    bool recorded = false;
};

} // namespace kalo::pc
