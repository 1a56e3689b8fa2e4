#include "HttpServiceConfig.h"

#include "comm/GlobalParams.h"

#include <QCoreApplication>

namespace kalo::pc {

HttpServiceConfig HttpServiceConfig::fromGlobalParams()
{
    HttpServiceConfig config;
    config.params = &GlobalParams::get();
    // The service always serves this directory; the store's `firmware_dir` setting is not
    // consulted here.
    config.firmware_dir = QCoreApplication::applicationDirPath() + "/../firmware/";
    config.port = config.params->host_port;
    return config;
}

} // namespace kalo::pc
