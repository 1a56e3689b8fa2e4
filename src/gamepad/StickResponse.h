#pragma once

namespace kalo::pc {

// How far a stick is taken to be pushed. Inside the dead zone it is at rest, so a pad whose
// stick does not centre exactly leaves the gimbal still; beyond it the remaining travel is
// stretched back to 0..1 and raised to the curve's exponent, which above 1 leaves fine
// control near the centre and full speed at the edge.
class StickResponse
{
public:
    static constexpr double kMaxDeadZone = 0.9;

    StickResponse(double dead_zone, double exponent);

    // One axis, -1..1 in and out; a value that is not a number is at rest.
    double shapeAxis(double value) const;
    // Both axes of one stick together: the dead zone is a circle and the curve acts on the
    // distance from the centre, so a diagonal keeps its direction and is not snapped to the
    // nearer axis. Corners of square gates count as full deflection.
    void shapeStick(double x, double y, double& out_x, double& out_y) const;

private:
    double shapeMagnitude(double magnitude) const;

    double dead_zone_;
    double exponent_;
};

} // namespace kalo::pc
