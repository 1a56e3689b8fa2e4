#include "GlobalSignals.h"

#include "comm/CommLog.h"

#include <QDebug>

namespace kalo::pc {

GlobalSignals& GlobalSignals::get()
{
    static GlobalSignals instance;
    return instance;
}

GlobalSignals::GlobalSignals()
    : QObject(nullptr)
{
}

GlobalSignals::~GlobalSignals()
{
    qCDebug(lcComm) << "***[virtual kalo::pc::GlobalSignals::~GlobalSignals()]***";
}

} // namespace kalo::pc
