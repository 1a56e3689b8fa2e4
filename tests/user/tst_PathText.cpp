// Paths in the dialogs: shown whole within a dialog's width, reading as the path itself.
#include "user/PathText.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>

class TestPathText : public QObject
{
    Q_OBJECT

private slots:
    void fitsTheDialog_data();
    void fitsTheDialog();
};

void TestPathText::fitsTheDialog_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("image in the temporary directory")
        << "/tmp/Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg";
    QTest::newRow("deep folder") << "/home/someone/.cache/pravix/downloads/updates/2027/"
                                    "Pravix_kivu_2P_OA_E_Win_x64_0.1.21.0_release.dmg";
    QTest::newRow("blanks and non-ASCII")
        << QString::fromUtf8("/home/用户/下载 文件/软件_更新.dmg");
    QTest::newRow("short") << "/tmp/a.dmg";
}

// The dialogs' text labels are 300 pixels wide and wrap words; a label that needs more than
// that for its widest unbreakable piece cuts the path off.
void TestPathText::fitsTheDialog()
{
    QFETCH(QString, path);

    const QString shown = PathText::makeWrappable(path);
    QCOMPARE(QString(shown).remove(QChar(0x200B)), QDir::toNativeSeparators(path));
    QLabel label;
    label.setStyleSheet("font-size:13px;");
    label.setWordWrap(true);
    label.setText("The downloaded software is at:\n" + shown);
    label.ensurePolished();
    QVERIFY2(label.minimumSizeHint().width() <= 300,
             qPrintable(QString::number(label.minimumSizeHint().width())));
}

QTEST_MAIN(TestPathText)
#include "tst_PathText.moc"
