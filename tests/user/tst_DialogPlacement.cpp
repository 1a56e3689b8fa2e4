// Where the dialogs open: over the window they belong to, within the screen that window is
// on. The rule as a table of rectangles, then the message and progress dialogs on the
// offscreen screen (800x600) over a parent, over the active window and over nothing.
#include "source/image/icon/ImageResources.h"
#include "user/DialogPlacement.h"
#include "user/DownloadProgress.h"
#include "user/MsgInfoUi.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

#include <memory>

// Checks DialogPlacement::placeCentred first as plain arithmetic, then through two real widgets
// that should follow the same rule. The rectangle rows feed the function directly and compare its
// result exactly. The dialog rows build a window where one is needed, show the dialog and read
// back its frame, so they depend on the screen size that initTestCase pins down. Each _data method
// fills the table its namesake runs through row by row.
class TestDialogPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void placeCentred_data();
    void placeCentred();
    void dialogs_data();
    void dialogs();
};

void TestDialogPlacement::initTestCase()
{
    initImageResources();
    // The positions expected in dialogs() are worked out for this screen, so a platform with
    // another size stops the run here instead of failing row by row.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
}

void TestDialogPlacement::placeCentred_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    // The two screens lie side by side: right_screen starts at x 1366, where laptop ends, so its
    // rows also show that the clamp uses the screen's own origin and not zero.
    const QRect laptop(0, 0, 1366, 738);
    const QRect right_screen(1366, 0, 1920, 1050);
    QTest::newRow("fits") << QRect(300, 200, 600, 400) << QSize(326, 160) << laptop
                          << QRect(437, 320, 326, 160);
    // Centring gives x = 1200 + (400 - 326) / 2 = 1237, but the last x that fits is 1366 - 326 =
    // 1040. The y of 100 + (300 - 160) / 2 = 170 fits and stays.
    QTest::newRow("window at the right edge")
        << QRect(1200, 100, 400, 300) << QSize(326, 160) << laptop << QRect(1040, 170, 326, 160);
    QTest::newRow("window above the top left")
        << QRect(-300, -250, 400, 300) << QSize(326, 160) << laptop << QRect(0, 0, 326, 160);
    QTest::newRow("window at the bottom")
        << QRect(100, 600, 400, 300) << QSize(326, 160) << laptop << QRect(137, 578, 326, 160);
    QTest::newRow("second screen") << QRect(3000, 800, 400, 300) << QSize(326, 160) << right_screen
                                   << QRect(2960, 870, 326, 160);
    // Neither axis can fit, so the top left corner wins: centring would give x = -550, and keeping
    // the right edge inside would give -134, yet 0 is expected. The size is not reduced.
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 400, 300) << QSize(1500, 900) << laptop << QRect(0, 0, 1500, 900);
}

void TestDialogPlacement::placeCentred()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, available);

    QTEST(DialogPlacement::placeCentred(anchor, size, available), "expected");
}

void TestDialogPlacement::dialogs_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QRect>("anchor_rect");
    QTest::addColumn<QPoint>("expected");

    for (const QString dialog : {"message", "progress"}) {
        const QByteArray kind = dialog.toLatin1();
        QTest::newRow(kind + ", parent")
            << dialog << "parent" << QRect(300, 200, 400, 300) << QPoint(499, 349);
        QTest::newRow(kind + ", parent at the bottom right")
            << dialog << "parent" << QRect(650, 400, 300, 300) << QPoint(799, 599);
        // QRect::center() works from inclusive edges, so x 100 to 399 gives 249 and y 100 to 299
        // gives 199.
        QTest::newRow(kind + ", active window")
            << dialog << "active" << QRect(100, 100, 300, 200) << QPoint(249, 199);
        QTest::newRow(kind + ", no window") << dialog << "none" << QRect() << QPoint(399, 299);
    }
}

// expected: the dialog's centre, or the screen's bottom right corner that it keeps within.
void TestDialogPlacement::dialogs()
{
    QFETCH(QString, dialog);
    QFETCH(QString, anchor);
    QFETCH(QRect, anchor_rect);
    QFETCH(QPoint, expected);

    // Declared before the dialog's unique_ptr so that the dialog is destroyed first; in the other
    // order the window would delete its child and the pointer would delete it again.
    QWidget window;
    if (anchor != "none") {
        window.setGeometry(anchor_rect);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (anchor == "active") {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
    }
    // An active window is not passed on, so in that row the dialog has to find it by itself.
    QWidget* parent = anchor == "parent" ? &window : nullptr;
    std::unique_ptr<QWidget> shown;
    if (dialog == "message")
        shown = std::make_unique<MsgInfoUi>("Title", "Text", parent);
    else
        shown = std::make_unique<DownloadProgress>(parent);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

    const QRect placed = shown->frameGeometry();
    QVERIFY2(QRect(0, 0, 800, 600).contains(placed), qPrintable(QString("%1,%2 %3x%4")
                                                                    .arg(placed.x())
                                                                    .arg(placed.y())
                                                                    .arg(placed.width())
                                                                    .arg(placed.height())));
    // This point marks the clamped row, where the corner must match exactly. The other rows allow
    // two pixels in total, as halving odd sizes can shift the centre by one on each axis.
    if (expected == QPoint(799, 599))
        QCOMPARE(placed.bottomRight(), expected);
    else
        QVERIFY2(
            (placed.center() - expected).manhattanLength() <= 2,
            qPrintable(QString("centre %1,%2").arg(placed.center().x()).arg(placed.center().y())));
}

QTEST_MAIN(TestDialogPlacement)
#include "tst_DialogPlacement.moc"
