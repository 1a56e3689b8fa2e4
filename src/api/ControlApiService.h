#pragma once

#include "api/CameraRegistryBackend.h"

#include <memory>

namespace kalo::pc {

class ControlApiServer;
class UvcDevices;

// The control API as the application runs it: the token from the configuration directory,
// the backend over the window's registry and the server on 127.0.0.1 at the control_api_port
// setting. Destroy it before the registry.
class ControlApiService
{
public:
    // Null, with one log line, when the setting turns the API off, the token cannot be had
    // or the port is taken; the application goes on without it.
    static std::unique_ptr<ControlApiService>
    start(UvcDevices* registry, CameraRegistryBackend::SharedMotion shared_motion);
    ~ControlApiService();

    quint16 port() const;
    CameraRegistryBackend* backend() const { return backend_.get(); }

private:
    ControlApiService() = default;

    std::unique_ptr<CameraRegistryBackend> backend_;
    std::unique_ptr<ControlApiServer> server_;
};

} // namespace kalo::pc
