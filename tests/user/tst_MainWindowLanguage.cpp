// Switching the interface language the way a user does, through the language page: the main
// window loads the translation file from its data tree, and every window follows. The tree
// holds translation files made from the fixtures beside this test for the two Chinese
// languages and none for English, so English shows the source texts.
#include "WindowRig.h"
#include "comm/GlobalSignals.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/PresetPosition.h"
#include "user/SystemSettingUi.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

using kalo::pc::GlobalParams;

namespace {

// One text on screen: where it is shown, and its context and source text.
struct Shown
{
    // Passed to QVERIFY2 as its message, so a text that the translation file lacks is reported
    // under this name.
    const char* what;
    // Reads the widget anew at each call, so one table serves before the switch, after it and
    // after the return to English.
    std::function<QString()> text;
    // Context and source together are the key for QTranslator::translate(). They must match the
    // translation file exactly: for an unknown pair it returns an empty string, which the test
    // rejects.
    const char* context;
    const char* source;
};

// Looks the widget up by object name and tries it as a label, then as a button. qobject_cast gives
// null for a null pointer, so a missing widget, like one of another class, ends in the "<no ...>"
// text and fails a comparison by name instead of crashing. The root itself must not be null.
QString textOf(QWidget* root, const char* name)
{
    QWidget* widget = root->findChild<QWidget*>(name);
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return QStringLiteral("<no %1>").arg(name);
}

// Builds the table of texts to check. The getters keep plain pointers to the widgets found here,
// so the list is usable only while those windows exist, and it has to be built after the main
// window.
QList<Shown> everyWindow(MainUserUi& window)
{
    QWidget* pane = topLevel<SystemSettingUi>();
    QWidget* anti_flicker = topLevel<AntiFlicker>();
    QWidget* more = topLevel<ForMoreUi>();
    QWidget* language = topLevel<Language>();
    PresetPosition* preset = window.findChild<PresetPosition*>();
    // A function that makes getters: the inner lambda copies the root and the name pointer, which
    // is enough because the names passed below are string literals.
    auto text = [](QWidget* root, const char* name) { return [=] { return textOf(root, name); }; };
    return {
        {"connect", text(&window, "lbConnect"), "MainUserUi", "Connect"},
        {"smart shooting", text(&window, "lbTracking"), "MainUserUi", "Smart Shooting"},
        {"AI tracking", text(&window, "lbAiTracking"), "MainUserUi", "AI Tracking"},
        {"tracking button", text(&window, "pbAiTracking"), "MainUserUi", "Tap Lock"},
        {"zoom", text(&window, "lbZoom"), "MainUserUi", "Zoom"},
        {"gimbal control", text(&window, "lbGimbalCtrl"), "MainUserUi", "Gimbal Control"},
        {"gimbal reset", text(&window, "lbGimbalReset"), "MainUserUi", "Gimbal Reset"},
        {"reset button", text(&window, "pbGimbalReset"), "MainUserUi", "Reset"},
        {"preset row", text(&window, "lbPresetPosition"), "MainUserUi", "Preset Positions"},
        {"add button", text(&window, "pbPresetPositionAdd"), "MainUserUi", "Add"},
        {"pane title", [pane] { return pane->windowTitle(); }, "SystemSettingUi", "System Setting"},
        {"software version", text(pane, "lbSoftwareVersion"), "SystemSettingUi",
         "Software Version"},
        {"current language", text(pane, "lbCurrLanguage"), "SystemSettingUi", "English"},
        {"current anti-flicker", text(pane, "lbCurrAntiFlicker"), "SystemSettingUi", "Off"},
        {"anti-flicker page", text(anti_flicker, "pbOff"), "AntiFlicker", "Off"},
        {"language page", [language] { return language->windowTitle(); }, "Language",
         "Language Select"},
        {"export log", text(more, "pbExportLog"), "ForMoreUi", "Export Log"},
        {"firmware upgrade", text(more, "pbFirmwareUpgrade"), "ForMoreUi", "Firmware Upgrade"},
        {"preset menu", [preset] { return preset->findChild<QAction*>("ActionDelete")->text(); },
         "PresetPosition", "Delete"},
    };
}

// Type 1 gives the zh_CN file and any other value the zh_HK one, so it must not be called with 0
// for English. The callers pass 1 or 2.
QString translationFile(int type)
{
    return treeDir(type == 1 ? "language_zh_CN.qm" : "language_zh_HK.qm");
}

// The click is handled before this returns, so language_type can be compared right afterwards. The
// texts may follow later, which is why most callers wait for them with QTRY_COMPARE.
void chooseLanguage(const char* button)
{
    topLevel<Language>()->findChild<QPushButton*>(button)->click();
}

} // namespace

class TestMainWindowLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void switchRetranslatesEveryWindow_data();
    void switchRetranslatesEveryWindow();
    void cameraListAfterTheSwitch();
    void windowStartsInTheStoredLanguage();
    void presetNamesFollowTheLanguage_data();
    void presetNamesFollowTheLanguage();

private:
    GlobalParams& params_ = GlobalParams::get();
};

// Checks the data tree before any test relies on it. A stray English file would break the tests
// that expect the bare source texts after pbLanguageUS.
void TestMainWindowLanguage::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
    QVERIFY(QFile::exists(translationFile(1)));
    QVERIFY(QFile::exists(translationFile(2)));
    QVERIFY(!QFile::exists(treeDir("language_en_US.qm")));
}

// QtTest runs this before each data row as well. The tests leave their choices in the shared
// parameters, and the table expects "English" and "Off" as the current values at the start.
void TestMainWindowLanguage::init()
{
    params_.language_type = 0;
    params_.anti_flicker_type = 0;
}

// Each row pairs a button of the language page with the language_type its click must store, which
// also picks the reference file.
void TestMainWindowLanguage::switchRetranslatesEveryWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");

    QTest::newRow("Simplified Chinese") << "pbLanguageCN" << 1;
    QTest::newRow("Traditional Chinese") << "pbLanguageHK" << 2;
}

void TestMainWindowLanguage::switchRetranslatesEveryWindow()
{
    QFETCH(QString, button);
    QFETCH(int, type);

    // Loaded but never installed in the application, so it supplies the expected texts without
    // translating anything itself.
    QTranslator reference;
    QVERIFY(reference.load(translationFile(type)));
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    const QList<Shown> texts = everyWindow(window);
    // Makes sure the starting point is English, so the later comparisons show a change made by the
    // click.
    for (const Shown& shown : texts)
        QCOMPARE(shown.text(), QString(shown.source));

    chooseLanguage(qPrintable(button));
    QCOMPARE(params_.language_type, type);
    QTRY_COMPARE(textOf(&window, "lbConnect"), reference.translate("MainUserUi", "Connect"));
    for (const Shown& shown : texts) {
        const QString expected = reference.translate(shown.context, shown.source);
        // Guards the comparison below: an empty result means the pair is not in the file, and a
        // translation equal to its source would match even if the window had not followed.
        QVERIFY2(!expected.isEmpty() && expected != shown.source, shown.what);
        QTRY_COMPARE_WITH_TIMEOUT(shown.text(), expected, 2000);
    }
    const QString placeholder = reference.translate("MainUserUi", "No device connected yet");
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    // No camera is on this bus, so the placeholder is the list's single entry and must be
    // translated in place, not added a second time.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), placeholder);

    // No translation file for English: the source texts come back.
    chooseLanguage("pbLanguageUS");
    QTRY_COMPARE(textOf(&window, "lbConnect"), QString("Connect"));
    for (const Shown& shown : texts)
        QTRY_COMPARE_WITH_TIMEOUT(shown.text(), QString(shown.source), 2000);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QString("No device connected yet"));
}

// Translating the form puts the placeholder over the first entry; the window announces the
// cameras again, and the list is back to the camera, selected.
void TestMainWindowLanguage::cameraListAfterTheSwitch()
{
    CameraBus bus;
    const auto camera = bus.add(CameraBus::cameraConfig(1));
    QVERIFY(bus.plug(camera));
    MainUserUi window(bus.registry(), nullptr);
    auto* list = window.findChild<QComboBox*>("cbConnectStatus");
    const QString name = CameraBus::nameOf(camera->config());
    QTRY_COMPARE(list->currentText(), name);

    chooseLanguage("pbLanguageCN");
    QTranslator reference;
    QVERIFY(reference.load(translationFile(1)));
    // Waiting for this label first makes sure the form has been translated, the step that
    // overwrites the camera's entry. Without it the checks below could pass on the list as it was
    // before the switch.
    QTRY_COMPARE(textOf(&window, "lbConnect"), reference.translate("MainUserUi", "Connect"));
    QTRY_COMPARE(list->count(), 1);
    QCOMPARE(list->itemText(0), name);
    QCOMPARE(list->currentText(), name);
    // Selected again: its commands arrive.
    window.findChild<QPushButton*>("pbAiTracking")->click();
    QTRY_VERIFY(camera->state().target_select);
}

// The stored language applies before the window is first shown, without waiting for the
// language-change event.
void TestMainWindowLanguage::windowStartsInTheStoredLanguage()
{
    // Must be set before the window is built, since the constructor is what is tested here.
    params_.language_type = 2;
    QTranslator reference;
    QVERIFY(reference.load(translationFile(2)));
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    // A plain QCOMPARE on purpose: no event loop runs between the constructor and this line, so
    // the text has to be right already.
    QCOMPARE(textOf(&window, "lbConnect"), reference.translate("MainUserUi", "Connect"));
    QCOMPARE(window.findChild<QComboBox*>("cbConnectStatus")->currentText(),
             reference.translate("MainUserUi", "No device connected yet"));
    chooseLanguage("pbLanguageUS");
    QTRY_COMPARE(textOf(&window, "lbConnect"), QString("Connect"));
}

void TestMainWindowLanguage::presetNamesFollowTheLanguage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");

    QTest::newRow("Simplified Chinese") << "pbLanguageCN" << 1;
    QTest::newRow("Traditional Chinese") << "pbLanguageHK" << 2;
}

// Presets by default take the default name of their place in the new language; the one the
// user named keeps its name. A preset added afterwards is named in the language of the moment,
// and the settings keep no default name in any language.
void TestMainWindowLanguage::presetNamesFollowTheLanguage()
{
    QFETCH(QString, button);
    QFETCH(int, type);

    // The slots are shared between the tests, so each one is emptied first; the loop variable is a
    // reference because the slots themselves have to change.
    for (kalo::pc::PresetPos& slot : params_.preset_pos)
        slot = kalo::pc::PresetPos();
    // The first slot is used but has no name, which marks it as named by default. The second has a
    // name of its own.
    params_.preset_pos[0].used_ = true;
    params_.preset_pos[1].used_ = true;
    params_.preset_pos[1].name_ = QStringLiteral("Door");
    QTranslator reference;
    QVERIFY(reference.load(translationFile(type)));
    const QString pattern = reference.translate("PresetPosition", "Preset Location %1");
    // The pattern has to differ from the English one, or the check after the switch would prove
    // nothing.
    QVERIFY(!pattern.isEmpty() && pattern != "Preset Location %1");
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    // Sorts by index_ to get the order of the places. It asks isHidden() and not isVisible(),
    // because this window is never shown and isVisible() would be false for all its children.
    auto shown = [&window] {
        QList<PresetPosition*> buttons = window.findChildren<PresetPosition*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](PresetPosition* a, PresetPosition* b) { return a->index_ < b->index_; });
        QStringList texts;
        for (PresetPosition* preset : buttons) {
            if (!preset->isHidden())
                texts << preset->text();
        }
        return texts;
    };
    QCOMPARE(shown(), QStringList({"Preset Location 1", "Door"}));

    chooseLanguage(qPrintable(button));
    QTRY_COMPARE(shown(), QStringList({pattern.arg(1), "Door"}));
    window.findChild<QPushButton*>("pbPresetPositionAdd")->click();
    // The new preset takes the third place, so its number is 3 although it is only the second with
    // a default name. It is expected straight after the click.
    QCOMPARE(shown(), QStringList({pattern.arg(1), "Door", pattern.arg(3)}));
    // A default name is stored as an empty string and worked out for display. This is what lets
    // both presets change language again below.
    for (int i : {0, 2})
        QCOMPARE(params_.preset_pos[i].name_, QString());
    QCOMPARE(params_.preset_pos[1].name_, QString("Door"));

    chooseLanguage("pbLanguageUS");
    QTRY_COMPARE(shown(), QStringList({"Preset Location 1", "Door", "Preset Location 3"}));
}

QTEST_MAIN(TestMainWindowLanguage)
#include "tst_MainWindowLanguage.moc"
