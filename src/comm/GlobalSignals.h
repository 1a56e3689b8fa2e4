#pragma once

#include <QObject>
#include <QString>

namespace kalo::pc {

// Stateless hub through which widgets and back-end objects that do not know each other
// exchange events.
class GlobalSignals : public QObject
{
    Q_OBJECT

public:
    static GlobalSignals& get();
    ~GlobalSignals() override;

signals:
    void languageChanged(int type);
    void cameraAntiFlicker(int type);
    void isPcSoftwareNeedUpgrade();
    void quitProgram();
    void comStateInfoUpdate(const QString& info);
    void openVideoCfg(bool action);
    void devStateUpdate(int ai_lock, int gesture_lock, int anti_flick, int zoom_ratio);

private:
    GlobalSignals();
};

} // namespace kalo::pc
