// The station as a user starts it in each interface language: the window loads the
// translation its language setting names from its data tree (here the test's own tree,
// holding copies of the staged files), and nothing on the window, its download dialog or its
// message boxes is left in another language.
#include "ModalScript.h"
#include "StationRig.h"
#include "TranslationTree.h"

#include "comm/GlobalParams.h"
#include "factory/DownloadFileDlg.h"
#include "factory/UpgradePcUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QtTest>

using kalo::pc::GlobalParams;

namespace {

constexpr int kWaitMs = 20000;
enum Column { COL_RESULT = 4, COL_LOG = 5 };

// Names and numbers that are the same in every language.
const QStringList kLanguageFree = {"UVC", "COM"};

// One text found on a widget. where is the object name or a short label and serves to name the
// place in a failure message.
struct Shown
{
    QString where;
    QString text;
};

// Empty texts are left out, so the number of entries counts texts that really say something.
void addText(QList<Shown>& shown, const QString& where, const QString& text)
{
    if (!text.isEmpty())
        shown.append({where, text});
}

// Every text a widget tree shows: titles, labels, buttons, menus, table headers.
void collectTexts(QWidget* root, const QString& name, QList<Shown>& shown)
{
    addText(shown, name + " title", root->windowTitle());
    // findChildren() walks the whole tree and does not ask for visibility, so texts on hidden
    // widgets are collected too.
    for (auto* label : root->findChildren<QLabel*>())
        addText(shown, label->objectName(), label->text());
    for (auto* button : root->findChildren<QAbstractButton*>())
        addText(shown, button->objectName(), button->text());
    for (auto* menu : root->findChildren<QMenu*>())
        addText(shown, menu->objectName(), menu->title());
    for (auto* action : root->findChildren<QAction*>())
        addText(shown, action->objectName(), action->text());
    for (auto* table : root->findChildren<QTableWidget*>()) {
        for (int column = 0; column < table->columnCount(); ++column)
            addText(shown, "header", table->horizontalHeaderItem(column)->text());
        // Address, unique id and serial number are the camera's own.
        for (int row = 0; row < table->rowCount(); ++row) {
            addText(shown, "result", table->item(row, COL_RESULT)->text());
            addText(shown, "log", table->item(row, COL_LOG)->text());
        }
    }
}

// True as soon as one character falls in either range. The first holds Chinese characters and
// punctuation, such as U+65E0 (无); the second holds full-width forms, such as the colon U+FF1A
// (：).
bool hasCjk(const QString& text)
{
    return text.contains(
        QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]")));
}

// The system picks a free port, and the server stops listening when it goes out of scope on
// return. A query to this address is therefore refused on this machine, with no outside network
// involved.
QString closedPortUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/query").arg(server.serverPort());
}

} // namespace

class TestStationLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stationInLanguage_data();
    void stationInLanguage();

private:
    std::unique_ptr<StationRig> rig_;
    int saved_language_ = 0;
    bool qt_files_ = false;
};

void TestStationLanguage::initTestCase()
{
    const QStringList copied = copyStagedTranslations();
    QVERIFY2(copied.contains("language_zh_CN.qm") && copied.contains("language_zh_HK.qm"),
             qPrintable(copied.join(' ')));
    // One flag serves both Chinese rows, so both of Qt's files must be there. Unlike the station's
    // own files they are optional.
    qt_files_ = copied.contains("qtbase_zh_CN.qm") && copied.contains("qtbase_zh_TW.qm");
    saved_language_ = GlobalParams::get().language_type;
}

void TestStationLanguage::init()
{
    rig_ = std::make_unique<StationRig>();
}

void TestStationLanguage::cleanup()
{
    // The window goes before the language setting is put back, so it does not live on under a
    // changed setting.
    rig_.reset();
    GlobalParams::get().language_type = saved_language_;
}

void TestStationLanguage::stationInLanguage_data()
{
    // The number goes straight into GlobalParams::language_type.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("about");
    // The expected text includes the ampersand that marks the shortcut key, because a button's
    // text() returns it.
    QTest::addColumn<QString>("yes");

    QTest::newRow("English") << 0 << "Pravix Kivu 2P Upgrade Tool"
                             << "Null"
                             << "Cancel"
                             << "Download error: Failed to get package info"
                             << "Current software version: 0.0.0.18@20201104"
                             << "&Yes";
    QTest::newRow("Simplified Chinese") << 1 << "Pravix Kivu 2P 升级工具"
                                        << "无"
                                        << "取消"
                                        << "下载出错：获取升级包信息失败"
                                        << "当前软件版本：0.0.0.18@20201104"
                                        << "是(&Y)";
    QTest::newRow("Traditional Chinese") << 2 << "Pravix Kivu 2P 升級工具"
                                         << "無"
                                         << "取消"
                                         << "下載出錯：獲取升級包資訊失敗"
                                         << "目前軟件版本：0.0.0.18@20201104"
                                         << "是(&Y)";
}

void TestStationLanguage::stationInLanguage()
{
    QFETCH(int, language);
    // Set before start(), because the station chooses its translation while it is built.
    GlobalParams::get().language_type = language;
    // The serial method shows its status line from the start.
    GlobalParams::get().com_method = 1;
    // Makes the download fail in a predictable way, so the dialog shows a translated error text.
    rig_->parts.query_url = closedPortUrl();
    // Without a camera the table has no rows, and its result and log texts would go unchecked.
    auto camera = rig_->addCamera(1);
    UpgradePcUI& station = rig_->start();
    QVERIFY(rig_->plug(camera));
    QTRY_VERIFY_WITH_TIMEOUT(rig_->rowOf(camera->config()) >= 0, kWaitMs);
    auto* validity = station.findChild<QLabel*>("lbFwValid");
    // The verdict on the local package comes some time after the start. Collecting earlier would
    // miss its text.
    QTRY_VERIFY_WITH_TIMEOUT(!validity->text().isEmpty(), kWaitMs);

    // Until a serial port has been asked, the status line has nothing to say.
    const QString com_info = station.findChild<QLabel*>("lbComInfo")->text();
    QVERIFY2(!com_info.contains(QRegularExpression("[A-Za-z]")), qPrintable(com_info));

    QList<Shown> shown;
    collectTexts(&station, "station", shown);
    const int row = rig_->rowOf(camera->config());
    QTEST(station.findChild<QLabel*>("lbTitle")->text(), "heading");
    QTEST(rig_->cell(row, COL_RESULT), "result");

    QString dialog_button;
    QString dialog_info;
    ModalScript download(
        {{"download failed",
          [&] {
              // Looked up again in every poll, because the dialog appears only after the click
              // below.
              auto* dialog = station.findChild<DownloadFileDlg*>();
              return dialog != nullptr && dialog->isVisible()
                     && dialog->findChild<QPushButton*>("pbFuncBtn")->isEnabled()
                     && !dialog->findChild<QLabel*>("lbDownloadInfo")->text().isEmpty();
          },
          [&] {
              auto* dialog = station.findChild<DownloadFileDlg*>();
              collectTexts(dialog, "download", shown);
              // Copied before the click, because the click closes the dialog.
              dialog_button = dialog->findChild<QPushButton*>("pbFuncBtn")->text();
              dialog_info = dialog->findChild<QLabel*>("lbDownloadInfo")->text();
              dialog->findChild<QPushButton*>("pbFuncBtn")->click();
          }}},
        kWaitMs);
    // The click returns once the dialog has closed, so the script has to be in place before it.
    station.findChild<QPushButton*>("pbLocalFwUpdate")->click();
    QVERIFY2(download.done(), qPrintable(download.stuckAt()));
    QTEST(dialog_button, "cancel");
    QTEST(dialog_info, "error");

    QString about_text;
    QString yes_text;
    ModalScript about(
        {{"about box shown",
          [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              // The box is found as the active modal widget, since the menu action hands out no
              // pointer to it.
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              collectTexts(box, "about", shown);
              about_text = box->text();
              yes_text = box->button(QMessageBox::Yes)->text();
              box->button(QMessageBox::Yes)->click();
          }}},
        kWaitMs);
    station.findChild<QAction*>("mhAbout")->trigger();
    QVERIFY2(about.done(), qPrintable(about.stuckAt()));
    QTEST(about_text, "about");
    if (qt_files_)
        QTEST(yes_text, "yes");

    // Keeps the loop below from passing because hardly anything was collected.
    QVERIFY(shown.size() > 20);
    for (const Shown& one : shown) {
        // Qt's own texts are checked only where its translations are staged.
        if (!qt_files_ && one.text == yes_text)
            continue;
        const QString what = one.where + ": " + one.text;
        // In English no text may hold a Chinese character. In Chinese a text passes if it holds at
        // least one, as "Pravix Kivu 2P 升级工具" does, or if it has no Latin letters, like a bare
        // number. A plain "Cancel" fails, while "UVC" is exempt by the list above.
        if (language == 0) {
            QVERIFY2(!hasCjk(one.text), qPrintable(what));
        } else if (!kLanguageFree.contains(one.text)) {
            // English left untranslated is a text with letters and no Chinese in it.
            QVERIFY2(hasCjk(one.text) || !one.text.contains(QRegularExpression("[A-Za-z]")),
                     qPrintable(what));
        }
    }
}

QTEST_MAIN(TestStationLanguage)
#include "tst_StationLanguage.moc"
