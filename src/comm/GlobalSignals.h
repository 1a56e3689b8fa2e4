#pragma once

#include <QObject>
#include <QString>

namespace kalo::pc {

// Stateless hub through which back-end objects report to windows that do not know them: the
// selected camera's state and the serial link's lines. Windows speak to each other through
// their own signals.
class GlobalSignals : public QObject
{
    Q_OBJECT

public:
    static GlobalSignals& get();
    ~GlobalSignals() override;

signals:
    void comStateInfoUpdate(const QString& info);
    void devStateUpdate(int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio);

private:
    GlobalSignals();
};

} // namespace kalo::pc
