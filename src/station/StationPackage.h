#pragma once

#include <QString>

namespace kalo::pc {

// The newest package in the station's local store, which the cameras are upgraded to.
struct StationPackage
{
    // Empty when the store holds none.
    QString name;
    qint64 size = 0;
    QString version;
};

} // namespace kalo::pc
