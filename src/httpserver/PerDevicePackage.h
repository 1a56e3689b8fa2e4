#pragma once

#include <QJsonObject>
#include <QString>

namespace kalo::pc {

// Makes the per-device "Ugsys_" package of a local package. The result is written under a
// hidden temporary name and moved into place only when complete, because an existing
// "Ugsys_" file is later sent to cameras without any check: an interrupted or concurrent
// derivation must never leave a partial file under that name.
class PerDevicePackage
{
public:
    enum Result { Derived, SourceInvalid, GenerateFailed };

    // Verifies `fw` against `product_info` and derives `ug` from it with the camera module
    // reduced to packets 0 and 7.
    static Result derive(const QString& fw, const QString& ug, const QJsonObject& product_info);
};

} // namespace kalo::pc
