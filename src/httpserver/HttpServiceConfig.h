#pragma once

#include <QHostAddress>
#include <QString>

namespace kalo::pc {

class GlobalParams;

// Where the PC-side service listens, which directory it serves, and the parameters object
// whose settings it reads per request and whose devUpgradeProgress it raises. The
// application uses fromGlobalParams(); tests point it at a temporary tree and port 0.
struct HttpServiceConfig
{
    GlobalParams* params = nullptr;
    // Ends in "/".
    QString firmware_dir;
    QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
    quint16 port = 0;

    // The application's service: the process-wide parameters, its `host_port` and the
    // application's firmware store.
    static HttpServiceConfig fromGlobalParams();
};

} // namespace kalo::pc
