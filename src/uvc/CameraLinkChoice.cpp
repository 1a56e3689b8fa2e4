#include "uvc/CameraLinkChoice.h"

#include "uvc/UvcLinkProvider.h"
#ifdef __linux__
#include "uvc/UvcLog.h"
#include "uvc/V4l2LinkProvider.h"
#endif

#include <QDebug>

namespace kalo::pc {

CameraLinkProviders CameraLinkChoice::providers(const QString& setting)
{
    CameraLinkProviders chosen;
#ifdef __linux__
    if (setting != QLatin1String("libuvc")) {
        chosen.push_back(std::make_shared<V4l2LinkProvider>());
    }
    if (setting == QLatin1String("v4l2")) {
        qCInfo(lcUvc) << "Cameras are reached through Video4Linux only (camera_link = v4l2)";
        return chosen;
    }
#endif
    if (setting == QLatin1String("libuvc")) {
        qCInfo(lcUvc) << "Cameras are reached through libuvc only (camera_link = libuvc)";
    }
    chosen.push_back(std::make_shared<UvcLinkProvider>());
    return chosen;
}

} // namespace kalo::pc
