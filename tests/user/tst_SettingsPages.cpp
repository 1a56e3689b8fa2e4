/*
 * Drives the anti-flicker and language pages as real widgets and checks what they show, store and
 * signal. The tests share one process-wide GlobalParams, so a test that depends on a stored mode
 * or language writes it before it builds its page. Table-driven tests fetch a row, build the page,
 * show it when clicks or pointer moves need a window, act on it, and then compare its widgets, its
 * signal and the stored settings. Before each test init() parks the pointer, because hover events
 * can close a page.
 */
#include "comm/GlobalParams.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/Language.h"

#include <QCursor>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

using kalo::pc::GlobalParams;

namespace {

const char* const kTick = ":/source/image/icon/btn_kivucam_cho.png";

// The anti-flicker marks in mode order (Off, 50Hz, 60Hz): "x" for the tick, "-" for no
// icon and "?" for any other icon.
QString marks(AntiFlicker& page)
{
    // QIcon has no equality operator, so both icons are rendered at the same 20x20 size and their
    // pixels are compared.
    const QImage tick = QIcon(kTick).pixmap(20, 20).toImage();
    QString shown;
    for (const char* name : {"pbOff", "pbFiftyHz", "pbSixtyHz"}) {
        const QIcon icon = page.findChild<QPushButton*>(name)->icon();
        shown += icon.isNull() ? '-' : icon.pixmap(20, 20).toImage() == tick ? 'x' : '?';
    }
    return shown;
}

// Answers for the two pages' contexts only, so that a text translated in the wrong context,
// or a fixed name that goes through translation, shows up.
class FakeTranslator : public QTranslator
{
public:
    // A translator without a loaded file counts as empty, and Qt then refuses to install it and
    // announces no language change.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // "50Hz" and "English" are traps: a page that passed those names through translation would
        // show "50 Hertz" or "Englisch" and fail languageChange().
        static const QMap<QString, QString> words{
            {"AntiFlicker/Anti-Flicker", "Flimmerschutz"},
            {"AntiFlicker/Off", "Aus"},
            {"AntiFlicker/50Hz", "50 Hertz"},
            {"Language/Language Select", "Sprachauswahl"},
            {"Language/English", "Englisch"},
        };
        // A key outside the table gives a null string, which Qt takes as no translation, so the
        // source text is shown.
        return words.value(QString("%1/%2").arg(context, source));
    }
};

// Counts the hover-leave events a page receives, so that a page that stays open can be told
// apart from one that never saw the pointer leave.
class LeaveCounter : public QObject
{
public:
    int leaves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::HoverLeave)
            ++leaves;
        // Returning false lets the event go on to the page, whose own reaction is what the test
        // checks.
        return false;
    }
};

// Where the pointer rests when it is over no window.
const QPoint kNowhere(2, 2);

} // namespace

class TestSettingsPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void constructionMarksTheStoredMode_data();
    void constructionMarksTheStoredMode();
    void markingIgnoresUnknownModes_data();
    void markingIgnoresUnknownModes();
    void choosingAMode_data();
    void choosingAMode();
    void choosingALanguage_data();
    void choosingALanguage();
    void languageChange();
    void leavingThePage_data();
    void leavingThePage();
    void destructionClosesTheWindow();
};

void TestSettingsPages::initTestCase()
{
    initImageResources();
}

void TestSettingsPages::init()
{
    // The events of this move are processed at once, so that they cannot reach the page the next
    // test builds.
    QCursor::setPos(kNowhere);
    QCoreApplication::processEvents();
}

void TestSettingsPages::constructionMarksTheStoredMode_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("marks");

    QTest::newRow("off") << 0 << "x--";
    QTest::newRow("50Hz") << 1 << "-x-";
    QTest::newRow("60Hz") << 2 << "--x";
    QTest::newRow("no such mode") << 3 << "---";
}

void TestSettingsPages::constructionMarksTheStoredMode()
{
    QFETCH(int, stored);
    QFETCH(QString, marks);

    GlobalParams::get().anti_flicker_type = stored;
    AntiFlicker page(nullptr);
    // The fetched column hides the function of the same name, hence the explicit global scope.
    QCOMPARE(::marks(page), marks);
}

void TestSettingsPages::markingIgnoresUnknownModes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("marks");

    QTest::newRow("off") << 0 << "x--";
    QTest::newRow("60Hz") << 2 << "--x";
    // An unknown type keeps the tick where construction put it, on 50Hz for the stored mode 1.
    QTest::newRow("3") << 3 << "-x-";
    QTest::newRow("5") << 5 << "-x-";
    QTest::newRow("-1") << -1 << "-x-";
}

void TestSettingsPages::markingIgnoresUnknownModes()
{
    QFETCH(int, type);
    QFETCH(QString, marks);

    // Mode 1 matches no row's type, so the last check shows that marking does not store: type 2
    // moves the tick to 60Hz while the setting stays 1.
    GlobalParams::get().anti_flicker_type = 1;
    AntiFlicker page(nullptr);
    page.setAntiFlickerType(type);
    QCOMPARE(::marks(page), marks);
    QCOMPARE(GlobalParams::get().anti_flicker_type, 1);
}

void TestSettingsPages::choosingAMode_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("marks");

    QTest::newRow("Off") << "pbOff" << 2 << 0 << "x--";
    QTest::newRow("50Hz") << "pbFiftyHz" << 0 << 1 << "-x-";
    QTest::newRow("60Hz") << "pbSixtyHz" << 1 << 2 << "--x";
    // Choosing the current mode is still a choice: it signals once and closes the page.
    QTest::newRow("the mode already set") << "pbSixtyHz" << 2 << 2 << "--x";
}

void TestSettingsPages::choosingAMode()
{
    QFETCH(QString, button);
    QFETCH(int, before);
    QFETCH(int, mode);
    QFETCH(QString, marks);

    GlobalParams::get().anti_flicker_type = before;
    AntiFlicker page(nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy chosen(&page, &AntiFlicker::modeChosen);

    QTest::mouseClick(page.findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(GlobalParams::get().anti_flicker_type, mode);
    QCOMPARE(::marks(page), marks);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), mode);
    QVERIFY(!page.isVisible());
}

void TestSettingsPages::choosingALanguage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");

    QTest::newRow("English") << "pbLanguageUS" << 0;
    QTest::newRow("Simplified Chinese") << "pbLanguageCN" << 1;
    QTest::newRow("Traditional Chinese") << "pbLanguageHK" << 2;
}

void TestSettingsPages::choosingALanguage()
{
    QFETCH(QString, button);
    QFETCH(int, type);

    // Starts from a language other than the one to be chosen (1 for type 0, otherwise 0), so the
    // stored value can match only if the click changed it.
    GlobalParams::get().language_type = type == 0 ? 1 : 0;
    GlobalParams::get().anti_flicker_type = 1;
    Language page(nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy chosen(&page, &Language::languageChosen);

    QTest::mouseClick(page.findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(GlobalParams::get().language_type, type);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), type);
    QCOMPARE(GlobalParams::get().anti_flicker_type, 1);
    QVERIFY(!page.isVisible());
}

// The titles and "Off" follow the interface language; the mode and language names do not,
// so that a user who cannot read the current language still finds their own.
void TestSettingsPages::languageChange()
{
    AntiFlicker anti_flicker(nullptr);
    Language language(nullptr);
    auto text = [](QWidget& page, const char* name) {
        return page.findChild<QPushButton*>(name)->text();
    };
    QCOMPARE(anti_flicker.windowTitle(), QString("Anti-Flicker"));
    QCOMPARE(language.windowTitle(), QString("Language Select"));

    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The application posts the language change to every window.
    QTRY_COMPARE(anti_flicker.windowTitle(), QString("Flimmerschutz"));
    QTRY_COMPARE(language.windowTitle(), QString("Sprachauswahl"));
    // The titles were waited for, the buttons are not: a page has to renew both while it handles
    // the same language change.
    QCOMPARE(text(anti_flicker, "pbOff"), QString("Aus"));
    QCOMPARE(text(anti_flicker, "pbFiftyHz"), QString("50Hz"));
    QCOMPARE(text(anti_flicker, "pbSixtyHz"), QString("60Hz"));
    QCOMPARE(text(language, "pbLanguageUS"), QString("English"));
    QCOMPARE(text(language, "pbLanguageCN"), QString::fromUtf8("简体中文"));
    QCOMPARE(text(language, "pbLanguageHK"), QString::fromUtf8("繁體中文"));

    // Removing the translator announces another change, and the texts must fall back to their
    // sources.
    QCoreApplication::removeTranslator(&translator);
    QTRY_COMPARE(anti_flicker.windowTitle(), QString("Anti-Flicker"));
    QCOMPARE(text(anti_flicker, "pbOff"), QString("Off"));
}

void TestSettingsPages::leavingThePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QPoint>("exit");
    QTest::addColumn<bool>("staysOpen");

    for (const char* page : {"AntiFlicker", "Language"}) {
        // Fills the first column and returns the row, so that each line below streams only the
        // exit point and the outcome.
        auto row = [page](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString("%1: %2").arg(page, name))) << QString(page);
        };
        row("left edge beside the row") << QPoint(-2, 30) << true;
        // The band runs from y 11 to 49 inclusive; 10 and 50 are the nearest lines that close the
        // page.
        row("left edge, first line of the band") << QPoint(-2, 11) << true;
        row("left edge, last line of the band") << QPoint(-2, 49) << true;
        row("left edge, above the band") << QPoint(-2, 10) << false;
        row("left edge, below the band") << QPoint(-2, 50) << false;
        row("left edge beside a lower row") << QPoint(-2, 100) << false;
        row("top edge") << QPoint(5, -2) << false;
        row("right edge") << QPoint(252, 30) << false;
        row("bottom edge") << QPoint(5, 184) << false;
    }
}

// The pointer really moves (the offscreen platform turns cursor moves into enter and leave
// events), so the page's rule sees what it sees in use: a leave event without a position.
void TestSettingsPages::leavingThePage()
{
    QFETCH(QString, page);
    QFETCH(QPoint, exit);
    QFETCH(bool, staysOpen);

    std::unique_ptr<QWidget> widget;
    if (page == "AntiFlicker")
        widget = std::make_unique<AntiFlicker>(nullptr);
    else
        widget = std::make_unique<Language>(nullptr);
    widget->move(300, 200);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    LeaveCounter counter;
    widget->installEventFilter(&counter);

    // The pointer has to enter first, since Qt reports a leave only for a widget that was entered.
    QCursor::setPos(widget->mapToGlobal(QPoint(120, 30)));
    QCoreApplication::processEvents();
    QVERIFY(widget->isVisible());
    QCOMPARE(counter.leaves, 0);

    QCursor::setPos(widget->mapToGlobal(exit));
    // The filter counts before the page handles the event, but this check runs after delivery has
    // returned, so the page's decision is already made when its visibility is read.
    QTRY_COMPARE_WITH_TIMEOUT(counter.leaves, 1, 2000);
    QCOMPARE(widget->isVisible(), staysOpen);
}

void TestSettingsPages::destructionClosesTheWindow()
{
    auto page = std::make_unique<Language>(nullptr);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Becomes null if the page takes its window with it, which is one of the outcomes accepted
    // below.
    QPointer<QWindow> window = page->windowHandle();
    // An expected message that never arrives fails the test, so the destructor has to log exactly
    // this text.
    QTest::ignoreMessage(QtDebugMsg, "***[ virtual Language::~Language() ]***");
    page.reset();
    QVERIFY(QGuiApplication::topLevelWindows().isEmpty() || window.isNull()
            || !window->isVisible());
}

QTEST_MAIN(TestSettingsPages)
#include "tst_SettingsPages.moc"
