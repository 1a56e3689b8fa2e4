// The interface language as both applications install it: the product's texts and Qt's own
// (standard buttons, context menus), from the data tree beside the executable; here the
// test's own tree, holding copies of the staged files.
#include "TranslationTree.h"

#include "LogCapture.h"
#include "comm/InterfaceTranslator.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <memory>

using kalo::pc::InterfaceTranslator;

namespace {

// The box is built anew at each call because its button takes its text when created; one made
// before a language switch could show the old text.
QString cancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// The line edit's own menu, as a right click shows it, ends with Select All; the shortcut
// after the tab is no text.
QString selectAllText()
{
    // The caller owns the menu, but it is also a child of the edit. Declared after the edit, it is
    // destroyed first; the other way round it would be deleted twice.
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    const QList<QAction*> actions = menu->actions();
    return actions.isEmpty() ? QStringLiteral("<none>")
                             : actions.last()->text().section('\t', 0, 0);
}

// translate() returns the source text when no installed translator knows it, so English shows as
// "Help" without a file.
QString productText()
{
    return QCoreApplication::translate("UpgradePcUi", "Help");
}

} // namespace

// The staged files are copied once before the tests, which then share that tree; the test that
// deletes one of them has to put it back.
class TestInterfaceTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void textsOfLanguage_data();
    void textsOfLanguage();
    void switchReplacesTheLanguage();
    void missingQtFileLeavesQtTextsEnglish();

private:
    // Set once by initTestCase(). Where Qt's files are not staged, the tests that need them are
    // skipped, while the product's own files are mandatory.
    bool qt_files_ = false;
};

void TestInterfaceTranslator::initTestCase()
{
    const QStringList copied = copyStagedTranslations();
    // A failure in initTestCase() ends the run, so the later tests can rely on both product files.
    QVERIFY2(copied.contains("language_zh_CN.qm") && copied.contains("language_zh_HK.qm"),
             qPrintable(copied.join(' ')));
    // Traditional Chinese goes by zh_HK in the product's file and by zh_TW in Qt's.
    qt_files_ = copied.contains("qtbase_zh_CN.qm") && copied.contains("qtbase_zh_TW.qm");
}

void TestInterfaceTranslator::textsOfLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("select_all");

    QTest::newRow("English") << 0 << "Help"
                             << "Cancel"
                             << "Select All";
    QTest::newRow("Simplified Chinese") << 1 << "帮助"
                                        << "取消"
                                        << "全选";
    QTest::newRow("Traditional Chinese") << 2 << "幫助"
                                         << "取消"
                                         << "全部選擇";
    // install() must also return true for 7: a type outside 0 to 2 counts as English, not as an
    // error.
    QTest::newRow("unknown type is English") << 7 << "Help"
                                             << "Cancel"
                                             << "Select All";
}

void TestInterfaceTranslator::textsOfLanguage()
{
    if (!qt_files_)
        QSKIP("Qt's translations are not staged: install qttranslations5-l10n and reconfigure");
    QFETCH(int, language);
    // A new translator for each row, gone at its end, so a row starts without the previous
    // language.
    InterfaceTranslator translator;
    QVERIFY(translator.install(language));
    QTEST(productText(), "product");
    QTEST(cancelText(), "cancel");
    QTEST(selectAllText(), "select_all");
}

// The main window's language switch: the previous language's texts, Qt's among them, go.
void TestInterfaceTranslator::switchReplacesTheLanguage()
{
    if (!qt_files_)
        QSKIP("Qt's translations are not staged: install qttranslations5-l10n and reconfigure");
    {
        InterfaceTranslator translator;
        QVERIFY(translator.install(1));
        QCOMPARE(selectAllText(), QString("全选"));
        QVERIFY(translator.install(2));
        // Select All tells the two Chinese languages apart; Cancel is the same word in both and
        // would not reveal a failed switch.
        QCOMPARE(selectAllText(), QString("全部選擇"));
        QCOMPARE(productText(), QString("幫助"));
        QVERIFY(translator.install(0));
        QCOMPARE(selectAllText(), QString("Select All"));
        QCOMPARE(cancelText(), QString("Cancel"));
        QCOMPARE(productText(), QString("Help"));
        // Leaves a language installed at the end of the scope, so the checks after it have
        // something to see removed.
        QVERIFY(translator.install(1));
    }
    // Its owner gone, nothing of the language stays installed.
    QCOMPARE(cancelText(), QString("Cancel"));
    QCOMPARE(productText(), QString("Help"));
}

void TestInterfaceTranslator::missingQtFileLeavesQtTextsEnglish()
{
    const QString tree = QCoreApplication::applicationDirPath() + "/../";
    const QString qt_file = tree + InterfaceTranslator::qtFile(2);
    // Deletes the copy in the test's own tree, not the staged file. The result is ignored because
    // a file that was never there serves as well.
    QFile::remove(qt_file);
    LogCapture log;
    {
        InterfaceTranslator translator;
        // The result is false although the product's texts are in place: one missing file does not
        // hold back the other.
        QVERIFY(!translator.install(2));
        QCOMPARE(productText(), QString("幫助"));
        QCOMPARE(selectAllText(), QString("Select All"));
    }
    // Read after the translator is gone, so a warning from its removal would count too, and before
    // the files are copied back.
    const QList<LogCapture::Entry> entries = log.entries();
    // Comes before the comparisons because a failing one returns at once and would leave the tree
    // without the file.
    copyStagedTranslations();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().type, QtWarningMsg);
    QVERIFY2(entries.first().text.endsWith("qtbase_zh_TW.qm"), qPrintable(entries.first().text));
}

// Buttons, line edits and menus are widgets and need a QApplication, which the guiless main does
// not create.
QTEST_MAIN(TestInterfaceTranslator)
#include "tst_InterfaceTranslator.moc"
