/*
 * Sets a camera's record up with its unique id and logs its destruction.
 */
#include "station/DevUgManager.h"

#include "station/StationLog.h"

#include <QDebug>

namespace kalo::pc {

DevUgManager::DevUgManager(const QByteArray& dev_uuid)
    : uuid(dev_uuid)
{
}

DevUgManager::~DevUgManager()
{
    qCDebug(lcStation) << "***[" << Q_FUNC_INFO << "]***";
}

} // namespace kalo::pc
