#pragma once

#include <QJsonObject>
#include <QString>

namespace kalo::pc {

// Makes the per-device "Ugsys_" package of a local package. An existing "Ugsys_" file is
// later sent to cameras without any check, which is why the derivation lets the file appear
// under that name only once complete.
class PerDevicePackage
{
public:
    enum Result { Derived, SourceInvalid, GenerateFailed };

    // Verifies `fw` against `product_info` and derives `ug` from it.
    static Result derive(const QString& fw, const QString& ug, const QJsonObject& product_info);
};

} // namespace kalo::pc
