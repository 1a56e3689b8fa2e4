#pragma once

#include "comm/GlobalParams.h"

#include <QPushButton>
#include <QString>

#include <cstdint>

class QMenu;

// One button of the preset row: a named gimbal attitude with its zoom. A click asks for the
// camera to go there; the context menu deletes, renames or moves the preset along the row and
// sets the speed it is recalled at. Dragging a button onto another moves it to that place.
//
// Until the user renames it, a preset goes by the default name of its place in the row, in
// the interface language of the moment. Such a preset keeps an empty name in param_ (and so in
// the settings file), which tells it from one the user named, whatever the language.
class PresetPosition : public QPushButton
{
    Q_OBJECT
public:
    PresetPosition(int index, const QString& name, QWidget* parent);
    ~PresetPosition() override;

    void reset();

    // The name in full: the user's, or the default one of the button's place.
    QString name() const;
    // An empty name, or one that is a default name, puts the preset back on the default.
    void setName(const QString& name);
    // The button's place in the row, from 0; the default name numbers it from 1.
    void setIndex(int index);

    // Whether a stored name stands for the default: empty, or a default name as this or an
    // earlier release wrote it (earlier releases stored it translated and numbered from 0).
    static bool isDefaultName(const QString& name);

    // The name as the button shows it: elided with "…" to fit the button's width. The button's
    // text and tooltip, which screen readers and the pointer show, hold it whole.
    QString shownText() const;

    // The main window places the buttons and owns the slot bookkeeping, so it reads and
    // writes these directly.
    int index_;
    kalo::pc::PresetPos param_;
    // The recall speed of this preset; 0 follows preset_speed_ref.
    double speed_ = 0.0;
    // Presets in the row, for the menu to offer moving right only where there is room.
    int row_count_ = 0;

signals:
    void sendMsg(PresetPosition* pre_pos);
    void moveToPrePosition(int16_t x, int16_t y, int16_t z, double speed_ref, double zoom);
    // Renamed, or given another recall speed.
    void edited(PresetPosition* pre_pos);
    // To go to place `to` of the row, the others closing up.
    void moveRequested(PresetPosition* pre_pos, int to);

public slots:
    void triggerPresetPosition();
    void showMenu(QPoint point);
    void actionDelete();
    void actionRename();
    void actionSpeed();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString defaultName() const;
    void showName();
    void translateMenu();
    // The button a drag carries, if it is one of this row's.
    PresetPosition* draggedFrom(const QDropEvent* event) const;

    QMenu* menu_;
    QPoint press_at_;
};
