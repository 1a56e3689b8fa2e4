#include "HttpServiceConfig.h"

#include "comm/GlobalParams.h"
#include "package/PackageStore.h"

namespace kalo::pc {

HttpServiceConfig HttpServiceConfig::fromGlobalParams()
{
    HttpServiceConfig config;
    config.params = &GlobalParams::get();
    // The store's directory, so that the windows and the cameras see the same packages.
    config.firmware_dir = PackageStore(PackageStore::applicationDir()).path();
    config.port = config.params->host_port;
    return config;
}

qhttp::server::QHttpServerLimits HttpServiceConfig::serviceLimits()
{
    qhttp::server::QHttpServerLimits limits;
    limits.max_connections = 256;
    limits.max_connections_per_peer = 4;
    limits.idle_timeout_ms = 60000;
    limits.crowded_idle_timeout_ms = 2000;
    limits.head_timeout_ms = 15000;
    limits.body_timeout_ms = 15000;
    limits.io_timeout_ms = 30000;
    return limits;
}

} // namespace kalo::pc
