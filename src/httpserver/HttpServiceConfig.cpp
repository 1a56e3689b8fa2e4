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

} // namespace kalo::pc
