#include "profiles/PresetNotifier.h"

#include <QThread>

namespace kalo::pc {

void PresetNotifier::notify(const QString& serial)
{
    if (QThread::currentThread() == thread()) {
        emit presetsChanged(serial);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, serial] { emit presetsChanged(serial); }, Qt::QueuedConnection);
}

} // namespace kalo::pc
