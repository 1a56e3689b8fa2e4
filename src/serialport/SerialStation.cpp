#include "serialport/SerialStation.h"

#include "comm/GlobalParams.h"

#include <utility>

namespace kalo::pc {

SerialStation::SerialStation(DevStateQuery dev_state, GlobalParams* params)
    : dev_state_(std::move(dev_state))
    , params_(params)
{
}

int SerialStation::getDevState(const QByteArray& uuid) const
{
    // A station that gave no query lists no camera.
    return dev_state_ ? dev_state_(uuid) : -1;
}

GlobalParams& SerialStation::params() const
{
    return params_ != nullptr ? *params_ : GlobalParams::get();
}

} // namespace kalo::pc
