#pragma once

#include <QPoint>
#include <QWidget>

// What the small pages beside the settings pane share: a frameless top-level window that
// hides itself when the pointer leaves it, except through its left edge next to the settings
// row it was opened from. That exit leads back onto the row, whose own hover rule then
// decides; hiding here would make the page flicker while the pointer crosses the gap.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    static constexpr int kRowHeight = 60;

    // Whether a pointer that left the page at pos (page coordinates) went towards the row.
    static bool leftTowardsRow(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
