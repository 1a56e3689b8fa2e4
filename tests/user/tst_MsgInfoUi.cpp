/*
 * Tests the message dialog: its texts, which of the Yes and No buttons are shown and enabled, the
 * code that exec() returns, and the change of language. Tests that run the dialog arm driveModal()
 * with shownInfoDialog() as the finder and an action to perform, and then call exec(), which
 * blocks until that action ends the dialog. The order matters, because nothing after exec() runs
 * while the dialog is open. The language test needs no run; it installs FakeTranslator and waits
 * for the button texts to follow.
 */
#include "ModalDriver.h"
#include "source/image/icon/ImageResources.h"
#include "user/MsgInfoUi.h"

#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace {

// Finder for driveModal(). The visibility check matters because the dialog object exists before
// exec() and between two runs; until it is on screen the result is null.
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
    // A translator without a loaded file reports itself empty, and installTranslator() then
    // returns false and sends no language-change event. Answering false here makes the fake count
    // as a real one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "MsgInfoUi") == 0 && qstrcmp(source, "No") == 0)
            return QStringLiteral("Nein");
        if (qstrcmp(context, "MsgInfoUi") == 0 && qstrcmp(source, "Yes") == 0)
            return QStringLiteral("Ja");
        // A null string means "no translation here", so the lookup goes on and ends at the source
        // text.
        return QString();
    }
};

} // namespace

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
    void retranslatesButtons();
};

void TestMsgInfoUi::initTestCase()
{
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

    // The setters must replace the texts given to the constructor.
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

    // Kept as int because the columns are int, and a test data row must be filled with exactly the
    // column's type.
    const int none = QMessageBox::NoButton;
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // Adding NoButton must change nothing: Yes is there from the start and No is not.
    QTest::newRow("as constructed") << none << none << true << true << false << false;
    QTest::newRow("No added") << no << none << true << true << true << true;
    QTest::newRow("both added at once") << (yes | no) << none << true << true << true << true;
    QTest::newRow("No added, Yes disabled") << no << yes << true << false << true << true;
    // Disabling must not hide: both buttons stay visible but cannot be pressed.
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
    dialog.addButton(QMessageBox::StandardButtons(added));
    dialog.setButtonState(QMessageBox::StandardButtons(disabled), false);
    // isVisible() is true for a child only when its window is shown too, so the dialog has to be
    // up before the buttons are checked.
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
    // The same bounds hold for each row, so showing the second button must not make the dialog
    // outgrow them.
    QVERIFY(dialog.width() >= 300 && dialog.width() <= 326);
    QVERIFY(dialog.height() >= 160 && dialog.height() <= 161);
}

void TestMsgInfoUi::result_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    QTest::newRow("Yes") << "pbYes" << int(QMessageBox::Yes);
    QTest::newRow("No") << "pbNo" << int(QMessageBox::No);
    // Closing without an answer gives -1, which differs from both button codes, so a caller can
    // tell it from No.
    QTest::newRow("closed by the window") << "close" << -1;
}

void TestMsgInfoUi::result()
{
    QFETCH(QString, action);
    QFETCH(int, expected);

    MsgInfoUi dialog("Upgrade", "Upgrade now?");
    dialog.addButton(QMessageBox::Yes | QMessageBox::No);
    // The action is captured by value, as the closure is called later, from inside exec().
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
    // The second run is closed without an answer. If the Yes of the first run were kept, exec()
    // would return it here instead of -1.
    driveModal(shownInfoDialog, [](QWidget* w) { w->close(); });
    QCOMPARE(dialog.exec(), -1);
}

void TestMsgInfoUi::retranslatesButtons()
{
    MsgInfoUi dialog("Title", "Text");
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto* yes = dialog.findChild<QPushButton*>("pbYes");
    // The new texts may arrive through the event loop, so the first one is polled. By then the No
    // button must have changed as well, which is why it is compared once.
    QTRY_COMPARE_WITH_TIMEOUT(yes->text(), QString("Ja"), 5000);
    QCOMPARE(dialog.findChild<QPushButton*>("pbNo")->text(), QString("Nein"));
    // Title and content are the caller's texts and survive the retranslation.
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Title"));
    QCOMPARE(dialog.findChild<QLabel*>("lbContent")->text(), QString("Text"));
    // The fake is a local object and must not stay installed for other tests.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
}

QTEST_MAIN(TestMsgInfoUi)
#include "tst_MsgInfoUi.moc"
