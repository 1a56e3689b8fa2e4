/*
 * Plays scripted download notifications into the progress dialog while it runs modally, then
 * checks the bar, percentage, text, colour and exec() result. A zero-delay timer set before exec()
 * delivers the steps, so they arrive once the dialog's event loop turns. Dialogs expected to stay
 * open are closed by the test with kStillOpen, and a 20 second guard ends a hung run with a code
 * its test does not accept. Further tests cover queued delivery from another thread, the time-out,
 * reuse of one dialog after an error, and translated errors.
 */
#include "ProgressShown.h"
#include "download/PkgDownloader.h"
#include "source/image/icon/ImageResources.h"
#include "user/DownloadProgress.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

using kalo::pc::PkgDownloader;

namespace {

// One notification, or with type kPause a wait long enough for the dialog to show the next
// chunk instead of only counting it.
struct Step
{
    // Holds an int instead of the enum so that rows can also carry kPause and the unknown type 5.
    int type;
    int value;
    QString info;
};
using Steps = QList<Step>;
const int kPause = -100;

const QString kName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.2.3.4_release.bin";
// The dialog lets the name wrap after its underscores with invisible break opportunities.
const QString kShownName = QString(kName).replace("_", QStringLiteral("_\u200B"));
const int kSize = 5242880;
const int kMb = 1048576;

const Step kInfo{PkgDownloader::PKG_INFO, kSize, kName};
const Step kWait{kPause, 0, QString()};

// Ends a run that should have ended by itself with a code of its own.
const int kStillOpen = 42;

// Runs on the GUI thread inside the dialog's exec(). The pause uses qWait(), which keeps
// processing events, so the dialog's timers go on running between steps.
void feed(DownloadProgress& dialog, const Steps& steps)
{
    for (const Step& step : steps) {
        if (step.type == kPause)
            QTest::qWait(130);
        else
            dialog.onDownloadProgressUpdate(static_cast<PkgDownloader::InfoType>(step.type),
                                            step.value, step.info);
    }
}

QString exactly(const QString& text)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(text));
}

// Only the name is escaped here; the size line is already a pattern, so callers escape fixed text
// themselves and leave a measured speed as digits to match.
QString nameAnd(const QString& size_line_pattern)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(kShownName + "\n")
                                               + size_line_pattern);
}

// Knows two source texts in the dialog's context. Other lookups yield a null string, which Qt
// treats as untranslated and shows in the source language.
class FakeTranslator : public QTranslator
{
public:
    // installTranslator() returns false for an empty translator, and this one loads no file, so
    // without the override the test's QVERIFY would fail.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const QMap<QString, QString> words{
            {"DownloadProgress/Download error: %1", "Fehler beim Herunterladen: %1"},
            {"DownloadProgress/Firmware verify failed", "Firmware ungültig"},
        };
        return words.value(QString("%1/%2").arg(context, source));
    }
};

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestDownloadProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void initialTitle();
    void notifications_data();
    void notifications();
    void notificationsFromTheDownloaderThread();
    void timeOut();
    void nextRunAfterAFailedOne();
    void errorTextsAreTranslated();
};

void TestDownloadProgress::initTestCase()
{
    initImageResources();
}

void TestDownloadProgress::initialTitle()
{
    DownloadProgress dialog(nullptr);
    QCOMPARE(dialog.findChild<QLabel*>("lbTitle")->text(), QString("Downloading Firmware"));
}

// The info column is a regular expression matched against the whole text, and result is the exec()
// code, with kStillOpen for rows where the dialog must not close by itself.
void TestDownloadProgress::notifications_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("result");

    // The speed depends on real elapsed time, so only its form with two decimals is fixed; before
    // the first chunk and after completion the text is a plain 0MB/s.
    const QString speed = "\\d+\\.\\d\\dMB/s";
    QTest::newRow("package information")
        << Steps{kInfo} << 0 << nameAnd(QRegularExpression::escape("0MB/s - 0MB, total 5MB"))
        << "color:white;" << kStillOpen;
    QTest::newRow("chunks add up")
        << Steps{kInfo, kWait, {1, kMb, {}}, {1, kMb, {}}, kWait, {1, kMb, {}}} << 60
        << nameAnd(speed + " - 3MB, total 5MB") << "color:white;" << kStillOpen;
    // 5242880 / 3 is 1747626 bytes: 33.3 percent and 1.67 MB, cut down to 33 and 1.
    QTest::newRow("percentage truncated")
        << Steps{kInfo, kWait, {1, kSize / 3, {}}} << 33 << nameAnd(speed + " - 1MB, total 5MB")
        << "color:white;" << kStillOpen;
    // 100 is kept for types 3 and 4, so the bar stops at 99 even with all bytes received.
    QTest::newRow("all bytes in, checks still running")
        << Steps{kInfo, kWait, {1, kSize, {}}} << 99 << nameAnd(speed + " - 5MB, total 5MB")
        << "color:white;" << kStillOpen;
    QTest::newRow("more bytes than announced")
        << Steps{kInfo, kWait, {1, 2 * kSize, {}}} << 99 << nameAnd(speed + " - 10MB, total 5MB")
        << "color:white;" << kStillOpen;
    // With no total the percentage must stay 0 instead of dividing by zero, and the empty name
    // leaves the text starting with a line break.
    QTest::newRow("chunk without package information")
        << Steps{kWait, {1, kMb, {}}} << 0
        << QRegularExpression::anchoredPattern("\n" + speed + " - 1MB, total 0MB") << "color:white;"
        << kStillOpen;
    QTest::newRow("unknown type") << Steps{kInfo, {5, 0, "odd"}} << 0
                                  << nameAnd(QRegularExpression::escape("0MB/s - 0MB, total 5MB"))
                                  << "color:white;" << kStillOpen;
    QTest::newRow("error") << Steps{kInfo, {2, 0, "Download error and failed to get package"}} << 0
                           << exactly("Download error: Download error and failed to get package")
                           << "color:red;" << int(QDialog::Rejected);
    QTest::newRow("error after all bytes")
        << Steps{kInfo, kWait, {1, kSize, {}}, {2, 0, "Firmware verify failed"}} << 99
        << exactly("Download error: Firmware verify failed") << "color:red;"
        << int(QDialog::Rejected);
    QTest::newRow("local package up to date")
        << Steps{kInfo, {3, 0, "Local package is up to update"}} << 100
        << nameAnd(QRegularExpression::escape("0MB/s - 5MB, total 5MB")) << "color:green;"
        << int(QDialog::Accepted);
    QTest::newRow("downloaded")
        << Steps{kInfo, kWait, {1, kSize, {}}, {4, 0, "Download successfully"}} << 100
        << nameAnd(QRegularExpression::escape("0MB/s - 5MB, total 5MB")) << "color:green;"
        << int(QDialog::Accepted);
}

void TestDownloadProgress::notifications()
{
    QFETCH(Steps, steps);
    QFETCH(int, bar);
    QFETCH(QString, info);
    QFETCH(QString, colour);
    QFETCH(int, result);

    // Has to be registered before the dialog logs it; the test also fails if the warning does not
    // come.
    if (steps.last().type == 5)
        QTest::ignoreMessage(QtWarningMsg, "Unknown download report type = 5");
    DownloadProgress dialog(nullptr);
    QTimer::singleShot(0, &dialog, [&dialog, steps, result] {
        feed(dialog, steps);
        if (result == kStillOpen)
            dialog.done(kStillOpen);
    });
    // Ends with 43, which no row expects, so a dialog that fails to close is not mistaken for one
    // meant to stay open.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen + 1); });

    QCOMPARE(dialog.exec(), result);
    const ProgressShown shown = ProgressShown::of(dialog);
    QCOMPARE(shown.bar, bar);
    QCOMPARE(shown.percentage, QString::number(bar) + "%");
    QVERIFY2(QRegularExpression(info).match(shown.info).hasMatch(), qPrintable(shown.info));
    QCOMPARE(shown.colour, colour);
}

// The downloader reports from its own thread; the dialog is connected the way the settings
// pane connects it and receives the reports queued.
void TestDownloadProgress::notificationsFromTheDownloaderThread()
{
    PkgDownloader downloader;
    DownloadProgress dialog(nullptr);
    QObject::connect(&downloader, &PkgDownloader::notifyInfo, &dialog,
                     &DownloadProgress::onDownloadProgressUpdate);
    // The worker emits both reports while this callback blocks the GUI thread in wait(), so they
    // sit in the queue and are handled in order once it returns.
    QTimer::singleShot(0, &dialog, [&downloader] {
        std::unique_ptr<QThread> worker(QThread::create([&downloader] {
            emit downloader.notifyInfo(PkgDownloader::PKG_INFO, 3 * kMb, kName);
            emit downloader.notifyInfo(PkgDownloader::PKG_UP_TO_DATE, 0,
                                       "Local package is up to update");
        }));
        worker->start();
        worker->wait(5000);
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });

    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    const ProgressShown shown = ProgressShown::of(dialog);
    QCOMPARE(shown.bar, 100);
    QCOMPARE(shown.info, kShownName + "\n0MB/s - 3MB, total 3MB");
}

void TestDownloadProgress::timeOut()
{
    // After the package information nothing more arrives, so the 300 ms limit alone has to end the
    // run; its text carries no error prefix.
    DownloadProgress dialog(300, nullptr);
    QTimer::singleShot(0, &dialog, [&dialog] { feed(dialog, {kInfo}); });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    const ProgressShown shown = ProgressShown::of(dialog);
    QCOMPARE(shown.info, QString("Download timeout, please try again later!"));
    QCOMPARE(shown.colour, QString("color:red;"));
}

// The settings pane keeps one dialog for all its runs. The time-out belongs to one run: it
// must not strike after the run has ended, nor during the closing wait of a completed run,
// and a new run must not inherit the previous run's error.
void TestDownloadProgress::nextRunAfterAFailedOne()
{
    const QString failure = "Download error: Failed to open pkg file";
    // The second run gets its completion after 130 + 2000 ms. With the 1500 ms wait before it that
    // makes 3630 ms, so a 4000 ms timer left over from the first run would be about to expire.
    DownloadProgress dialog(4000, nullptr);
    QTimer::singleShot(0, &dialog, [&dialog] {
        feed(dialog, {kInfo, {2, 0, "Failed to open pkg file"}});
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTest::qWait(1500);
    QCOMPARE(ProgressShown::of(dialog).info, failure);

    dialog.reset();
    ProgressShown after_reset = ProgressShown::of(dialog);
    QCOMPARE(after_reset.bar, 0);
    QCOMPARE(after_reset.info, QString());
    QCOMPARE(after_reset.colour, QString("color:white;"));
    QCOMPARE(dialog.error_, false);

    QTimer::singleShot(0, &dialog, [&dialog] {
        feed(dialog, {kInfo, kWait, {1, kSize / 2, {}}});
        QTest::qWait(2000);
        feed(dialog, {{4, 0, "Download successfully"}});
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(ProgressShown::of(dialog).colour, QString("color:green;"));
    QCOMPARE(dialog.error_, false);
}

void TestDownloadProgress::errorTextsAreTranslated()
{
    FakeTranslator translator;
    // Installed before the dialog is built. The detail passed in the notification is looked up
    // too, not just the prefix around it.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    DownloadProgress dialog(nullptr);
    QTimer::singleShot(0, &dialog, [&dialog] {
        feed(dialog, {kInfo, {2, 0, "Firmware verify failed"}});
    });
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(kStillOpen); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(ProgressShown::of(dialog).info,
             QString::fromUtf8("Fehler beim Herunterladen: Firmware ungültig"));
    // A return on a failed check above is covered as well, since QTranslator removes itself when
    // destroyed.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestDownloadProgress)
#include "tst_DownloadProgress.moc"
