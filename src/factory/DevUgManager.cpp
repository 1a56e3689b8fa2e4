/*
 * Builds one camera's upgrade record and logs its destruction.
 */
#include "factory/DevUgManager.h"

#include <QDebug>

DevUgManager::DevUgManager(const QByteArray& dev_uuid)
    : uuid(dev_uuid)
{
}

DevUgManager::~DevUgManager()
{
    qDebug() << "***[" << Q_FUNC_INFO << "]***";
}
