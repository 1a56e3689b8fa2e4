/*
 * Checks a modal message dialog with Yes, No and an optional action button by driving it as a user
 * would and reading its child widgets by object name. Tests of static state construct the dialog,
 * sometimes show it without blocking, and compare labels, buttons, sizes or rendered pixels. Tests
 * of answers first hand driveModal a finder and a callback, then call exec(), which blocks until
 * the callback's click, key or close ends it. That order matters because nothing after exec() runs
 * while the dialog is open. Each test builds its own dialog, so no state passes between them.
 */
#include "ModalDriver.h"
#include "source/image/icon/ImageResources.h"
#include "user/MsgInfoUi.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {

// Scans the application's top-level widgets and returns the first visible MsgInfoUi. The
// visibility check skips a dialog that is constructed but not yet shown, so nullptr means that no
// dialog is up at the moment.
QWidget* shownInfoDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MsgInfoUi*>(w) && w->isVisible())
            return w;
    }
    return nullptr;
}

class FakeTranslator : public QTranslator
{
public:
    // A QTranslator that has loaded no file reports itself empty, and installTranslator() then
    // returns false without announcing a language change. Returning false here makes the install
    // count.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "MsgInfoUi") == 0 && qstrcmp(source, "No") == 0)
            return QStringLiteral("Nein");
        if (qstrcmp(context, "MsgInfoUi") == 0 && qstrcmp(source, "Yes") == 0)
            return QStringLiteral("Ja");
        // A null string tells Qt that this translator has no entry, so lookup goes on and ends at
        // the source text. Only the two button captions in the MsgInfoUi context change.
        return QString();
    }
};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot with the same stem, which then runs once per row, so the two names must stay
// in step.
class TestMsgInfoUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void initialState();
    void buttons_data();
    void buttons();
    void result_data();
    void result();
    void resultIsPerRun();
    void keys_data();
    void keys();
    void buttonLook_data();
    void buttonLook();
    void longTextShownWhole();
    void actionButtonLeavesTheWindowOpen();
    void retranslatesButtons();
};

void TestMsgInfoUi::initTestCase()
{
    // Qt Test calls initTestCase() once before the first test, so this runs before any dialog is
    // built.
    initImageResources();
}

void TestMsgInfoUi::initialState()
{
    MsgInfoUi dialog("No Device Connected", "Please insert device first and try again!");
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("No Device Connected"));
    QCOMPARE(dialog.findChild<QLabel*>("lbContent")->text(),
             QString("Please insert device first and try again!"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);

    dialog.setTitle("Upgrade");
    dialog.setText("Upgrade now?");
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Upgrade"));
    QCOMPARE(dialog.findChild<QLabel*>("lbContent")->text(), QString("Upgrade now?"));
}

void TestMsgInfoUi::buttons_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("disabled");
    QTest::addColumn<bool>("yes_shown");
    QTest::addColumn<bool>("yes_enabled");
    QTest::addColumn<bool>("no_shown");
    QTest::addColumn<bool>("no_enabled");

    const int none = QMessageBox::NoButton;
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // NoButton is passed to both addButton() and setButtonState() in this row, and neither call
    // may change anything: Yes stays shown and enabled, No stays hidden.
    QTest::newRow("as constructed") << none << none << true << true << false << false;
    QTest::newRow("No added") << no << none << true << true << true << true;
    QTest::newRow("both added at once") << (yes | no) << none << true << true << true << true;
    // Adding No must leave Yes in place, and disabling must not hide: with added = No and disabled
    // = Yes, both buttons are visible but only No is enabled.
    QTest::newRow("No added, Yes disabled") << no << yes << true << false << true << true;
    QTest::newRow("both added, both disabled")
        << (yes | no) << (yes | no) << true << false << true << false;
}

void TestMsgInfoUi::buttons()
{
    QFETCH(int, added);
    QFETCH(int, disabled);
    QFETCH(bool, yes_shown);
    QFETCH(bool, yes_enabled);
    QFETCH(bool, no_shown);
    QFETCH(bool, no_enabled);

    MsgInfoUi dialog("Title", "Text");
    // The table carries the flags as plain int, so they are turned back into StandardButtons here.
    dialog.addButton(QMessageBox::StandardButtons(added));
    dialog.setButtonState(QMessageBox::StandardButtons(disabled), false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* yes = dialog.findChild<QPushButton*>("pbYes");
    auto* no = dialog.findChild<QPushButton*>("pbNo");
    QCOMPARE(yes->isVisible(), yes_shown);
    QCOMPARE(yes->isEnabled(), yes_enabled);
    QCOMPARE(no->isVisible(), no_shown);
    QCOMPARE(no->isEnabled(), no_enabled);
    QCOMPARE(yes->text(), QString("Yes"));
    QCOMPARE(no->text(), QString("No"));
    // The same bounds apply to every row, so showing No or disabling buttons may not push the
    // window outside them.
    QVERIFY(dialog.width() >= 300 && dialog.width() <= 326);
    QVERIFY(dialog.height() >= 160 && dialog.height() <= 161);
}

void TestMsgInfoUi::result_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    QTest::newRow("Yes") << "pbYes" << int(QMessageBox::Yes);
    QTest::newRow("No") << "pbNo" << int(QMessageBox::No);
    // Closing the window without choosing a button gives -1, which differs from both button
    // values.
    QTest::newRow("closed by the window") << "close" << -1;
}

void TestMsgInfoUi::result()
{
    QFETCH(QString, action);
    QFETCH(int, expected);

    MsgInfoUi dialog("Upgrade", "Upgrade now?");
    dialog.addButton(QMessageBox::Yes | QMessageBox::No);
    // Set up before exec(), since exec() does not return until the dialog is finished.
    driveModal(shownInfoDialog, [action](QWidget* w) {
        if (action == "close")
            w->close();
        else
            QTest::mouseClick(w->findChild<QPushButton*>(action), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), expected);
    QVERIFY(!dialog.isVisible());
}

// The dialog object may be asked twice; an answer from the first question must not leak
// into the second.
void TestMsgInfoUi::resultIsPerRun()
{
    MsgInfoUi dialog("Upgrade", "Upgrade now?");
    driveModal(shownInfoDialog, [](QWidget* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("pbYes"), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QMessageBox::Yes));
    // The first run ended with Yes, so this one is closed without an answer: a result kept from
    // before would show up as Yes instead of -1.
    driveModal(shownInfoDialog, [](QWidget* w) { w->close(); });
    QCOMPARE(dialog.exec(), -1);
}

void TestMsgInfoUi::keys_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("yes_enabled");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    const int yes = QMessageBox::Yes;
    const int yes_no = QMessageBox::Yes | QMessageBox::No;
    // -2: the key left the window open.
    QTest::newRow("Return, single button")
        << yes << true << "" << int(Qt::Key_Return) << int(QMessageBox::Yes);
    QTest::newRow("Enter, question")
        << yes_no << true << "" << int(Qt::Key_Enter) << int(QMessageBox::Yes);
    // Focus outranks the default answer: Return gives Yes when no focus is requested, but No once
    // pbNo holds the focus.
    QTest::newRow("Return on the focused No")
        << yes_no << true << "pbNo" << int(Qt::Key_Return) << int(QMessageBox::No);
    QTest::newRow("Escape, question")
        << yes_no << true << "" << int(Qt::Key_Escape) << int(QMessageBox::No);
    // Escape means No only when No is offered. With Yes alone there is no such answer, so the
    // result is -1, the same as closing the window.
    QTest::newRow("Escape, single button") << yes << true << "" << int(Qt::Key_Escape) << -1;
    QTest::newRow("Return while Yes is disabled")
        << yes << false << "" << int(Qt::Key_Return) << -2;
    QTest::newRow("Escape while Yes is disabled")
        << yes << false << "" << int(Qt::Key_Escape) << -2;
}

// The keys go where the keyboard sends them, to the widget with the focus.
void TestMsgInfoUi::keys()
{
    QFETCH(int, buttons);
    QFETCH(bool, yes_enabled);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, expected);

    MsgInfoUi dialog("Upgrade", "Upgrade now?");
    dialog.addButton(QMessageBox::StandardButtons(buttons));
    dialog.setButtonState(QMessageBox::Yes, yes_enabled);
    bool left_open = false;
    driveModal(shownInfoDialog, [&](QWidget* w) {
        if (!focus.isEmpty())
            w->findChild<QPushButton*>(focus)->setFocus();
        // focusWidget() is null when no child has been given the focus; the key then goes to the
        // dialog itself.
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        QTest::keyClick(target, Qt::Key(key));
        left_open = w->isVisible();
        // A key that was ignored leaves exec() blocked, so the window is closed here to let the
        // test continue.
        if (left_open)
            w->close();
    });
    const int result = dialog.exec();
    // The forced close would yield its own result, so left_open overrides it with -2. A row
    // expecting -1 therefore passes only if the key itself ended the dialog.
    QCOMPARE(left_open ? -2 : result, expected);
}

void TestMsgInfoUi::buttonLook_data()
{
    QTest::addColumn<QString>("state");

    QTest::newRow("disabled") << "disabled";
    QTest::newRow("under the pointer") << "hovered";
}

// Rendered as the user sees them: a disabled or hovered button must not look like a resting
// one, and a resting one shows an edge against the window's background.
void TestMsgInfoUi::buttonLook()
{
    QFETCH(QString, state);

    MsgInfoUi dialog("Title", "Text");
    dialog.addButton(QMessageBox::Yes | QMessageBox::No);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* no = dialog.findChild<QPushButton*>("pbNo");
    const QImage resting = no->grab().toImage();
    // Reference colour, taken at mid-width two pixels below the top. The loop then walks in from
    // the left at half height through the first eighth of the width, for example x = 0 to 9 for an
    // 80 pixel wide image, and stops at the first pixel that differs.
    const QRgb background = resting.pixel(resting.width() / 2, 2);
    bool edge = false;
    for (int x = 0; x < resting.width() / 8 && !edge; ++x)
        edge = resting.pixel(x, resting.height() / 2) != background;
    QVERIFY2(edge, "no edge at the button's left side");

    if (state == "disabled") {
        no->setEnabled(false);
    } else {
        QTest::mouseMove(no, no->rect().center());
        // The pointer move reaches the button through events, so the hover state is polled before
        // the second grab.
        QTRY_VERIFY(no->underMouse());
    }
    QVERIFY(no->grab().toImage() != resting);
}

void TestMsgInfoUi::longTextShownWhole()
{
    const QString text = "Extract log file successfully and device will reboot now!\nSaved to: "
                         "/home/user/Applications/PRAVIX KivuCam/log/20250314 101010 camera log "
                         "archive with a long name.tar.gz";
    MsgInfoUi dialog("Extracting Log", "Short");
    // Measured with the short text as the baseline; the long text must make the window grow beyond
    // it.
    const int height = dialog.height();
    dialog.setText(text);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* content = dialog.findChild<QLabel*>("lbContent");
    // heightForWidth() gives the height the wrapped text needs at the label's actual width, so a
    // smaller label would cut off lines.
    QVERIFY(content->height() >= content->heightForWidth(content->width()));
    QVERIFY(dialog.height() > height);
    // The buttons stay below the text.
    auto* yes = dialog.findChild<QPushButton*>("pbYes");
    // mapTo() gives the button's top edge in dialog coordinates, whichever widget is its direct
    // parent.
    QVERIFY(yes->mapTo(&dialog, QPoint(0, 0)).y() >= content->geometry().bottom());
}

void TestMsgInfoUi::actionButtonLeavesTheWindowOpen()
{
    MsgInfoUi dialog("Extracting Log", "Done");
    auto* action = dialog.findChild<QPushButton*>("pbAction");
    // isVisible() would be false for every child of a dialog not yet shown. isVisibleTo() asks
    // whether the button would appear along with the dialog, so it detects that the button itself
    // is hidden.
    QVERIFY(!action->isVisibleTo(&dialog));
    dialog.showActionButton("Open Folder");
    QSignalSpy pressed(&dialog, &MsgInfoUi::actionPressed);
    bool open_after_action = false;
    driveModal(shownInfoDialog, [&](QWidget* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("pbAction"), Qt::LeftButton);
        // Recorded here and verified after exec(), because a failing QVERIFY returns only from the
        // function it stands in, which would be this lambda. The click on Yes then ends the
        // dialog.
        open_after_action = w->isVisible();
        QTest::mouseClick(w->findChild<QPushButton*>("pbYes"), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QMessageBox::Yes));
    QVERIFY(open_after_action);
    // Two buttons were clicked but one signal is expected, so Yes must not emit actionPressed.
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(action->text(), QString("Open Folder"));
}

void TestMsgInfoUi::retranslatesButtons()
{
    MsgInfoUi dialog("Title", "Text");
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto* yes = dialog.findChild<QPushButton*>("pbYes");
    // Qt posts the language change to top-level widgets, so the new caption appears only after
    // events are processed; the macro polls for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(yes->text(), QString("Ja"), 5000);
    QCOMPARE(dialog.findChild<QPushButton*>("pbNo")->text(), QString("Nein"));
    // Title and content are the caller's texts and survive the retranslation.
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Title"));
    QCOMPARE(dialog.findChild<QLabel*>("lbContent")->text(), QString("Text"));
    QVERIFY(QCoreApplication::removeTranslator(&translator));
}

// Creates the application object that widgets need, then runs the test slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestMsgInfoUi)
#include "tst_MsgInfoUi.moc"
