#pragma once

#include <QString>

namespace kalo::pc {

// What the station's table shows for one camera. Rows are found by `key`, the last 16
// hexadecimal characters of the camera's unique id.
struct StationRow
{
    // The result cell's colour by what it says; the window picks the colours.
    enum Tone : int {
        NEUTRAL = 0,
        WORKING = 1,
        FAILING = 2,
        PASSED = 3,
    };

    QString ip;
    QString key;
    QString sn;
    int progress = 0;
    QString result;
    Tone tone = NEUTRAL;
    QString log;
};

} // namespace kalo::pc
