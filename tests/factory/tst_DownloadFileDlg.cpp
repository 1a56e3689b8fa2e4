/*
 * Feeds the download dialog hand-made downloader notifications and checks its labels, bar, button
 * and signals. The table-driven case and the speed case call onDownloadProgressUpdate() directly
 * on a dialog that is not run. The other cases run exec(), which blocks, so a ModalScript set up
 * beforehand acts on the open dialog from inside its event loop. The downloadingChanged signal
 * ties them together: true once a package is known, false again on the way out.
 */
#include "ModalScript.h"

#include "factory/DownloadFileDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using kalo::pc::PkgDownloader;

namespace {

// One call of onDownloadProgressUpdate(). The meaning of value depends on the type: the total size
// in bytes for PKG_INFO, the length of the new chunk for PKG_PROGRESS. info carries the file name
// or a message.
struct Note
{
    PkgDownloader::InfoType type;
    int value;
    QString info;
};
using Notes = QList<Note>;

constexpr int kMegabyte = 1048576;

} // namespace

// The test table stores its cells as variants, so the list type must be known to the meta-type
// system.
Q_DECLARE_METATYPE(Notes)

class TestDownloadFileDlg : public QObject
{
    Q_OBJECT

private slots:
    void notifications_data();
    void notifications();
    void speedLineAfterAPause();
    void timeoutShownAsError();
    void buttonEndsTheDownload();
    void keysEndTheDownload_data();
    void keysEndTheDownload();

private:
    static QString info(DownloadFileDlg& d)
    {
        return d.findChild<QLabel*>("lbDownloadInfo")->text();
    }
    static int bar(DownloadFileDlg& d)
    {
        return d.findChild<QProgressBar*>("pbDownloadProgress")->value();
    }
    static QPushButton* button(DownloadFileDlg& d)
    {
        return d.findChild<QPushButton*>("pbFuncBtn");
    }
};

void TestDownloadFileDlg::notifications_data()
{
    QTest::addColumn<Notes>("notes");
    QTest::addColumn<QString>("file");
    // A pattern: whether a chunk also refreshes the speed depends on when it arrives.
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("button");
    // The last value of downloadingChanged; false also when the signal was not raised at all.
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("refreshed");

    using P = PkgDownloader;
    const QString name = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin";
    // The expected text is used as a regular expression, so dots and other special characters in
    // plain text have to be escaped.
    const auto exactly = [](const QString& text) { return QRegularExpression::escape(text); };
    const QString speed = "(0|[0-9]+\\.[0-9]{2})MB/s";
    QTest::newRow("before any package") << Notes{} << "Looking for the newest package..."
                                        << QString() << 0 << "Cancel" << false << false;
    QTest::newRow("package known")
        << Notes{{P::PKG_INFO, 5 * kMegabyte, name}} << name << exactly("0MB/s - 0MB, total 5MB")
        << 0 << "Cancel" << true << false;
    // The chunks add up: 1000 + 999 = 1999 of 4000 bytes is 49.975 %, and the bar shows 49, so it
    // rounds down. Sizes are in whole megabytes, which makes 4000 bytes read as 0MB.
    QTest::newRow("bytes coming in")
        << Notes{{P::PKG_INFO, 4000, name}, {P::PKG_PROGRESS, 1000, ""}, {P::PKG_PROGRESS, 999, ""}}
        << name << speed + " - 0MB, total 0MB" << 49 << "Cancel" << true << false;
    // With a total of 0 no percentage can be formed; the bar stays at 0 although bytes arrive.
    QTest::newRow("size unknown") << Notes{{P::PKG_INFO, 0, name}, {P::PKG_PROGRESS, 1000, ""}}
                                  << name << speed + " - 0MB, total 0MB" << 0 << "Cancel" << true
                                  << false;
    // An error alone does not end the download: the button still says Cancel and the last
    // downloadingChanged is still true.
    QTest::newRow("error") << Notes{{P::PKG_INFO, 4000, name}, {P::PKG_ERROR, 0, "no route"}}
                           << name << exactly("Download error: no route") << 0 << "Cancel" << true
                           << false;
    // The end sets the bar to 100 without any progress before it. The download still counts as
    // running, since the dialog has not been closed.
    QTest::newRow("downloaded") << Notes{{P::PKG_INFO, 3 * kMegabyte, name},
                                         {P::PKG_DOWNLOADED, 0, "Download successfully"}}
                                << name << exactly("Download successfully") << 100 << "Quit" << true
                                << true;
    // The label shows the dialog's own wording, not the message passed in: the two differ in the
    // last word.
    QTest::newRow("up to date") << Notes{{P::PKG_INFO, 3 * kMegabyte, name},
                                         {P::PKG_UP_TO_DATE, 0, "Local package is up to update"}}
                                << name << exactly("Local package is up to date") << 100 << "Quit"
                                << true << true;
    // A type the dialog does not know leaves the state that PKG_INFO set up.
    QTest::newRow("unknown type ignored")
        << Notes{{P::PKG_INFO, 4000, name}, {static_cast<P::InfoType>(7), 1000, "x"}} << name
        << exactly("0MB/s - 0MB, total 0MB") << 0 << "Cancel" << true << false;
}

void TestDownloadFileDlg::notifications()
{
    QFETCH(Notes, notes);
    DownloadFileDlg dialog;
    QSignalSpy downloading(&dialog, &DownloadFileDlg::downloadingChanged);
    QSignalSpy refreshed(&dialog, &DownloadFileDlg::localFirmwareChanged);
    for (const Note& note : notes)
        dialog.onDownloadProgressUpdate(note.type, note.value, note.info);

    QTEST(dialog.findChild<QLabel*>("lbDownloadFile")->text(), "file");
    QFETCH(QString, info);
    // Anchored, so the pattern has to match the whole label; otherwise text left over before or
    // after it would go unnoticed.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(info))
                 .match(TestDownloadFileDlg::info(dialog))
                 .hasMatch(),
             qPrintable(TestDownloadFileDlg::info(dialog)));
    QTEST(bar(dialog), "bar");
    QTEST(button(dialog)->text(), "button");
    QTEST(!downloading.isEmpty() && downloading.last().at(0).toBool(), "downloading");
    QTEST(!refreshed.isEmpty(), "refreshed");
    QCOMPARE(dialog.size(), QSize(600, 160));
    QCOMPARE(dialog.windowTitle(), QString("Downloading Firmware"));
}

// More than 100 ms after the previous speed update a chunk also refreshes the speed line.
void TestDownloadFileDlg::speedLineAfterAPause()
{
    DownloadFileDlg dialog;
    dialog.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, 10 * kMegabyte, "pkg.bin");
    dialog.onDownloadProgressUpdate(PkgDownloader::PKG_PROGRESS, 2 * kMegabyte, "");
    // Longer than the 100 ms between two speed updates, so the next chunk is sure to refresh the
    // speed.
    QTest::qWait(150);
    dialog.onDownloadProgressUpdate(PkgDownloader::PKG_PROGRESS, kMegabyte, "");
    // 2 MB and 1 MB of 10 MB make 30 %.
    QCOMPARE(bar(dialog), 30);
    const QStringList parts = info(dialog).split(' ');
    QCOMPARE(parts.size(), 5);
    QVERIFY(parts[0].endsWith("MB/s"));
    // What follows the dot must be six characters long, as in "00MB/s", which means exactly two
    // decimals. A plain "0MB/s" has nothing after a dot and fails here.
    QCOMPARE(parts[0].section('.', 1).size(), QString("00MB/s").size());
    QCOMPARE(parts.mid(1).join(' '), QString("- 3MB, total 10MB"));
}

void TestDownloadFileDlg::timeoutShownAsError()
{
    // The time-out is 200 ms and no notification is sent, so the dialog has to report the time-out
    // by itself.
    DownloadFileDlg dialog(200, nullptr);
    QSignalSpy downloading(&dialog, &DownloadFileDlg::downloadingChanged);
    QString shown;
    ModalScript script(
        {{"time-out shown", [&] { return info(dialog).startsWith("Download error: "); },
          [&] {
              shown = info(dialog);
              button(dialog)->click();
          }}},
        10000);
    QCOMPARE(dialog.exec(), 0);
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(shown, QString("Download error: Download timeout, please try again later!"));
    // No package became known, so there was no true before it; closing still raises the one false.
    QCOMPARE(downloading.size(), 1);
    QCOMPARE(downloading.first().at(0).toBool(), false);
}

void TestDownloadFileDlg::buttonEndsTheDownload()
{
    DownloadFileDlg dialog;
    QSignalSpy downloading(&dialog, &DownloadFileDlg::downloadingChanged);
    ModalScript script({{"dialog open", [&] { return dialog.isVisible(); },
                         [&] {
                             // Makes the dialog announce true first, so that the false raised on
                             // closing can be told apart as the second signal.
                             dialog.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, 4000,
                                                             "pkg.bin");
                             button(dialog)->click();
                         }}},
                       10000);
    QCOMPARE(dialog.exec(), 0);
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(downloading.size(), 2);
    QCOMPARE(downloading.at(0).at(0).toBool(), true);
    QCOMPARE(downloading.at(1).at(0).toBool(), false);
    QVERIFY(!dialog.isVisible());
}

void TestDownloadFileDlg::keysEndTheDownload_data()
{
    QTest::addColumn<int>("key");

    QTest::newRow("Return presses the button") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// Every way out of the dialog tells the station that the download no longer holds it.
void TestDownloadFileDlg::keysEndTheDownload()
{
    QFETCH(int, key);

    QWidget station;
    station.show();
    DownloadFileDlg dialog(&station);
    QSignalSpy downloading(&dialog, &DownloadFileDlg::downloadingChanged);
    ModalScript script({{"dialog open", [&] { return dialog.isVisible(); },
                         [&] {
                             dialog.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, 4000,
                                                             "pkg.bin");
                             // The key goes to the widget with the focus, as from a real keyboard;
                             // this is how Return can reach the button.
                             QWidget* focus = dialog.focusWidget();
                             QTest::keyClick(focus ? focus : &dialog, Qt::Key(key));
                             // If the key did not close the dialog, exec() would block on. Ending
                             // it with 1 turns that into a failed comparison with 0 below.
                             if (dialog.isVisible())
                                 dialog.done(1);
                         }}},
                       10000);
    QCOMPARE(dialog.exec(), 0);
    QVERIFY2(script.done(), qPrintable(script.stuckAt()));
    QCOMPARE(downloading.size(), 2);
    QCOMPARE(downloading.at(1).at(0).toBool(), false);
}

QTEST_MAIN(TestDownloadFileDlg)
#include "tst_DownloadFileDlg.moc"
