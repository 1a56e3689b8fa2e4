#pragma once

#include "comm/GlobalParams.h"
#include "serialport/SerialStation.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The address pool on a configuration file in a temporary directory, on a machine without
// addresses of its own, so the pool is the ten segments from 192.168.89.
class TestParams : public kalo::pc::GlobalParams
{
public:
    explicit TestParams(const QString& ini)
        : GlobalParams(ini, [] { return QList<QString>(); })
    {
    }
};

// The station's device list as the serial thread sees it: a state per unique id, -1 for a
// camera it does not list. Shared with the thread, hence the lock.
class FakeStation
{
public:
    void setState(const QByteArray& uuid, int state)
    {
        QMutexLocker lock(&mutex_);
        states_[uuid] = state;
    }

    int getDevState(const QByteArray& uuid) const
    {
        QMutexLocker lock(&mutex_);
        return states_.value(uuid, -1);
    }

private:
    mutable QMutex mutex_;
    QMap<QByteArray, int> states_;
};

struct StationFixture
{
    QTemporaryDir dir;
    std::unique_ptr<TestParams> params
        = std::make_unique<TestParams>(dir.filePath("config/pravix_macos.ini"));
    std::shared_ptr<FakeStation> station = std::make_shared<FakeStation>();

    kalo::pc::SerialStation serialStation() const
    {
        auto known = station;
        return kalo::pc::SerialStation(
            [known](const QByteArray& uuid) { return known->getDevState(uuid); }, params.get());
    }

    // The pool entry bound to uuid, if any.
    std::optional<kalo::pc::IpAddrItem> poolEntry(const QByteArray& uuid) const
    {
        for (const kalo::pc::IpAddrItem& item : params->addressPool().entries()) {
            if (item.uuid == uuid) {
                return item;
            }
        }
        return std::nullopt;
    }
};
