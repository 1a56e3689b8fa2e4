#pragma once

#include <QString>

namespace kalo::pc {

// The settings group that holds what is remembered of one camera, named after its serial
// number. A serial number is whatever the camera reports, so it is only used as it stands
// when it is made of lower-case letters, digits, '-' and '_'; any other is written in
// hexadecimal under a prefix of its own, so that no serial can reach another camera's group, a
// nested group ('/', '\\') or the INI syntax ('[', ']', '=', ';', newlines), and two serials
// that differ only in case stay apart where INI keys are read without regard to case.
class CameraGroup
{
public:
    // Longer serial numbers are refused: no camera reports one, and the file stays bounded.
    static constexpr int kMaxSerialBytes = 64;

    // Empty for a serial number that is empty or too long.
    static QString of(const QString& serial);
};

} // namespace kalo::pc
