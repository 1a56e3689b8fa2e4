#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

// What the small pages beside the settings pane share: a frameless top-level window that
// hides itself when the pointer leaves it, except through its edge next to the settings row
// it was opened from. That exit leads back onto the row, whose own hover rule then decides;
// hiding here would make the page flicker while the pointer crosses the gap.
//
// A page the user opened on purpose (the "More" button) is held instead: it stays while the
// pointer is on the row, on the page or on its way between them, and hides once the pointer
// is anywhere else or a click lands outside the pane and the page.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    static constexpr int kRowHeight = 60;
    // How often a held page looks at the pointer while it is between the row and the page,
    // where neither sees it leave.
    static constexpr int kGapLookMs = 100;

    // The row the page belongs to, in global coordinates. Until it is set the row is taken
    // to be on the page's left, level with its top.
    void setRow(const QRect& row);
    // Whether the page lies on the row's right.
    bool isRightOfRow() const;

    // Whether a pointer that left the page, now at global pos, went towards the row.
    bool leftTowardsRow(const QPoint& pos) const;

    // Holds the page shown beside pane until the pointer or a click sends it away; hiding it
    // by any means lets go.
    void hold(QWidget* pane);
    bool isHeld() const { return held_; }
    // The row's hover rule hands a held page the moment the pointer left the row.
    void lookAtPointer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void release();

    QRect row_;
    bool held_ = false;
    QPointer<QWidget> pane_;
    QTimer gap_look_;
};
