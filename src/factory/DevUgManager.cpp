#include "factory/DevUgManager.h"

#include "factory/FactoryLog.h"

#include <QDebug>

DevUgManager::DevUgManager(const QByteArray& dev_uuid)
    : uuid(dev_uuid)
{
}

DevUgManager::~DevUgManager()
{
    qCDebug(lcFactory) << "***[" << Q_FUNC_INFO << "]***";
}
