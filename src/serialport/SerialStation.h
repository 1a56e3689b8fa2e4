#pragma once

#include <QByteArray>

#include <functional>

namespace kalo::pc {

class GlobalParams;

// What a serial port asks of the upgrade station while it hands a camera over. The serial
// link sits below the station, so the station passes these in instead of being reached.
class SerialStation
{
public:
    // The station's state for a camera, or -1 when the station does not list it. Called from
    // the serial thread.
    using DevStateQuery = std::function<int(const QByteArray& uuid)>;

    // params: the pool that addresses are reserved from; null means the process-wide one.
    explicit SerialStation(DevStateQuery dev_state, GlobalParams* params = nullptr);

    int getDevState(const QByteArray& uuid) const;
    GlobalParams& params() const;

private:
    DevStateQuery dev_state_;
    GlobalParams* params_;
};

} // namespace kalo::pc
