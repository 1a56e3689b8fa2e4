/*
 * Exercises a preset button through the events a user causes: clicks, the context menu and the
 * dialogs its actions open. Menus and dialogs hold up the caller, so a test first hands
 * driveModal() a way to find the window and what to do with it, and then triggers the action that
 * opens it. Results are read from signal spies and from the button's param_, which holds the
 * position, zoom and stored name. The preset speed is a global setting shared by the tests, so
 * those that depend on it set it first.
 */
#include "ModalDriver.h"
#include "comm/GlobalParams.h"
#include "source/image/icon/ImageResources.h"
#include "user/MsgInfoUi.h"
#include "user/PresetPosition.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::PresetPos;

namespace {

// Answers for the button's own context only, so that a missing tr() shows up as an
// untranslated text.
class FakeTranslator : public QTranslator
{
public:
    // A QTranslator without a loaded file counts as empty, and installTranslator() then returns
    // false and sends no language change. This one has its texts in code and must say it is not
    // empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string means "no translation here", and Qt falls back to the source text. The
        // same text asked for under another context therefore stays English and fails the
        // comparison.
        if (qstrcmp(context, "PresetPosition") != 0)
            return QString();
        if (qstrcmp(source, "Delete") == 0)
            return QStringLiteral("Entfernen");
        if (qstrcmp(source, "Rename") == 0)
            return QStringLiteral("Umbenennen");
        if (qstrcmp(source, "Preset Location %1") == 0)
            return QStringLiteral("Position %1");
        return QString();
    }
};

// A visible window with one preset button in it, 150 by 25 pixels. The button belongs to the host,
// which destroys it, so the plain pointer is valid as long as the fixture is.
struct ButtonFixture
{
    explicit ButtonFixture(int index, const QString& name = QString())
    {
        host.setGeometry(0, 0, 400, 200);
        // Created before the host is shown, so that it appears together with it. A child added to
        // a visible parent stays hidden until it is shown itself.
        button = new PresetPosition(index, name, &host);
        button->setGeometry(40, 65, 150, 25);
        host.show();
    }

    // Opens the context menu the way a right click does and picks the named action.
    void pickFromMenu(const QString& action_name)
    {
        // Set up before the event is sent below, because the menu has to be handled while that
        // call is still under way.
        driveModal([] { return QApplication::activePopupWidget(); },
                   [action_name](QWidget* popup) {
                       auto* menu = qobject_cast<QMenu*>(popup);
                       QAction* action = menu ? menu->findChild<QAction*>(action_name) : nullptr;
                       // Without the action the popup is closed, so that the test goes on and
                       // fails in its own comparisons instead of waiting in the menu.
                       if (!action) {
                           popup->close();
                           return;
                       }
                       QTest::mouseClick(menu, Qt::LeftButton, {},
                                         menu->actionGeometry(action).center());
                   });
        // Built by hand with the same point in button and screen coordinates; (10, 10) lies inside
        // the 150 by 25 button.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                button->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(button, &event);
    }

    QWidget host;
    PresetPosition* button;
};

// The delete confirmation on screen, if any.
MsgInfoUi* shownConfirmation()
{
    // The list of top level widgets includes hidden ones, so a confirmation that exists but is not
    // on screen must be passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<MsgInfoUi*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestPresetPosition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void naming_data();
    void naming();
    void resetRestoresDefaults();
    void clickAsksToMoveThere();
    void deleteFromMenu_data();
    void deleteFromMenu();
    void longNameElided_data();
    void longNameElided();
    void rename_data();
    void rename();
    void moveFromMenu_data();
    void moveFromMenu();
    void recallSpeed_data();
    void recallSpeed();
    void languageChange();
    void defaultNameFollowsPlaceAndLanguage();
};

void TestPresetPosition::initTestCase()
{
    initImageResources();
    // The signal names the typedef; the spy needs that name to find the type.
    qRegisterMetaType<int16_t>("int16_t");
}

void TestPresetPosition::naming_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::addColumn<bool>("renamed");

    // Indexes count from 0 and the shown numbers from 1, so slot 0 reads "Preset Location 1". The
    // last column tells whether the text counts as the user's own name.
    QTest::newRow("slot 0, no name") << 0 << QString() << "Preset Location 1" << false;
    QTest::newRow("slot 1, no name") << 1 << QString() << "Preset Location 2" << false;
    QTest::newRow("slot 2, no name") << 2 << QString() << "Preset Location 3" << false;
    QTest::newRow("stored name") << 1 << "Window"
                                 << "Window" << true;
    // Earlier releases stored the default itself, translated and numbered from 0; the place
    // in the row numbers it now.
    QTest::newRow("earlier default, English") << 0 << "Preset Location 0"
                                              << "Preset Location 1" << false;
    // The stored number plays no part: "0" in slot 1 shows as 2, because the text is recognised as
    // a default in a language other than the current one and replaced.
    QTest::newRow("earlier default, Simplified Chinese")
        << 1 << QString::fromUtf8("预置位 0") << "Preset Location 2" << false;
    QTest::newRow("earlier default, Traditional Chinese")
        << 2 << QString::fromUtf8("預置位 2") << "Preset Location 3" << false;
    // Typing exactly the default of the slot gives no name of one's own: nothing is stored, and
    // the text goes on following place and language.
    QTest::newRow("the default typed in") << 2 << "Preset Location 3"
                                          << "Preset Location 3" << false;
    // Starts like a default but is kept as it is, in slot 0 whose default would be "Preset
    // Location 1".
    QTest::newRow("like a default, but the user's") << 0 << "Preset Location 12"
                                                    << "Preset Location 12" << true;
}

void TestPresetPosition::naming()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, shown);

    QFETCH(bool, renamed);

    PresetPosition button(index, name, nullptr);
    QCOMPARE(button.text(), shown);
    QCOMPARE(button.name(), shown);
    QCOMPARE(button.toolTip(), shown);
    // What the settings file keeps: a default is stored as none, so it can follow the language.
    QCOMPARE(button.param_.name_, renamed ? shown : QString());
    QCOMPARE(button.index_, index);
    QCOMPARE(button.param_.used_, false);
    QCOMPARE(button.param_.zoom_, 1.0);
    QCOMPARE(button.param_.x_, int16_t(0));
    QCOMPARE(button.param_.y_, int16_t(0));
    QCOMPARE(button.param_.z_, int16_t(0));
    // The Tab key reaches the button, but a mouse click does not take the focus away from where it
    // was.
    QCOMPARE(button.focusPolicy(), Qt::TabFocus);
}

// A deleted button is reused under the index the main window gives it afterwards, with the
// default name of that index.
void TestPresetPosition::resetRestoresDefaults()
{
    PresetPosition button(0, "Door", nullptr);
    // The values are x, y, z, name, zoom and the used flag, in this order. Each differs from its
    // default, so a field that reset() forgets shows up below.
    button.param_ = PresetPos{12, -7, 3, "Door", 1.8, true};
    // reset() keeps the index and takes the name from it: 2 gives "Preset Location 3", not the
    // "Preset Location 1" of the index at construction.
    button.index_ = 2;
    button.reset();
    QCOMPARE(button.param_.x_, int16_t(0));
    QCOMPARE(button.param_.y_, int16_t(0));
    QCOMPARE(button.param_.z_, int16_t(0));
    QCOMPARE(button.param_.zoom_, 1.0);
    QCOMPARE(button.param_.used_, false);
    QCOMPARE(button.param_.name_, QString());
    QCOMPARE(button.text(), QString("Preset Location 3"));
}

void TestPresetPosition::clickAsksToMoveThere()
{
    ButtonFixture f(0);
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    f.button->param_ = PresetPos{100, -50, 7, "Desk", 1.5, true};
    QSignalSpy moves(f.button, &PresetPosition::moveToPrePosition);

    // The speed is the setting at the time of the click, not at construction.
    for (double speed_ref : {25.0, 12.0}) {
        // The spy keeps collecting, so it is emptied to make the count of 1 stand for this round's
        // click.
        moves.clear();
        GlobalParams::get().preset_speed_ref = speed_ref;
        QTest::mouseClick(f.button, Qt::LeftButton);
        QCOMPARE(moves.count(), 1);
        const QList<QVariant> args = moves.first();
        // Reading the arguments back as int16_t relies on the type registered in initTestCase().
        QCOMPARE(args.at(0).value<int16_t>(), int16_t(100));
        QCOMPARE(args.at(1).value<int16_t>(), int16_t(-50));
        QCOMPARE(args.at(2).value<int16_t>(), int16_t(7));
        QCOMPARE(args.at(3).toDouble(), speed_ref);
        QCOMPARE(args.at(4).toDouble(), 1.5);
    }
}

void TestPresetPosition::deleteFromMenu_data()
{
    // The object name of the button to press in the confirmation.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("yes") << "pbYes" << true;
    QTest::newRow("no keeps it") << "pbNo" << false;
}

void TestPresetPosition::deleteFromMenu()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);

    ButtonFixture f(1, "Desk");
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    QSignalSpy deletions(f.button, &PresetPosition::sendMsg);
    QSignalSpy moves(f.button, &PresetPosition::moveToPrePosition);

    QString title, question;
    // Starts as false, so that the check below fails if the question does not come up at all.
    bool no_offered = false;
    // The menu closes before the question comes up; the question is answered once it does.
    driveModal([] { return shownConfirmation(); },
               [&](QWidget* w) {
                   title = w->findChild<QLabel*>("lbTitle")->text();
                   question = w->findChild<QLabel*>("lbContent")->text();
                   no_offered = !w->findChild<QPushButton*>("pbNo")->isHidden();
                   w->findChild<QPushButton*>(answer)->click();
               });
    f.pickFromMenu("ActionDelete");

    QCOMPARE(title, QString("Delete Preset"));
    QCOMPARE(question, QString("Delete the preset \"Desk\"?"));
    QVERIFY(no_offered);
    QCOMPARE(deletions.count(), deleted ? 1 : 0);
    if (deleted)
        QCOMPARE(deletions.first().at(0).value<PresetPosition*>(), f.button);
    // A confirmed deletion hides the button but does not destroy it, so the pointer is still good
    // for the checks that follow.
    QCOMPARE(f.button->isHidden(), deleted);
    // The stored name survives the deletion; clearing it is left to reset().
    QCOMPARE(f.button->param_.name_, QString("Desk"));
    // Picking a menu item must not count as a click on the button, which would move to the preset.
    QCOMPARE(moves.count(), 0);
}

void TestPresetPosition::longNameElided_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elided");

    QTest::newRow("short") << "Desk" << false;
    QTest::newRow("long") << "The whiteboard by the window on the left" << true;
    // A name without a single place to break at, which has to be cut between letters.
    QTest::newRow("long, no spaces") << QString(60, QChar('W')) << true;
}

// The button keeps its size in the row; a name too long for it ends in an ellipsis on the
// button and shows whole in the tooltip. The name itself, kept and renamed, is the whole one.
void TestPresetPosition::longNameElided()
{
    QFETCH(QString, name);
    QFETCH(bool, elided);

    ButtonFixture f(0, name);
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    const QString shown = f.button->shownText();
    QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
    QCOMPARE(shown == name, !elided);
    // Without the ellipsis the shown text must be the beginning of the name, so the cut is at the
    // end and not in the middle.
    if (elided)
        QVERIFY(name.startsWith(shown.chopped(1)));
    // Strictly less than the button's width, so the text does not fill it from edge to edge.
    QVERIFY(f.button->fontMetrics().horizontalAdvance(shown) < f.button->width());
    QCOMPARE(f.button->text(), name);
    QCOMPARE(f.button->toolTip(), name);
    QCOMPARE(f.button->name(), name);
    QCOMPARE(f.button->param_.name_, name);
    QCOMPARE(f.button->size(), QSize(150, 25));

    // Wide enough, the button shows the name whole.
    f.button->resize(1000, 25);
    // Works without setting the name again: the text is fitted to the width the button has now,
    // and the full name was kept.
    QCOMPARE(f.button->shownText(), name);
}

void TestPresetPosition::rename_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("name");

    QTest::newRow("new name") << "Whiteboard" << true << "Whiteboard";
    // Confirming an empty field is not an error and not a rename; the button stays "Desk" and
    // reports no edit.
    QTest::newRow("empty name keeps the old one") << "" << true << "Desk";
    QTest::newRow("cancelled") << "Whiteboard" << false << "Desk";
    QTest::newRow("long name, shown whole while typed")
        << "Whiteboard by the window, left of the door" << true
        << "Whiteboard by the window, left of the door";
}

void TestPresetPosition::rename()
{
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, name);

    ButtonFixture f(1, "Desk");
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    // Position and zoom are given values unlike the defaults, so a rename that rebuilt the preset
    // instead of changing its name would be noticed.
    f.button->param_ = PresetPos{321, -123, 45, "Desk", 1.25, true};
    QSignalSpy edits(f.button, &PresetPosition::edited);

    QString title, label, initial;
    // Both widths start at 0, and 0 is not less than 0, so the width check fails if the dialog
    // does not open.
    int typed_width = 0;
    int edit_room = 0;
    // The cast gives null for other windows, so the driver acts on the input dialog and not on the
    // context menu that comes before it.
    driveModal([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); },
               [&](QWidget* w) {
                   auto* dialog = static_cast<QInputDialog*>(w);
                   title = dialog->windowTitle();
                   label = dialog->labelText();
                   auto* edit = dialog->findChild<QLineEdit*>();
                   initial = edit->text();
                   // The old name has to be removed by a key of its own: in the row with the empty
                   // name keyClicks() types nothing, and "Desk" would stay in the field.
                   edit->selectAll();
                   QTest::keyClick(edit, Qt::Key_Backspace);
                   QTest::keyClicks(edit, typed);
                   // Measured while the dialog is open. The room is the inside of the field less
                   // its text margins, and a text wider than that would scroll out of sight while
                   // typed.
                   typed_width = edit->fontMetrics().horizontalAdvance(edit->text());
                   edit_room = edit->contentsRect().width() - edit->textMargins().left()
                               - edit->textMargins().right();
                   // QInputDialog does not hand out its buttons, so they are reached through the
                   // button box inside it.
                   auto* box = dialog->findChild<QDialogButtonBox*>();
                   QTest::mouseClick(
                       box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                       Qt::LeftButton);
               });
    f.pickFromMenu("ActionRename");

    QCOMPARE(title, QString("Rename"));
    QCOMPARE(label, QString("Please input name"));
    QCOMPARE(initial, QString("Desk"));
    QVERIFY2(typed_width < edit_room,
             qPrintable(QString("typed %1 px in %2 px").arg(typed_width).arg(edit_room)));
    QCOMPARE(f.button->text(), name);
    QCOMPARE(f.button->param_.name_, name);

    // The row keeps the presets; it hears of a rename and of nothing else.
    QCOMPARE(edits.count(), name != "Desk" ? 1 : 0);
    QCOMPARE(QList<int>({f.button->param_.x_, f.button->param_.y_, f.button->param_.z_}),
             QList<int>({321, -123, 45}));
}

void TestPresetPosition::moveFromMenu_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row_count");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("to");

    QTest::newRow("left from the middle") << 1 << 3 << "ActionMoveLeft" << 0;
    QTest::newRow("right from the middle") << 1 << 3 << "ActionMoveRight" << 2;
    // The ends of the row do not wrap round: from place 0 there is no move to place 2.
    QTest::newRow("left from the first") << 0 << 3 << "ActionMoveLeft" << -1;
    QTest::newRow("right from the last") << 2 << 3 << "ActionMoveRight" << -1;
    // With 9 places the last index is 8, so the button at 7 can still go right, by one place.
    QTest::newRow("right from the eighth of nine") << 7 << 9 << "ActionMoveRight" << 8;
    QTest::newRow("alone in the row") << 0 << 1 << "ActionMoveRight" << -1;
}

// Where there is no place to go, the menu offers no move (-1: nothing asked).
void TestPresetPosition::moveFromMenu()
{
    QFETCH(int, index);
    QFETCH(int, row_count);
    QFETCH(QString, action);
    QFETCH(int, to);

    ButtonFixture f(index, "Desk");
    // The button can't tell from its index alone whether it is the last. Index 2 is the end of a
    // row of 3 but not of a longer one.
    f.button->row_count_ = row_count;
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    QSignalSpy moves(f.button, &PresetPosition::moveRequested);
    bool offered = false;
    driveModal([] { return QApplication::activePopupWidget(); },
               [&](QWidget* popup) {
                   auto* menu = qobject_cast<QMenu*>(popup);
                   QAction* picked = menu ? menu->findChild<QAction*>(action) : nullptr;
                   // An action that is missing and one that is greyed out both count as not
                   // offered.
                   offered = picked && picked->isEnabled();
                   // The menu is closed by hand when there is nothing to pick. pickFromMenu() is
                   // no help here, as it does not tell whether the action was enabled.
                   if (offered)
                       QTest::mouseClick(menu, Qt::LeftButton, {},
                                         menu->actionGeometry(picked).center());
                   else
                       popup->close();
               });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            f.button->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(f.button, &event);
    QCOMPARE(offered, to >= 0);
    QCOMPARE(moves.count(), to >= 0 ? 1 : 0);
    if (to >= 0) {
        QCOMPARE(moves.first().at(0).value<PresetPosition*>(), f.button);
        // The signal carries the place to go to, not a direction: right from 1 sends 2.
        QCOMPARE(moves.first().at(1).toInt(), to);
    }
}

void TestPresetPosition::recallSpeed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<double>("offered");
    QTest::addColumn<double>("recalled_at");

    // The third value is what the dialog shows at first, the last is the speed a later click asks
    // for. Here 20 is offered, 12.5 typed, and the click sends 12.5.
    QTest::newRow("set") << "12.5" << true << 20.0 << 12.5;
    // After Cancel the click still sends 20, the global setting.
    QTest::newRow("cancelled keeps the default") << "12.5" << false << 20.0 << 20.0;
    QTest::newRow("slow") << "5" << true << 20.0 << 5.0;
}

void TestPresetPosition::recallSpeed()
{
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(double, offered);
    QFETCH(double, recalled_at);

    // The preset below is given no speed of its own, so the dialog should offer this value.
    GlobalParams::get().preset_speed_ref = 20.0;
    ButtonFixture f(0, "Desk");
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    f.button->param_ = PresetPos{100, -50, 7, "Desk", 1.5, true};
    QSignalSpy edits(f.button, &PresetPosition::edited);
    QSignalSpy moves(f.button, &PresetPosition::moveToPrePosition);

    double initial = 0;
    driveModal([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); },
               [&](QWidget* w) {
                   auto* dialog = static_cast<QInputDialog*>(w);
                   initial = dialog->doubleValue();
                   auto* spin = dialog->findChild<QDoubleSpinBox*>();
                   // Selecting first makes the typed digits replace the offered 20 instead of
                   // being added to it.
                   spin->selectAll();
                   QTest::keyClicks(spin, typed);
                   auto* box = dialog->findChild<QDialogButtonBox*>();
                   QTest::mouseClick(
                       box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                       Qt::LeftButton);
               });
    f.pickFromMenu("ActionSpeed");

    QCOMPARE(initial, offered);
    // An accepted speed is announced by the same signal as a rename; a cancelled one is not.
    QCOMPARE(edits.count(), accept ? 1 : 0);
    // The speed is checked by its effect, as the fourth argument of the move a click asks for.
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.first().at(3).toDouble(), recalled_at);
}

void TestPresetPosition::languageChange()
{
    ButtonFixture f(2);
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));

    // Both actions are there as named children of the button before its menu was ever opened.
    auto* del = f.button->findChild<QAction*>("ActionDelete");
    auto* rename = f.button->findChild<QAction*>("ActionRename");
    QVERIFY(del && rename);
    // Qt posts the language change to the windows, so the new text arrives only once events are
    // handled. After this wait the second action can be compared directly.
    QTRY_COMPARE_WITH_TIMEOUT(del->text(), QString("Entfernen"), 5000);
    QCOMPARE(rename->text(), QString("Umbenennen"));

    // A button made while the translator is in place has its text translated from the start,
    // without any event.
    PresetPosition later(1, QString(), nullptr);
    QCOMPARE(later.text(), QString("Position 2"));

    QVERIFY(QCoreApplication::removeTranslator(&translator));
    // Removing the translator sends a language change as well, and the action returns to its
    // source text.
    QTRY_COMPARE_WITH_TIMEOUT(del->text(), QString("Delete"), 5000);
}

// A default name is an interface text: it follows the language and the place in the row.
// A name the user gave is theirs and stays as typed in every language.
void TestPresetPosition::defaultNameFollowsPlaceAndLanguage()
{
    QWidget host;
    auto* by_default = new PresetPosition(2, QString(), &host);
    auto* named = new PresetPosition(1, "Door", &host);
    by_default->setGeometry(40, 65, 150, 25);
    named->setGeometry(270, 65, 150, 25);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QTRY_COMPARE_WITH_TIMEOUT(by_default->text(), QString("Position 3"), 5000);
    QCOMPARE(by_default->toolTip(), QString("Position 3"));
    // The translated default is shown but not stored. Stored, it would look like the user's name
    // and stay behind at the next change of language.
    QCOMPARE(by_default->param_.name_, QString());
    QCOMPARE(named->text(), QString("Door"));

    // Setting the index renames the button at once, so no waiting is needed. Both get 0 here, as
    // each button is checked by itself.
    by_default->setIndex(0);
    named->setIndex(0);
    QCOMPARE(by_default->text(), QString("Position 1"));
    QCOMPARE(named->text(), QString("Door"));

    QVERIFY(QCoreApplication::removeTranslator(&translator));
    // The new place outlasts the change of language: the number is 1 from setIndex(0), not the 3
    // from construction.
    QTRY_COMPARE_WITH_TIMEOUT(by_default->text(), QString("Preset Location 1"), 5000);
    QCOMPARE(named->text(), QString("Door"));
}

QTEST_MAIN(TestPresetPosition)
#include "tst_PresetPosition.moc"
