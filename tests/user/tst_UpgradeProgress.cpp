/*
 * Checks the upgrade dialog as a user sees it: the tests build an UpgradeProgress, feed it reports
 * and compare what ProgressShown reads back from it. The start and step tests use the dialog
 * without an event loop. The others run exec(), with timers set beforehand that feed the reports,
 * press the close button or end the run, and they also compare the code exec() returns. Only
 * reportsOfARun goes through the GlobalParams hub and a second thread. GlobalParams outlives each
 * test, so init() puts ug_info_type back before the next one.
 */
#include "ProgressShown.h"
#include "comm/GlobalParams.h"
#include "source/image/icon/ImageResources.h"
#include "user/UpgradeProgress.h"

#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using kalo::pc::GlobalParams;

namespace {

struct Report
{
    // A plain int rather than the enum, so that a row can also carry a value such as 7, which the
    // dialog must report as unknown.
    int type;
    QString uuid;
    QString msg;
};
using Reports = QList<Report>;

const QByteArray kOwnId = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415aabbcc");
// Built from kOwnId, so it must stay below it: constants in one source file are initialised from
// top to bottom.
const QString kOwn = QString::fromLatin1(kOwnId.toHex().toUpper());
// Differs from kOwn only in the last digit, CD against CC, so a comparison that stops short of the
// full id would take another camera's reports for its own.
const QString kOther = "0102030405060708090A0B0C0D0E0F101112131415AABBCD";

const QString kStart = "Start to upgrade. Please do not disconnect!";
const QString kWarning
    = "Warning: Do not disconnect the device during upgrade, otherwise the device will crash!";
const QString kNoResponse
    = "No response from device for a long time, please restart device and try again!";

// Ends a run that should have ended by itself with a code of its own.
const int kStillOpen = 42;

// Posts the reports the way the PC-side service does: emitted on the hub from another thread,
// so that they reach the dialog queued, in order.
void postFromServiceThread(const Reports& reports)
{
    std::unique_ptr<QThread> service(QThread::create([reports] {
        for (const Report& r : reports)
            emit GlobalParams::get().devUpgradeProgress(
                static_cast<GlobalParams::UgProgressEnum>(r.type), r.uuid, r.msg);
    }));
    service->start();
    // Blocks the calling thread, which is also the dialog's, until the emitting is over. The
    // reports therefore pile up in the event queue and are handled one after another once the
    // timer callback returns. The thread must also have finished before the unique_ptr destroys
    // it.
    service->wait(5000);
}

} // namespace

// Lets a whole list of reports travel in a QTest data column; addColumn and QFETCH need the type
// declared before they use it.
Q_DECLARE_METATYPE(Reports)

class TestUpgradeProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startReport_data();
    void startReport();
    void progressAdvancesByFixedSteps();
    void reportsOfARun_data();
    void reportsOfARun();
    void readBackOutlastsTheTimeOut_data();
    void readBackOutlastsTheTimeOut();
    void failureShown_data();
    void failureShown();
};

void TestUpgradeProgress::initTestCase()
{
    initImageResources();
}

void TestUpgradeProgress::init()
{
    // Runs before every data row as well, which undoes the 0 that some rows of startReport and
    // failureShown leave behind. Rows that expect kStart rely on the 1.
    GlobalParams::get().ug_info_type = 1;
}

void TestUpgradeProgress::startReport_data()
{
    QTest::addColumn<int>("ugInfoType");
    QTest::addColumn<QString>("info");

    QTest::newRow("camera texts shown") << 1 << kStart;
    QTest::newRow("fixed warning") << 0 << kWarning;
}

void TestUpgradeProgress::startReport()
{
    QFETCH(int, ugInfoType);
    QFETCH(QString, info);

    GlobalParams::get().ug_info_type = ugInfoType;
    // What is checked is the state the constructor leaves: no report is fed, and with no event
    // loop running the time-out of 180000 ms cannot fire.
    UpgradeProgress dialog(180000, nullptr);
    const ProgressShown shown = ProgressShown::of(dialog);
    QCOMPARE(shown.bar, 0);
    QCOMPARE(shown.percentage, QString("0%"));
    QCOMPARE(shown.info, info);
    QCOMPARE(shown.colour, QString("color:white;"));
    QCOMPARE(dialog.error_, false);
}

// The camera only says that it is busy; the bar creeps towards the end without reaching it,
// and a new start begins again at zero.
void TestUpgradeProgress::progressAdvancesByFixedSteps()
{
    UpgradeProgress dialog(180000, nullptr);
    dialog.setDevUuid(kOwnId);
    QList<int> bars;
    for (int i = 0; i < 12; ++i) {
        dialog.onUpgradeProgressUpdate(GlobalParams::UgProgress, kOwn, "writing");
        bars << ProgressShown::of(dialog).bar;
    }
    // Each report adds 8, whatever its text: twelve of them give 12 * 8 = 96. A thirteenth would
    // make 104, past the end, so the bar has to stay at 96.
    QCOMPARE(bars, (QList<int>{8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    dialog.onUpgradeProgressUpdate(GlobalParams::UgProgress, kOwn, "writing");
    QCOMPARE(ProgressShown::of(dialog).bar, 96);
    QCOMPARE(ProgressShown::of(dialog).percentage, QString("96%"));

    dialog.onUpgradeProgressUpdate(GlobalParams::UgStart, kOwn, "again");
    QCOMPARE(ProgressShown::of(dialog).bar, 0);
    dialog.onUpgradeProgressUpdate(GlobalParams::UgProgress, kOwn, "writing");
    QCOMPARE(ProgressShown::of(dialog).bar, 8);
}

void TestUpgradeProgress::reportsOfARun_data()
{
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("result");

    QTest::newRow("progress") << Reports{{1, kOwn, "p1"}, {1, kOwn, "p2"}} << 16 << "p2"
                              << "color:white;" << kStillOpen;
    QTest::newRow("uuid in lower case") << Reports{{1, kOwn.toLower(), "p1"}} << 8 << "p1"
                                        << "color:white;" << kStillOpen;
    QTest::newRow("progress of another camera")
        << Reports{{1, kOwn, "p1"}, {1, kOther, "theirs"}} << 8 << "p1"
        << "color:white;" << kStillOpen;
    // The text stays kStart and the bar 0: a report that names no camera is dropped, not taken as
    // meant for this one.
    QTest::newRow("report without uuid")
        << Reports{{1, QString(), "anon"}} << 0 << kStart << "color:white;" << kStillOpen;
    // The bar reaches 16, two steps of 8 for p1 and p2, while the error's text and red colour
    // outlive the later progress report.
    QTest::newRow("error stays open")
        << Reports{{1, kOwn, "p1"}, {2, kOwn, "flash busy"}, {1, kOwn, "p2"}} << 16 << "flash busy"
        << "color:red;" << kStillOpen;
    QTest::newRow("unknown type") << Reports{{1, kOwn, "p1"}, {7, kOwn, "odd"}} << 8 << "p1"
                                  << "color:white;" << kStillOpen;
    QTest::newRow("failure stays open")
        << Reports{{1, kOwn, "p1"}, {4, kOwn, "bad image"}} << 8 << "bad image"
        << "color:red;" << kStillOpen;
    QTest::newRow("reports after a failure")
        << Reports{{1, kOwn, "p1"}, {4, kOwn, "bad image"}, {1, kOwn, "p2"}, {3, kOwn, "done"}} << 8
        << "bad image"
        << "color:red;" << kStillOpen;
    QTest::newRow("failure of another camera")
        << Reports{{1, kOwn, "p1"}, {4, kOther, "theirs failed"}} << 8 << "p1"
        << "color:white;" << kStillOpen;
    QTest::newRow("success") << Reports{{1, kOwn, "p1"}, {3, kOwn, "done"}} << 100 << "done"
                             << "color:green;" << int(QDialog::Accepted);
    // Success still fills the bar and turns the text green, but the earlier error makes the run
    // end as Rejected.
    QTest::newRow("success after an error")
        << Reports{{2, kOwn, "flash busy"}, {3, kOwn, "done"}} << 100 << "done"
        << "color:green;" << int(QDialog::Rejected);
    QTest::newRow("success of another camera")
        << Reports{{1, kOwn, "p1"}, {3, kOther, "theirs done"}} << 8 << "p1"
        << "color:white;" << kStillOpen;
}

// Reports run through the hub as in use. A run that is expected to stay open is ended by the
// test once the success delay has passed; a report that was wrongly taken has shown by then,
// and one that ends the run overrides the test's code when its closing wait is over.
void TestUpgradeProgress::reportsOfARun()
{
    QFETCH(Reports, reports);
    QFETCH(int, bar);
    QFETCH(QString, info);
    QFETCH(QString, colour);
    QFETCH(int, result);

    // Has to come before the report is delivered. It also makes the warning compulsory, since
    // QTest fails a test whose expected message never arrives.
    if (reports.last().type == 7)
        QTest::ignoreMessage(QtWarningMsg, "Unknown upgrade report type = 7");
    UpgradeProgress dialog(60000, nullptr);
    dialog.setDevUuid(kOwnId);
    QObject::connect(&GlobalParams::get(), &GlobalParams::devUpgradeProgress, &dialog,
                     &UpgradeProgress::onUpgradeProgressUpdate);
    // A delay of 0 fires only once exec() runs the event loop, so the reports meet a dialog that
    // is already open.
    QTimer::singleShot(0, &dialog, [reports] { postFromServiceThread(reports); });
    if (result == kStillOpen)
        QTimer::singleShot(500, &dialog, [&dialog] { dialog.done(kStillOpen); });
    // A last resort against hanging: 43 matches no row's expected result, so a run that should
    // have closed by itself fails the comparison.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen + 1); });

    QCOMPARE(dialog.exec(), result);
    const ProgressShown shown = ProgressShown::of(dialog);
    QCOMPARE(shown.bar, bar);
    QCOMPARE(shown.percentage, QString::number(bar) + "%");
    QCOMPARE(shown.info, info);
    QCOMPARE(shown.colour, colour);
}

void TestUpgradeProgress::readBackOutlastsTheTimeOut_data()
{
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("failed");

    QTest::newRow("own camera read back") << kOwn << int(QDialog::Accepted) << false;
    QTest::newRow("another camera read back") << kOther << int(QDialog::Rejected) << true;
}

// Once the camera has reported success, the wait for it to come back is bounded elsewhere:
// the dialog's own time-out must not turn that wait into a failure.
void TestUpgradeProgress::readBackOutlastsTheTimeOut()
{
    QFETCH(QString, readBack);
    QFETCH(int, result);
    QFETCH(bool, failed);

    // The times are staggered around the 300 ms time-out: read-back at 0, success at 800, a look
    // for a failure at 1500. For the own camera the time-out passes without effect and success
    // gives Accepted. For the other camera the failure is up by 800, and the late success must not
    // undo it.
    UpgradeProgress dialog(300, nullptr);
    dialog.setDevUuid(kOwnId);
    QTimer::singleShot(0, &dialog, [&dialog, readBack] { dialog.onReadingBack(readBack); });
    QTimer::singleShot(800, &dialog, [&dialog] {
        dialog.onUpgradeProgressUpdate(GlobalParams::UgSuccess, kOwn, "done");
    });
    QTimer::singleShot(1500, &dialog, [&dialog] {
        // A shown failure waits for the user, so the test presses the button; otherwise the dialog
        // would stay open until the guard at 20000 ms.
        if (dialog.isFailureShown())
            dialog.findChild<QPushButton*>("pbClose")->click();
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.error_, failed);
    QCOMPARE(ProgressShown::of(dialog).info, failed ? kNoResponse : QString("done"));
}

void TestUpgradeProgress::failureShown_data()
{
    QTest::addColumn<int>("ugInfoType");
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("info");

    // These rows use a time-out of 60000 ms, so the failure seen can only come from the report of
    // type 4. The time-out rows use 300 ms and send no failure.
    const Reports failed{{1, kOwn, "p1"}, {4, kOwn, "Upgrade failed: flash write error"}};
    QTest::newRow("camera's failure, fixed texts")
        << 0 << failed << 60000 << 8 << "Upgrade failed: flash write error";
    QTest::newRow("camera's failure, camera texts")
        << 1 << failed << 60000 << 8 << "Upgrade failed: flash write error";
    QTest::newRow("camera's failure without a reason")
        << 0 << Reports{{4, kOwn, ""}} << 60000 << 0 << "The device did not report a reason.";
    QTest::newRow("time-out, fixed texts")
        << 0 << Reports{{1, kOwn, "p1"}} << 300 << 8 << kNoResponse;
    QTest::newRow("time-out, camera texts") << 1 << Reports{} << 300 << 0 << kNoResponse;
}

// A failed upgrade says so, with what the camera said, and offers the one way out.
void TestUpgradeProgress::failureShown()
{
    QFETCH(int, ugInfoType);
    QFETCH(Reports, reports);
    QFETCH(int, timeoutMs);
    QFETCH(int, bar);
    QFETCH(QString, info);

    GlobalParams::get().ug_info_type = ugInfoType;
    UpgradeProgress dialog(timeoutMs, nullptr);
    dialog.setDevUuid(kOwnId);
    QTimer::singleShot(0, &dialog, [&dialog, reports] {
        for (const Report& r : reports)
            dialog.onUpgradeProgressUpdate(static_cast<GlobalParams::UgProgressEnum>(r.type),
                                           r.uuid, r.msg);
    });
    auto* close = dialog.findChild<QPushButton*>("pbClose");
    QVERIFY(close);
    // Asks isHidden() because isVisible() is false for any child of a dialog not yet shown, and so
    // would prove nothing here.
    QVERIFY(close->isHidden());
    ProgressShown shown{};
    QString title;
    QTimer look;
    // Polls every 10 ms until the failure view offers its button. Text, colour and title are
    // copied before the click, because the click ends exec(). The captured locals are declared
    // ahead of exec() and so outlive every call of this lambda.
    connect(&look, &QTimer::timeout, &dialog, [&] {
        if (!close->isVisible())
            return;
        look.stop();
        shown = ProgressShown::of(dialog);
        title = dialog.findChild<QLabel*>("lbTitle")->text();
        close->click();
    });
    look.start(10);
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });

    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(title, QString("Upgrade Failed"));
    QCOMPARE(shown.info, info);
    QCOMPARE(shown.colour, QString("color:red;"));
    QCOMPARE(shown.bar, bar);
    QVERIFY(dialog.error_);
}

QTEST_MAIN(TestUpgradeProgress)
#include "tst_UpgradeProgress.moc"
