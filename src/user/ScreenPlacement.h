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

    // The available areas of the screens attached now.
    static QVector<QRect> availableAreas();
};

} // namespace kalo::pc
