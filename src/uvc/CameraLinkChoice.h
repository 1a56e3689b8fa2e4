#pragma once

#include "uvc/CameraLinkProvider.h"

#include <QString>

namespace kalo::pc {

// Which real links the application offers its cameras, from the "camera_link" setting:
// "auto" tries Video4Linux first on Linux, where the kernel driver keeps the camera for video
// applications, and falls back to libuvc, which takes the camera from them; "v4l2" and
// "libuvc" force one. Elsewhere only libuvc exists.
class CameraLinkChoice
{
public:
    static CameraLinkProviders providers(const QString& setting);
};

} // namespace kalo::pc
