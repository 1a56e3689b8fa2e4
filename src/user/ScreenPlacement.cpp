/*
 * Rectangle arithmetic that picks where a window opens beside an anchor. place() settles on one
 * area through areaOf(), takes the first candidate that fits there whole, and otherwise compares
 * the candidates after moveInto() has shifted them. The areas are passed in, so only
 * availableAreas() asks Qt about screens, and nothing is kept between calls.
 */
#include "user/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <limits>

namespace kalo::pc {

namespace {

qint64 areaOfRect(const QRect& rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

qint64 squaredDistance(const QPoint& point, const QRect& rect)
{
    // Zero within the rect's columns: for columns 0 to 99, x = 120 gives 120 - 99 = 21.
    const qint64 dx = qMax(qMax(rect.left() - point.x(), point.x() - rect.right()), 0);
    const qint64 dy = qMax(qMax(rect.top() - point.y(), point.y() - rect.bottom()), 0);
    return dx * dx + dy * dy;
}

// A place larger than the area keeps its top-left corner on the area's.
QRect moveInto(QRect place, const QRect& area)
{
    // In an area from 0 to 99, a place 30 wide at 90 moves to 99 - 30 + 1 = 70.
    place.moveLeft(qMax(area.left(), qMin(place.left(), area.right() - place.width() + 1)));
    place.moveTop(qMax(area.top(), qMin(place.top(), area.bottom() - place.height() + 1)));
    return place;
}

} // namespace

QRect ScreenPlacement::areaOf(const QRect& anchor, const QVector<QRect>& areas)
{
    const QPoint centre = anchor.center();
    for (const QRect& area : areas) {
        if (area.contains(centre))
            return area;
    }
    QRect best;
    qint64 best_overlap = 0;
    qint64 best_distance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        const qint64 overlap = areaOfRect(area.intersected(anchor));
        const qint64 distance = squaredDistance(centre, area);
        // An anchor off every area overlaps each by 0, so distance alone decides; a full tie keeps
        // the earlier area.
        if (overlap > best_overlap || (overlap == best_overlap && distance < best_distance)) {
            best = area;
            best_overlap = overlap;
            best_distance = distance;
        }
    }
    return best;
}

QRect ScreenPlacement::place(const QRect& anchor, const QVector<QRect>& places,
                             const QVector<QRect>& areas)
{
    if (places.isEmpty())
        return {};
    const QRect area = areaOf(anchor, areas);
    if (area.isEmpty())
        return places.first();
    for (const QRect& place : places) {
        if (area.contains(place))
            return place;
    }
    QRect best;
    qint64 best_cover = std::numeric_limits<qint64>::max();
    for (const QRect& place : places) {
        const QRect moved = moveInto(place, area);
        const qint64 cover = areaOfRect(moved.intersected(anchor));
        // Strictly less, so equal cover keeps the earlier, preferred place.
        if (cover < best_cover) {
            best = moved;
            best_cover = cover;
        }
    }
    return best;
}

int ScreenPlacement::sideRoomShift(const QRect& anchor, int width, const QRect& area)
{
    const int left_room = anchor.left() - area.left();
    const int right_room = area.right() - anchor.right();
    if (left_room >= width || right_room >= width || anchor.width() + width > area.width())
        return 0;
    // For a width of 200 with 100 free on the left and 150 on the right, the moves are 100 and 50,
    // giving -50.
    const int to_right = width - left_room;
    const int to_left = width - right_room;
    return to_right <= to_left ? to_right : -to_left;
}

QVector<QRect> ScreenPlacement::availableAreas()
{
    QVector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

} // namespace kalo::pc
