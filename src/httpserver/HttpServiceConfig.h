#pragma once

#include "net/QHttpServerLimits.h"

#include <QHostAddress>
#include <QString>

namespace kalo::pc {

class GlobalParams;

// Where the PC-side service listens, which directory it serves, the parameters object
// whose settings it reads per connection and request and whose devUpgradeProgress it
// raises, and how long and how many connections it keeps. The application uses
// fromGlobalParams(); tests point it at a temporary tree and port 0.
struct HttpServiceConfig
{
    GlobalParams* params = nullptr;
    // Ends in "/".
    QString firmware_dir;
    QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
    quint16 port = 0;
    qhttp::server::QHttpServerLimits limits = serviceLimits();

    // What a camera needs: one or two connections at a time, heads of a few hundred bytes
    // and progress reports under a kilobyte, sent at once. Anything slower or greedier is a
    // peer holding slots that other cameras need.
    static qhttp::server::QHttpServerLimits serviceLimits();

    // The application's service: the process-wide parameters, its `host_port` and the
    // application's firmware store.
    static HttpServiceConfig fromGlobalParams();
};

} // namespace kalo::pc
