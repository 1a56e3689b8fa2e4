#pragma once

#include <QRect>
#include <QVector>

namespace kalo::pc {

// Where a window opens beside another: the first of its places that lies wholly on the
// available area of the screen its anchor is on; when none does, the place that covers the
// least of the anchor once moved (not shrunk) into that area. Another screen never takes the
// window, since it would open where the user is not looking or straddle the two.
class ScreenPlacement
{
public:
    // The available area the anchor is on: the one holding its centre, else the one it
    // overlaps most, else the nearest to its centre; empty when there is none.
    static QRect areaOf(const QRect& anchor, const QVector<QRect>& areas);

    // Places are all of one size and come in order of preference; the first one is returned
    // unchanged when there are no areas.
    static QRect place(const QRect& anchor, const QVector<QRect>& places,
                       const QVector<QRect>& areas);

    // How far the anchor has to move sideways for a window of the given width to fit beside
    // it on the area: 0 when one side has room already, or when the area cannot hold both
    // side by side. The shorter move wins, a move to the right on a tie.
    static int sideRoomShift(const QRect& anchor, int width, const QRect& area);

    // The available areas of the screens attached now.
    static QVector<QRect> availableAreas();
};

} // namespace kalo::pc
