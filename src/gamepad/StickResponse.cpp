/*
 * Shapes raw stick positions into deflections. Single axes and whole sticks share one magnitude
 * curve, and the sign or direction is put back afterwards.
 */
#include "gamepad/StickResponse.h"

#include <algorithm>
#include <cmath>

namespace kalo::pc {

StickResponse::StickResponse(double dead_zone, double exponent)
    // Callers pass checked settings; the bounds only keep the arithmetic defined.
    : dead_zone_(std::isfinite(dead_zone) ? std::clamp(dead_zone, 0.0, kMaxDeadZone) : 0.0)
    , exponent_(std::isfinite(exponent) && exponent > 0.0 ? exponent : 1.0)
{
}

double StickResponse::shapeMagnitude(double magnitude) const
{
    if (!std::isfinite(magnitude) || magnitude <= dead_zone_)
        return 0.0;
    // With dead zone 0.15 and exponent 2, 0.575 gives 0.425 / 0.85 = 0.5, then 0.25. The cap on
    // the dead zone keeps the divisor above zero.
    const double travel = (std::min(magnitude, 1.0) - dead_zone_) / (1.0 - dead_zone_);
    return std::pow(travel, exponent_);
}

double StickResponse::shapeAxis(double value) const
{
    const double shaped = shapeMagnitude(std::fabs(value));
    return value < 0 ? -shaped : shaped;
}

void StickResponse::shapeStick(double x, double y, double& out_x, double& out_y) const
{
    out_x = 0.0;
    out_y = 0.0;
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const double distance = std::hypot(x, y);
    const double shaped = shapeMagnitude(distance);
    // Also catches a centred stick, whose zero distance would otherwise be divided by below.
    if (shaped == 0.0)
        return;
    // A corner at (1, 1) comes out as about 0.707 on each axis.
    out_x = x / distance * shaped;
    out_y = y / distance * shaped;
}

} // namespace kalo::pc
