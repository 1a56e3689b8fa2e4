/*
 * Builds the control API in order from settings, token, backend and server, and returns null when
 * it is turned off or a step fails, releasing whatever was built.
 */
#include "api/ControlApiService.h"

#include "api/ApiLog.h"
#include "api/ControlApiServer.h"
#include "api/ControlToken.h"
#include "comm/GlobalParams.h"

#include <QDebug>

namespace kalo::pc {

std::unique_ptr<ControlApiService>
ControlApiService::start(UvcDevices* registry, CameraRegistryBackend::SharedMotion shared_motion)
{
    const GlobalParams& params = GlobalParams::get();
    if (!params.control_api_enabled) {
        qCInfo(lcApi) << "Control API is turned off";
        return nullptr;
    }
    const QByteArray token = ControlToken::loadOrCreate(ControlToken::defaultPath());
    if (token.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<ControlApiService> service(new ControlApiService);
    service->backend_ = std::make_unique<CameraRegistryBackend>(registry);
    service->backend_->setSharedMotion(std::move(shared_motion));
    // The server works through the backend; being declared after it, it is destroyed first.
    service->server_ = std::make_unique<ControlApiServer>(service->backend_.get(), token);
    if (!service->server_->listen(params.control_api_port))
        return nullptr;
    return service;
}

ControlApiService::~ControlApiService() = default;

quint16 ControlApiService::port() const
{
    return server_->serverPort();
}

} // namespace kalo::pc
