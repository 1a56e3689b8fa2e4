#pragma once

#include "package/PackageLog.h"

#include <QDebug>
#include <QList>

#include <cstdint>

namespace kalo::pc {

// Where in `headers` the one module whose `id` field is `wanted` stands, or -1, logged with
// `what` ("device id", "packet id"), when none or several do: copying every match would
// leave more module headers than the package header counts.
template<typename Header>
int uniqueModuleIndex(const QList<Header>& headers, uint32_t Header::*id, uint32_t wanted,
                      const char* what)
{
    int found = -1;
    for (int k = 0; k < headers.size(); ++k) {
        if (headers[k].*id != wanted)
            continue;
        if (found >= 0) {
            qCCritical(lcPackage) << "Duplicate module with" << what << "=" << wanted;
            return -1;
        }
        found = k;
    }
    if (found < 0)
        qCCritical(lcPackage) << "Cannot find module with" << what << "=" << wanted;
    return found;
}

} // namespace kalo::pc
