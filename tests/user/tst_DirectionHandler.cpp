// Mouse events go through the window system layer, as a user's would, so that a drag
// carries its held button and reaches the pad through the application's mouse grab.
#define QTEST_QPA_MOUSE_HANDLING
#include "comm/GlobalParams.h"
#include "source/image/icon/ImageResources.h"
#include "user/DirectionHandler.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using kalo::pc::GlobalParams;

namespace {

// The pad sits in a 280 x 280 panel that is itself placed away from its window's origin,
// as in the main window; the window is large enough that far drags stay inside it.
struct PadFixture
{
    PadFixture()
    {
        host.setGeometry(0, 0, 1200, 1200);
        panel = new QWidget(&host);
        panel->setGeometry(460, 460, 280, 280);
        pad = new DirectionHandler(panel);
        host.show();
    }

    QPoint centre() const { return QPoint(pad->width() / 2, pad->height() / 2); }

    QWidget host;
    QWidget* panel;
    DirectionHandler* pad;
};

} // namespace

class TestDirectionHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void coversItsPanel();
    void sectorOfAngle_data();
    void sectorOfAngle();
    void dragReportsSector_data();
    void dragReportsSector();
    void fullDeflection_data();
    void fullDeflection();
    void partialDeflection_data();
    void partialDeflection();
    void firstPressOnlyOnFirstReport();
    void releaseAlwaysEndsWithStop();

private:
    // Waits for the next timer report after the drag has reached its point.
    void pressAndDragTo(const QPoint& offset);

    std::unique_ptr<PadFixture> f_;
    int radius_ = 0;
};

void TestDirectionHandler::initTestCase()
{
    initImageResources();
    const QPixmap image(":/source/image/icon/btn_kivucam_gim_control.png");
    QVERIFY(!image.isNull());
    radius_ = static_cast<int>(image.width() * 0.5);
    // The drags below reach twice the radius from the centre inside the window.
    QVERIFY(radius_ > 10 && radius_ <= 140);
}

void TestDirectionHandler::init()
{
    GlobalParams::get().ctrl_speed_ref = 40.0;
    f_ = std::make_unique<PadFixture>();
    QVERIFY(QTest::qWaitForWindowExposed(&f_->host));
}

void TestDirectionHandler::cleanup()
{
    f_.reset();
}

void TestDirectionHandler::pressAndDragTo(const QPoint& offset)
{
    QTest::mousePress(f_->pad, Qt::LeftButton, {}, f_->centre());
    QTest::mouseMove(f_->pad, f_->centre() + offset);
}

void TestDirectionHandler::coversItsPanel()
{
    QCOMPARE(f_->pad->geometry(), QRect(0, 0, 280, 280));
    DirectionHandler orphan(nullptr);
    QCOMPARE(orphan.geometry(), QRect(0, 0, 280, 210));
}

void TestDirectionHandler::sectorOfAngle_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("num");

    QTest::newRow("left at -180") << -180.0 << 0;
    QTest::newRow("left at 180") << 180.0 << 0;
    QTest::newRow("up-left centre") << -135.0 << 1;
    QTest::newRow("up centre") << -90.0 << 2;
    QTest::newRow("up-right centre") << -45.0 << 3;
    QTest::newRow("right centre") << 0.0 << 4;
    QTest::newRow("down-right centre") << 45.0 << 5;
    QTest::newRow("down centre") << 90.0 << 6;
    QTest::newRow("down-left centre") << 135.0 << 7;
    // On an exact boundary the straight direction wins, whichever side it lies on.
    QTest::newRow("boundary left/up-left") << -157.5 << 0;
    QTest::newRow("boundary up-left/up") << -112.5 << 2;
    QTest::newRow("boundary up/up-right") << -67.5 << 2;
    QTest::newRow("boundary up-right/right") << -22.5 << 4;
    QTest::newRow("boundary right/down-right") << 22.5 << 4;
    QTest::newRow("boundary down-right/down") << 67.5 << 6;
    QTest::newRow("boundary down/down-left") << 112.5 << 6;
    QTest::newRow("boundary down-left/left") << 157.5 << 0;
    QTest::newRow("just past left into up-left") << -157.4 << 1;
    QTest::newRow("just past right into down-right") << 22.6 << 5;
    QTest::newRow("just before left from down-left") << 157.4 << 7;
}

void TestDirectionHandler::sectorOfAngle()
{
    QFETCH(double, angle);
    QFETCH(int, num);
    QCOMPARE(DirectionHandler::calKeyNum(angle), num);
}

void TestDirectionHandler::dragReportsSector_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("num");

    QTest::newRow("left") << QPoint(-50, 0) << 0;
    QTest::newRow("up-left") << QPoint(-50, -50) << 1;
    QTest::newRow("up") << QPoint(0, -50) << 2;
    QTest::newRow("up-right") << QPoint(50, -50) << 3;
    QTest::newRow("right") << QPoint(50, 0) << 4;
    QTest::newRow("down-right") << QPoint(50, 50) << 5;
    QTest::newRow("down") << QPoint(0, 50) << 6;
    QTest::newRow("down-left") << QPoint(-50, 50) << 7;
    QTest::newRow("centre counts as right") << QPoint(0, 0) << 4;
    // 21.8 and 22.8 degrees below the horizontal, either side of the 22.5 degree boundary.
    QTest::newRow("right side of boundary") << QPoint(100, 40) << 4;
    QTest::newRow("down-right side of boundary") << QPoint(100, 42) << 5;
    // -157.7 and -157.2 degrees.
    QTest::newRow("left side of boundary") << QPoint(-100, -41) << 0;
    QTest::newRow("up-left side of boundary") << QPoint(-100, -42) << 1;
    QTest::newRow("far outside the circle") << QPoint(-400, 300) << 7;
}

void TestDirectionHandler::dragReportsSector()
{
    QFETCH(QPoint, offset);
    QFETCH(int, num);

    QSignalSpy nums(f_->pad, &DirectionHandler::keyNumchanged);
    pressAndDragTo(offset);
    nums.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!nums.isEmpty(), 5000);
    QCOMPARE(nums.first().at(0).toInt(), num);
    QTest::mouseRelease(f_->pad, Qt::LeftButton, {}, f_->centre() + offset);
}

void TestDirectionHandler::fullDeflection_data()
{
    QTest::addColumn<QPoint>("direction");
    QTest::addColumn<double>("speed_ref");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");

    QTest::newRow("right at twice the radius") << QPoint(2, 0) << 30.0 << 0.0 << 30.0;
    QTest::newRow("left at twice the radius") << QPoint(-2, 0) << 30.0 << 0.0 << -30.0;
    QTest::newRow("up at twice the radius") << QPoint(0, -2) << 12.5 << -12.5 << 0.0;
    QTest::newRow("down at three times the radius") << QPoint(0, 3) << 12.5 << 12.5 << 0.0;
}

// Beyond the circle the knob stays on its edge: the pair has the full magnitude of the
// speed setting and points the way of the pointer.
void TestDirectionHandler::fullDeflection()
{
    QFETCH(QPoint, direction);
    QFETCH(double, speed_ref);
    QFETCH(double, y);
    QFETCH(double, z);

    GlobalParams::get().ctrl_speed_ref = speed_ref;
    QSignalSpy refs(f_->pad, &DirectionHandler::ctrlRef);
    pressAndDragTo(direction * radius_);
    refs.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!refs.isEmpty(), 5000);
    QVERIFY2(std::abs(refs.first().at(0).toDouble() - y) < 1e-9,
             qPrintable(QString::number(refs.first().at(0).toDouble())));
    QVERIFY2(std::abs(refs.first().at(1).toDouble() - z) < 1e-9,
             qPrintable(QString::number(refs.first().at(1).toDouble())));
    QTest::mouseRelease(f_->pad, Qt::LeftButton, {}, f_->centre());
}

void TestDirectionHandler::partialDeflection_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("angle");

    QTest::newRow("half up") << QPoint(0, -radius_ / 2) << (radius_ / 2) / double(radius_)
                             << -M_PI / 2;
    QTest::newRow("3-4-5 down-right") << QPoint(30, 40) << 50.0 / radius_ << std::atan2(40, 30);
    QTest::newRow("3-4-5 up-left") << QPoint(-30, -40) << 50.0 / radius_ << std::atan2(-40, -30);
    // Pulled onto the circle, the knob keeps the pointer's direction within a pixel.
    QTest::newRow("far down-right") << QPoint(300, 400) << 1.0 << std::atan2(400, 300);
    QTest::newRow("far up-left") << QPoint(-400, -300) << 1.0 << std::atan2(-300, -400);
}

void TestDirectionHandler::partialDeflection()
{
    QFETCH(QPoint, offset);
    QFETCH(double, ratio);
    QFETCH(double, angle);

    const double s = GlobalParams::get().ctrl_speed_ref;
    QSignalSpy refs(f_->pad, &DirectionHandler::ctrlRef);
    pressAndDragTo(offset);
    refs.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!refs.isEmpty(), 5000);
    const double y = refs.first().at(0).toDouble();
    const double z = refs.first().at(1).toDouble();
    QVERIFY2(std::abs(std::hypot(y, z) - ratio * s) < 1e-9, qPrintable(QString::number(y)));
    const double one_pixel = 1.0 / radius_;
    QVERIFY2(std::abs(std::atan2(y, z) - angle) < 2 * one_pixel,
             qPrintable(QString::number(std::atan2(y, z))));
    QTest::mouseRelease(f_->pad, Qt::LeftButton, {}, f_->centre());
}

void TestDirectionHandler::firstPressOnlyOnFirstReport()
{
    QSignalSpy refs(f_->pad, &DirectionHandler::ctrlRef);
    for (int gesture = 0; gesture < 2; ++gesture) {
        refs.clear();
        QTest::mousePress(f_->pad, Qt::LeftButton, {}, f_->centre() + QPoint(40, 0));
        QTRY_VERIFY_WITH_TIMEOUT(refs.count() >= 3, 5000);
        QTest::mouseRelease(f_->pad, Qt::LeftButton, {}, f_->centre() + QPoint(40, 0));
        QVERIFY(refs.first().at(2).toBool());
        for (int i = 1; i < refs.count(); ++i)
            QVERIFY2(!refs.at(i).at(2).toBool(), qPrintable(QString::number(i)));
        QCOMPARE(refs.last().at(0).toDouble(), 0.0);
        QCOMPARE(refs.last().at(1).toDouble(), 0.0);
    }
}

// However soon the button comes up, the last report is Stop with a zero pair, and it is
// the gesture's first report exactly when no timer report came before it.
void TestDirectionHandler::releaseAlwaysEndsWithStop()
{
    QSignalSpy nums(f_->pad, &DirectionHandler::keyNumchanged);
    QSignalSpy refs(f_->pad, &DirectionHandler::ctrlRef);
    QTest::mousePress(f_->pad, Qt::LeftButton, {}, f_->centre() + QPoint(0, -60));
    QTest::mouseRelease(f_->pad, Qt::LeftButton, {}, f_->centre() + QPoint(0, -60));

    QVERIFY(!nums.isEmpty());
    QCOMPARE(nums.count(), refs.count());
    QCOMPARE(nums.last().at(0).toInt(), 8);
    QCOMPARE(refs.last().at(0).toDouble(), 0.0);
    QCOMPARE(refs.last().at(1).toDouble(), 0.0);
    QCOMPARE(refs.last().at(2).toBool(), refs.count() == 1);

    // The timer is stopped: nothing follows the release.
    const int reports = refs.count();
    QTest::qWait(300);
    QCOMPARE(refs.count(), reports);
}

QTEST_MAIN(TestDirectionHandler)
#include "tst_DirectionHandler.moc"
