// Where the settings pane and its pages open, as pure geometry: the screens' available areas
// in, one rectangle out.
#include "user/ScreenPlacement.h"

#include <QtTest>

using kalo::pc::ScreenPlacement;

namespace {

using Rects = QVector<QRect>;

const QSize kPage(250, 182);
const QSize kMorePage(250, 121);
const QSize kPane(400, 426);

// The places the windows ask for: a page one pixel clear of its row, right then left.
Rects besideRow(const QRect& row, const QSize& size)
{
    // QRect::right() is the last column inside, so +2 leaves one column free. A row at 160, 400
    // wide, ends at 559, and its page starts at 561. On the left, a row at 1040 gives 1040 - 1 -
    // 250 = 789.
    return {QRect(QPoint(row.right() + 2, row.top()), size),
            QRect(QPoint(row.left() - 1 - size.width(), row.top()), size)};
}

// The pane left of the main window, else overlapping its last column on the right.
Rects besideWindow(const QRect& window, const QSize& size)
{
    // On the left the pane ends right beside the window: 560 - 400 = 160. On the right it starts
    // on the window's last column, 799 for a window from 0 to 799.
    return {QRect(QPoint(window.left() - size.width(), window.top()), size),
            QRect(QPoint(window.right(), window.top()), size)};
}

// The "More" page under the pane, else above it clear of the title bar.
Rects belowOrAbove(const QRect& pane, const QSize& size)
{
    return {QRect(QPoint(pane.left(), pane.bottom() + 1), size),
            QRect(QPoint(pane.left(), pane.top() - 28 - size.height()), size)};
}

// The "More" row is the pane's last.
QRect moreRow(const QRect& pane)
{
    // bottom() is the last line inside, so 60 lines ending there start 59 above it. For a pane at
    // 40, 426 high, that is 406 to 465.
    return QRect(pane.left(), pane.bottom() - 59, 400, 60);
}

const QRect k1366(0, 0, 1366, 768);
const QRect k1440(0, 0, 1440, 900);
const QRect k1920(0, 0, 1920, 1080);
// Two screens side by side, the left one with a task bar at its bottom.
const QRect kLeftScreen(0, 0, 1920, 1040);
// Starts at the column after the left screen's last, 1919, and is lower than it, so the two form
// no common rectangle.
const QRect kRightScreen(1920, 0, 1440, 900);

} // namespace

class TestScreenPlacement : public QObject
{
    Q_OBJECT

private slots:
    void place_data();
    void place();
    void sideRoomShift_data();
    void sideRoomShift();
};

void TestScreenPlacement::place_data()
{
    QTest::addColumn<QRect>("anchor");
    // In order of preference: the first place that fits wins, and it also wins a tie.
    QTest::addColumn<Rects>("places");
    QTest::addColumn<Rects>("areas");
    QTest::addColumn<QRect>("expected");

    const QRect centred1920(560, 240, 800, 600);
    QTest::newRow("1920: pane left of a centred window")
        << centred1920 << besideWindow(centred1920, kPane) << Rects{k1920}
        << QRect(160, 240, 400, 426);
    const QRect row1920(160, 423, 400, 60);
    QTest::newRow("1920: page right of its row")
        << row1920 << besideRow(row1920, kPage) << Rects{k1920} << QRect(561, 423, 250, 182);

    const QRect leftEdge1366(0, 84, 800, 600);
    QTest::newRow("1366: window at the left edge, pane on its right")
        << leftEdge1366 << besideWindow(leftEdge1366, kPane) << Rects{k1366}
        << QRect(799, 84, 400, 426);
    const QRect centred1366(283, 84, 800, 600);
    QTest::newRow("1366: no side has room, pane covers the window least")
        << centred1366 << besideWindow(centred1366, kPane) << Rects{k1366}
        << QRect(0, 84, 400, 426);
    const QRect centred1440(320, 150, 800, 600);
    // Pushed onto the screen, the left place covers the window's columns 320 to 399 and the right
    // one 1040 to 1119. That is 80 each, so the first in the list is taken.
    QTest::newRow("1440: no side has room, an even cover keeps today's first side")
        << centred1440 << besideWindow(centred1440, kPane) << Rects{k1440}
        << QRect(0, 150, 400, 426);
    const QRect row1440(1040, 333, 400, 60);
    QTest::newRow("1440: page would leave the screen, opens left of its row")
        << row1440 << besideRow(row1440, kPage) << Rects{k1440} << QRect(789, 333, 250, 182);
    const QRect lowRow(100, 700, 400, 60);
    // The column stays at 501 and only the top changes: 768 - 182 = 586.
    QTest::newRow("1366: row near the bottom, page moved up beside it")
        << lowRow << besideRow(lowRow, kPage) << Rects{k1366} << QRect(501, 586, 250, 182);
    const QRect wideRow(0, 100, 400, 60);
    // Pushed in, the right place lands at 250 and covers 150 columns of the row, the left one at 0
    // covers 250. The right one is taken.
    QTest::newRow("screen too narrow for either side, page covers its row least")
        << wideRow << besideRow(wideRow, kPage) << Rects{QRect(0, 0, 500, 400)}
        << QRect(250, 100, 250, 182);
    // Aligning the bottom would put the top at 150 - 182 = -32, so the top edge takes precedence.
    QTest::newRow("page taller than the screen keeps its top on the screen's")
        << wideRow << besideRow(wideRow, kPage) << Rects{QRect(0, 0, 400, 150)}
        << QRect(150, 0, 250, 182);

    const QRect pane1366(100, 40, 400, 426);
    QTest::newRow("1366: More under the pane")
        << moreRow(pane1366) << belowOrAbove(pane1366, kMorePage) << Rects{k1366}
        << QRect(100, 466, 250, 121);
    const QRect lowPane(100, 300, 400, 426);
    QTest::newRow("1366: More above a pane near the bottom")
        << moreRow(lowPane) << belowOrAbove(lowPane, kMorePage) << Rects{k1366}
        << QRect(100, 151, 250, 121);
    const QRect tallPane(0, 100, 400, 426);
    // What must stay clear is the row, not the pane. Pushed up from below, the page would cover
    // the row at 466 to 525; from above it moves to 0 and covers only other parts of the pane.
    QTest::newRow("no room under or above, More at the top, clear of its row")
        << moreRow(tallPane) << belowOrAbove(tallPane, kMorePage) << Rects{QRect(0, 0, 800, 600)}
        << QRect(0, 0, 250, 121);
    const QRect topPanel(0, 27, 1366, 741);
    const QRect highPane(100, 30, 400, 426);
    QTest::newRow("available area under a top panel")
        << moreRow(highPane) << Rects{QRect(100, 10, 250, 121)} << Rects{topPanel}
        << QRect(100, 27, 250, 121);

    const Rects two{kLeftScreen, kRightScreen};
    const QRect nearSeam(1500, 300, 400, 60);
    // The right place would run from 1901 to 2150, across the seam at 1920. Lying on the two
    // screens together does not count as fitting.
    QTest::newRow("two screens: a page that would straddle the seam opens left of its row")
        << nearSeam << besideRow(nearSeam, kPage) << two << QRect(1249, 300, 250, 182);
    const QRect onRight(1930, 100, 800, 600);
    // The left place, 1530 to 1929, would cross to the other screen, so the window's right side is
    // used.
    QTest::newRow("two screens: the pane stays on the right screen with its window")
        << onRight << besideWindow(onRight, kPane) << two << QRect(2729, 100, 400, 426);
    const QRect rightEdge(2550, 150, 800, 600);
    QTest::newRow("two screens: window at the right screen's right edge, pane left of it")
        << rightEdge << besideWindow(rightEdge, kPane) << two << QRect(2150, 150, 400, 426);
    const QRect lowOnLeft(1000, 950, 400, 60);
    QTest::newRow("two screens: row just above the task bar, page moved up above it")
        << lowOnLeft << besideRow(lowOnLeft, kPage) << two << QRect(1401, 858, 250, 182);
    const QRect straddling(1800, 700, 400, 60);
    // The left screen holds 120 by 60 pixels of the row, the right one 280 by 20. That is 7200
    // against 5600, so the left screen is used although it has fewer columns.
    QTest::newRow("centre on no screen: the screen the anchor overlaps most")
        << straddling << besideRow(straddling, kPage)
        << Rects{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 720)} << QRect(1549, 700, 250, 182);
    const QRect lost(-1000, 100, 400, 60);
    // Both places lie left of the nearest screen and are pushed to its first column, 100.
    QTest::newRow("anchor on no screen: the nearest one")
        << lost << besideRow(lost, kPage)
        << Rects{QRect(100, 0, 1366, 768), QRect(-2000, 2000, 800, 600)}
        << QRect(100, 100, 250, 182);
    QTest::newRow("no screens: the first place as it is")
        << wideRow << besideRow(wideRow, kPage) << Rects{} << QRect(401, 100, 250, 182);
}

void TestScreenPlacement::place()
{
    QFETCH(QRect, anchor);
    QFETCH(Rects, places);
    QFETCH(Rects, areas);
    QFETCH(QRect, expected);

    QCOMPARE(ScreenPlacement::place(anchor, places, areas), expected);
}

void TestScreenPlacement::sideRoomShift_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("shift");

    QTest::newRow("1920: room on the left already") << QRect(560, 240, 800, 600) << k1920 << 0;
    QTest::newRow("1366: at the left edge, room on the right")
        << QRect(0, 84, 800, 600) << k1366 << 0;
    QTest::newRow("1366: centred, moves right to free the left")
        << QRect(283, 84, 800, 600) << k1366 << 117;
    // Freeing the left would take 200 pixels. Freeing the right takes 34, as the window may start
    // at 1366 - 400 - 800 = 166 at most, so the shorter move is made.
    QTest::newRow("1366: right of centre, moves left to free the right")
        << QRect(200, 84, 800, 600) << k1366 << -34;
    // Right needs 400 - 320 = 80 and left 320 - 240 = 80.
    QTest::newRow("1440: centred, an even move goes right")
        << QRect(320, 150, 800, 600) << k1440 << 80;
    // Window and pane need 1200 of the 1100 columns. No move would make room, so the window stays.
    QTest::newRow("screen narrower than both side by side")
        << QRect(100, 0, 800, 600) << QRect(0, 0, 1100, 768) << 0;
    QTest::newRow("second screen: the shift is against its own edges")
        << QRect(1920 + 283, 84, 800, 600) << QRect(1920, 0, 1366, 768) << 117;
}

void TestScreenPlacement::sideRoomShift()
{
    QFETCH(QRect, window);
    QFETCH(QRect, area);
    QFETCH(int, shift);

    QCOMPARE(ScreenPlacement::sideRoomShift(window, kPane.width(), area), shift);
}

// Pure geometry needs no application object, so the tests run without a display.
QTEST_APPLESS_MAIN(TestScreenPlacement)
#include "tst_ScreenPlacement.moc"
