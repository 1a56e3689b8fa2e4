// The settings pane and its pages opened from the main window on whatever screen the test
// runs on: the offscreen one (800x600) and, under Xvfb, laptop and desktop sizes. Each window
// must open wholly on the screen, and beside what it belongs to rather than over it wherever
// the screen leaves room.
#include "WindowRig.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/SystemSettingUi.h"

#include <QScreen>
#include <QtTest>

using kalo::pc::GlobalParams;

namespace {

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

class TestSettingsPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void staysOnTheScreen_data();
    void staysOnTheScreen();
};

void TestSettingsPlacement::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
    GlobalParams::get().ug_enable = true;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo() << "screen" << area;
}

void TestSettingsPlacement::staysOnTheScreen_data()
{
    QTest::addColumn<QString>("where");

    QTest::newRow("where the window opens") << "start";
    QTest::newRow("left edge") << "left";
    QTest::newRow("right edge") << "right";
    QTest::newRow("bottom right corner") << "bottom right";
    QTest::newRow("top left corner") << "top left";
}

void TestSettingsPlacement::staysOnTheScreen()
{
    QFETCH(QString, where);

    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = window.frameGeometry().size();
    if (where == "left")
        window.move(area.left(), area.top() + (area.height() - size.height()) / 2);
    else if (where == "right")
        window.move(area.right() + 1 - size.width(), area.top());
    else if (where == "bottom right")
        window.move(area.bottomRight() - QPoint(size.width(), size.height()) + QPoint(1, 1));
    else if (where == "top left")
        window.move(area.topLeft());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.frameGeometry();

    window.findChild<QPushButton*>("pbSystemSetting")->click();
    auto* pane = shownWindow<SystemSettingUi>();
    QVERIFY(pane);
    QVERIFY(QTest::qWaitForWindowExposed(pane));
    const QRect pane_rect = pane->frameGeometry();
    QVERIFY2(area.contains(pane_rect),
             qPrintable(QString("pane at %1,%2").arg(pane_rect.x()).arg(pane_rect.y())));
    // The window may have moved aside to make room, but only sideways and never off the
    // screen it was wholly on.
    const QRect main = window.frameGeometry();
    QCOMPARE(main.top(), before.top());
    if (area.contains(before))
        QVERIFY2(area.contains(main), qPrintable(QString("window at %1").arg(main.x())));
    QCOMPARE(pane_rect.top(), main.top());
    // The offscreen screen is smaller than the window's frame: the pane and pages then have
    // to share the window's place, and still open whole; any larger screen that holds both
    // side by side shows both whole.
    if (area.width() >= main.width() + pane_rect.width())
        QVERIFY2(pane_rect.intersected(main).width() <= 1,
                 qPrintable(
                     QString("pane at %1 over the window at %2").arg(pane_rect.x()).arg(main.x())));

    const QList<std::pair<const char*, QWidget*>> pages{
        {"AntiFlicker", topLevel<AntiFlicker>()},
        {"Language", topLevel<Language>()},
        {"ForMore", topLevel<ForMoreUi>()},
    };
    for (const auto& [name, page] : pages) {
        pane->findChild<QPushButton*>(QString("pb%1").arg(name))->click();
        QVERIFY2(page->isVisible(), name);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        const QRect shown = page->frameGeometry();
        const QRect row = globalRect(pane->findChild<QWidget*>(
            QString("w%1").arg(name == QString("ForMore") ? "More" : name)));
        QVERIFY2(area.contains(shown), name);
        QVERIFY2(!shown.intersects(row), name);
        page->hide();
    }
    window.close();
}

QTEST_MAIN(TestSettingsPlacement)
#include "tst_SettingsPlacement.moc"
