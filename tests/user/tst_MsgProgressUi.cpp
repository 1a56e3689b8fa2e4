/*
 * Feeds value and text reports to a progress dialog and checks what its widgets show and what
 * result it ends with. Reports that leave the dialog open go to a shown dialog and are checked at
 * once. Those that end it are queued on timers first, because exec() blocks until the dialog
 * closes, and the widgets are read after it returns. Both ways read the dialog through shownBy(),
 * which finds the widgets by object name, and the error flag straight from the dialog. The runs
 * under exec() carry a 20 second guard timer.
 */
#include "source/image/icon/ImageResources.h"
#include "user/MsgProgressUi.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <utility>

namespace {

using Reports = QList<QPair<int, QString>>;

// Has to match the start of the info label's style sheet character for character. If it doesn't,
// shownBy() strips nothing and the colour comparisons fail on the whole sheet.
const QString kStyle
    = "padding-left:20px;\npadding-right:20px;\nfont-size:13px;\npadding-top:8px;\n";

// A dialog that should have closed itself long before this ends its run with a code of
// its own, so a dialog that never closes fails the test instead of hanging it.
const int kStillOpen = 42;

struct Shown
{
    int bar;
    QString percentage;
    QString info;
    QString colour;
};

Shown shownBy(MsgProgressUi& dialog)
{
    // The lookups go by object name and the results are used without a null check, so renaming one
    // of these widgets in the dialog crashes the tests instead of failing a comparison.
    auto* info = dialog.findChild<QLabel*>("lbInfo");
    QString colour = info->styleSheet();
    if (colour.startsWith(kStyle))
        colour.remove(0, kStyle.size());
    return {dialog.findChild<QProgressBar*>("pbProgress")->value(),
            dialog.findChild<QLabel*>("lbProgress")->text(), info->text(), colour};
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the list in a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Reports)

class TestMsgProgressUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void initialState();
    void setProgress();
    void reportsWhileOpen_data();
    void reportsWhileOpen();
    void reportsThatEndTheRun_data();
    void reportsThatEndTheRun();
    void errorDuringTheFinalWait();
    void unknownValueEndsLikeCompletion();
    void failureStaysUntilClosed_data();
    void failureStaysUntilClosed();

private:
    void addShownColumns();
};

void TestMsgProgressUi::initTestCase()
{
    initImageResources();
}

void TestMsgProgressUi::initialState()
{
    MsgProgressUi dialog(nullptr);
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Progress info"));
    const Shown shown = shownBy(dialog);
    QCOMPARE(shown.bar, 0);
    QCOMPARE(shown.percentage, QString("0%"));
    QCOMPARE(shown.info, QString());
    QCOMPARE(dialog.error_, false);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    // The bar's own text is off because lbProgress shows the percentage beside it.
    QVERIFY(!dialog.findChild<QProgressBar*>("pbProgress")->isTextVisible());
}

void TestMsgProgressUi::setProgress()
{
    MsgProgressUi dialog(nullptr);
    dialog.setProgress(70);
    // A negative value leaves bar and label alone, so both still stand at 70 afterwards.
    dialog.setProgress(-1);
    QCOMPARE(shownBy(dialog).bar, 70);
    QCOMPARE(shownBy(dialog).percentage, QString("70%"));
}

void TestMsgProgressUi::addShownColumns()
{
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("percentage");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("error");
}

void TestMsgProgressUi::reportsWhileOpen_data()
{
    addShownColumns();
    QTest::newRow("progress") << Reports{{0, "starting"}, {42, "halfway"}} << 42 << "42%"
                              << "halfway"
                              << "color:white;" << false;
    QTest::newRow("last progress value") << Reports{{99, "nearly"}} << 99 << "99%"
                                         << "nearly"
                                         << "color:white;" << false;
    // A report of -1 takes over the text, turns it red and sets the error flag, but carries no
    // progress: the bar stays at the 30 reported before it.
    QTest::newRow("non-fatal error keeps the bar")
        << Reports{{30, "copying"}, {-1, "device busy"}} << 30 << "30%"
        << "device busy"
        << "color:red;" << true;
    // Only the number of the third report gets through: the bar moves on to 60, while its
    // "copying" does not replace the red "device busy".
    QTest::newRow("progress after an error keeps the error text")
        << Reports{{30, "copying"}, {-1, "device busy"}, {60, "copying"}} << 60 << "60%"
        << "device busy"
        << "color:red;" << true;
}

void TestMsgProgressUi::reportsWhileOpen()
{
    QFETCH(Reports, reports);
    QFETCH(int, bar);
    QFETCH(QString, percentage);
    QFETCH(QString, info);
    QFETCH(QString, colour);
    QFETCH(bool, error);

    MsgProgressUi dialog(nullptr);
    // With show() instead of exec() the reports are plain calls, and the dialog can be examined
    // while it is still open.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const auto& report : reports)
        dialog.onProgressUpdate(report.first, report.second);

    const Shown shown = shownBy(dialog);
    QCOMPARE(shown.bar, bar);
    QCOMPARE(shown.percentage, percentage);
    QCOMPARE(shown.info, info);
    QCOMPARE(shown.colour, colour);
    QCOMPARE(dialog.error_, error);
    QVERIFY(dialog.isVisible());
}

void TestMsgProgressUi::reportsThatEndTheRun_data()
{
    addShownColumns();
    QTest::addColumn<int>("result");

    QTest::newRow("done") << Reports{{30, "copying"}, {100, "finished"}} << 100 << "100%"
                          << "finished"
                          << "color:green;" << false << int(QDialog::Accepted);
    // The earlier -1 is remembered. The last text is green as in a good run, yet the error flag
    // stays set and the result is Rejected.
    QTest::newRow("done after a non-fatal error")
        << Reports{{-1, "device busy"}, {100, "finished"}} << 100 << "100%"
        << "finished"
        << "color:green;" << true << int(QDialog::Rejected);
    // A report of -2 ends the run by itself, without a 100, and leaves the bar at 40.
    QTest::newRow("fatal error") << Reports{{40, "copying"}, {-2, "device lost"}} << 40 << "40%"
                                 << "device lost"
                                 << "color:red;" << true << int(QDialog::Rejected);
}

void TestMsgProgressUi::reportsThatEndTheRun()
{
    QFETCH(Reports, reports);
    QFETCH(int, bar);
    QFETCH(QString, percentage);
    QFETCH(QString, info);
    QFETCH(QString, colour);
    QFETCH(bool, error);
    QFETCH(int, result);

    MsgProgressUi dialog(nullptr);
    // The zero timer fires once exec() runs its event loop, so the reports reach a dialog that is
    // already running. The list is captured by copy, and the dialog as context object cancels the
    // timer if it is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, reports] {
        for (const auto& report : reports)
            dialog.onProgressUpdate(report.first, report.second);
    });
    // 42 differs from both Accepted (1) and Rejected (0), so the comparison with exec() below
    // fails if this guard had to end the run.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), result);

    const Shown shown = shownBy(dialog);
    QCOMPARE(shown.bar, bar);
    QCOMPARE(shown.percentage, percentage);
    QCOMPARE(shown.info, info);
    QCOMPARE(shown.colour, colour);
    QCOMPARE(dialog.error_, error);
    QVERIFY(!dialog.isVisible());
}

// A fatal report that arrives while a completed run waits to close turns it into a
// failure: the caller must not go on with a package that failed its checks.
void TestMsgProgressUi::errorDuringTheFinalWait()
{
    MsgProgressUi dialog(nullptr);
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.onProgressUpdate(100, "downloaded"); });
    // Half a second is well inside the three seconds a finished run waits before closing, so the
    // second report finds the dialog still open.
    QTimer::singleShot(500, &dialog,
                       [&dialog] { dialog.onProgressUpdate(-2, "Download error: bad digest"); });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(shownBy(dialog).info, QString("Download error: bad digest"));
    QCOMPARE(shownBy(dialog).colour, QString("color:red;"));
}

void TestMsgProgressUi::unknownValueEndsLikeCompletion()
{
    MsgProgressUi dialog(nullptr);
    // Must come before the report that logs it. Qt Test also fails the test if the announced
    // message does not turn up.
    QTest::ignoreMessage(QtCriticalMsg, "Unknown value = 150");
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.onProgressUpdate(20, "copying");
        dialog.onProgressUpdate(150, "odd");
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    const Shown shown = shownBy(dialog);
    // The value 150 ends the run, but neither it nor its text is shown: bar, text and the white
    // colour are still those of the report of 20.
    QCOMPARE(shown.bar, 20);
    QCOMPARE(shown.info, QString("copying"));
    QCOMPARE(shown.colour, QString("color:white;"));
}

void TestMsgProgressUi::failureStaysUntilClosed_data()
{
    QTest::addColumn<bool>("completedFirst");
    QTest::addColumn<bool>("escape");

    QTest::newRow("closed with its button") << false << false;
    QTest::newRow("closed with Escape") << false << true;
    QTest::newRow("failure while a completed run waits to close") << true << false;
}

// Past the three seconds after which a run closes by itself, a failure is still there to be
// read, and only the user ends it.
void TestMsgProgressUi::failureStaysUntilClosed()
{
    QFETCH(bool, completedFirst);
    QFETCH(bool, escape);

    MsgProgressUi dialog(nullptr);
    auto* close = dialog.findChild<QPushButton*>("pbClose");
    // isHidden() tells whether the button itself was hidden. isVisible() would be false here for
    // any child, as the dialog is not on screen yet.
    QVERIFY(close->isHidden());
    QTimer::singleShot(0, &dialog, [&dialog, completedFirst] {
        if (completedFirst)
            dialog.onProgressUpdate(100, "installed");
        else
            dialog.showFailure("Upgrade Failed", "flash write error");
    });
    if (completedFirst)
        QTimer::singleShot(
            500, &dialog, [&dialog] { dialog.showFailure("Upgrade Failed", "flash write error"); });
    // The timer below writes these by reference, which works because exec() returns within this
    // function. They start as false, so a dialog that closed too early fails the checks.
    bool open_later = false;
    bool close_shown = false;
    QTimer::singleShot(3500, &dialog, [&] {
        open_later = dialog.isVisible();
        close_shown = close->isVisible();
        if (escape) {
            // Keys go to the widget with the focus, as they would from a keyboard; if none has it,
            // the dialog gets the key itself.
            QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            // click() works on a hidden button too, which is why its visibility is recorded before
            // this.
            close->click();
        }
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });

    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(open_later);
    QVERIFY(close_shown);
    QVERIFY(dialog.isFailureShown());
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Upgrade Failed"));
    const Shown shown = shownBy(dialog);
    QCOMPARE(shown.info, QString("flash write error"));
    QCOMPARE(shown.colour, QString("color:red;"));
    QVERIFY(!dialog.isVisible());
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestMsgProgressUi)
#include "tst_MsgProgressUi.moc"
