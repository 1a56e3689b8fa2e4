#pragma once

#include "uvc/UvcDevices.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QString>
#include <QtTest>

// What the namespace tests ask of a registry while a simulated camera changes personality.
namespace RegistryWatch {

// Waits up to wait_ms until the registry has made `count` announcements, the last one being
// `flag` for the camera with this serial number.
inline bool announced(QSignalSpy& spy, int count, bool flag, const QByteArray& serial, int wait_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.count() < count && timer.elapsed() < wait_ms) {
        QTest::qWait(20);
    }
    if (spy.count() != count) {
        qWarning() << "announcements:" << spy.count() << "of" << count;
        return false;
    }
    return spy.last().at(0).toByteArray() == serial && spy.last().at(1).toBool() == flag;
}

// The registry's only camera, when it has this name and mode.
inline kalo::pc::UvcDevice* onlyCamera(kalo::pc::UvcDevices& registry, const QString& name,
                                       kalo::pc::UvcDevice::DevMode mode)
{
    kalo::pc::UvcDevice* dev = registry.getDevByName(name);
    return dev != nullptr && dev->dev_mode_ == mode && registry.cameras().size() == 1 ? dev
                                                                                      : nullptr;
}

} // namespace RegistryWatch
