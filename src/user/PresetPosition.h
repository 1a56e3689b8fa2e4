#pragma once

#include "comm/GlobalParams.h"

#include <QPushButton>
#include <QString>

#include <cstdint>

class QMenu;

// One button of the preset row: a named gimbal attitude with its zoom. A click asks for the
// camera to go there; the context menu deletes or renames the preset.
class PresetPosition : public QPushButton
{
    Q_OBJECT
public:
    PresetPosition(int index, const QString& name, QWidget* parent);
    ~PresetPosition() override;

    void reset();

    // The main window places the buttons and owns the slot bookkeeping, so it reads and
    // writes these directly.
    int index_;
    kalo::pc::PresetPos param_;

signals:
    void sendMsg(PresetPosition* pre_pos);
    void moveToPrePosition(int16_t x, int16_t y, int16_t z, double speed_ref, double zoom);

public slots:
    void triggerPresetPosition();
    void showMenu(QPoint point);
    void actionDelete();
    void actionRename();

protected:
    void changeEvent(QEvent* event) override;

private:
    QString defaultName() const;

    QMenu* menu_;
};
