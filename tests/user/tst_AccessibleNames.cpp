// What a screen reader calls each control of the application's windows and of the station
// window: every control it can reach has a name, in English and after the language page has
// switched to Chinese, and every name is translated and follows a language switch. Failures
// list the controls by their place in the widget tree, so a new control that comes without a
// name is named in the failure.
#include "StationRig.h"
#include "WindowRig.h"
#include "factory/DownloadFileDlg.h"
#include "factory/UpgradePcUi.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/ControlPage.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MsgProgressUi.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"

#include <QAccessible>
#include <QComboBox>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <memory>

using kalo::pc::GlobalParams;

namespace {

// Put around every text by MarkingTranslator.
const QChar kMark(0x00AB);

// Controls whose names are the same in every language: the languages by their own names,
// mains frequencies, the station's method names, and the camera list, which this platform's
// Qt names after its current entry (the camera's name) whatever its accessible name.
const QStringList kLanguageFree
    = {"pbLanguageUS", "pbLanguageCN", "pbLanguageHK", "pbFiftyHz",
       "pbSixtyHz",    "rbUvc",        "rbCom",        "cbConnectStatus"};

// Translates every text into itself between marks, for every context: a name that went
// through tr() carries the marks, one set in code without it or never set again after a
// language switch does not.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char*, const char* source, const char*, int) const override
    {
        return kMark + QString::fromUtf8(source) + kMark;
    }
    bool isEmpty() const override { return false; }
};

// Widgets a user operates or reads a value from. Other widgets count when they take the
// focus, such as the direction pad.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::ProgressBar:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

QString pathOf(const QWidget* widget)
{
    QStringList parts;
    for (const QWidget* at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        parts.prepend(at->objectName().isEmpty()
                          ? QString::fromLatin1(at->metaObject()->className())
                          : at->objectName());
    }
    return parts.join('/');
}

struct Control
{
    QString path;
    QString object_name;
    QString name;
};

// The shown windows and their shown controls, with what a screen reader calls them.
QList<Control> shownControls()
{
    QList<Control> found;
    const auto add = [&found](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        // A widget that hands its focus on (a spin box's text field) is spoken for by the
        // widget it hands it to, which is walked itself.
        if (!face || widget->focusProxy())
            return;
        if (!widget->isWindow() && widget->focusPolicy() == Qt::NoFocus
            && !isControlRole(face->role()))
            return;
        found.append({pathOf(widget), widget->objectName(), face->text(QAccessible::Name)});
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        add(window);
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isVisible())
                add(child);
        }
    }
    return found;
}

QStringList unnamed(const QList<Control>& controls)
{
    QStringList paths;
    for (const Control& control : controls) {
        if (control.name.trimmed().isEmpty())
            paths << control.path;
    }
    return paths;
}

// Names that did not come from a translation: "path: name".
QStringList untranslated(const QList<Control>& controls)
{
    QStringList paths;
    for (const Control& control : controls) {
        if (!control.name.contains(kMark) && !kLanguageFree.contains(control.object_name))
            paths << control.path + ": " + control.name;
    }
    return paths;
}

QStringList marked(const QList<Control>& controls)
{
    QStringList paths;
    for (const Control& control : controls) {
        if (control.name.contains(kMark))
            paths << control.path + ": " + control.name;
    }
    return paths;
}

bool hasPath(const QList<Control>& controls, const QString& path)
{
    return std::any_of(controls.cbegin(), controls.cend(),
                       [&path](const Control& control) { return control.path == path; });
}

void settleEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

template<typename T>
T* child(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("No %s in %s", name, qPrintable(root->objectName()));
    return found;
}

// The main window on a simulated camera with everything it can show: the settings pane with
// its update buttons, the preset row holding a preset, and the pages.
class ShownWindows
{
public:
    ShownWindows()
    {
        camera_ = bus_.add(CameraBus::cameraConfig(1));
        bus_.plug(camera_);
        window_ = std::make_unique<MainUserUi>(bus_.registry(), nullptr);
        window_->show();
    }

    bool open()
    {
        auto* list = child<QComboBox>(window_.get(), "cbConnectStatus");
        if (!QTest::qWaitFor(
                [&] { return list->currentText() == CameraBus::nameOf(camera_->config()); }))
            return false;
        child<QPushButton>(window_.get(), "pbSystemSetting")->click();
        pane_ = topLevel<SystemSettingUi>();
        if (!pane_ || !pane_->isVisible())
            return false;
        child<QPushButton>(pane_, "pbPresetPositionEnable")->click();
        child<QPushButton>(window_.get(), "pbPresetPositionAdd")->click();
        // Shown once a newer version is found; no cloud answers here.
        child<QPushButton>(pane_, "pbSoftwareUpdate")->show();
        child<QPushButton>(pane_, "pbFirmwareUpdate")->show();
        showPages();
        return true;
    }

    // A choice on a page closes it.
    void showPages()
    {
        for (QWidget* page : pages())
            page->show();
    }

    static QList<QWidget*> pages()
    {
        return {topLevel<AntiFlicker>(), topLevel<Language>(), topLevel<ControlPage>(),
                topLevel<ForMoreUi>()};
    }

    MainUserUi& window() { return *window_; }
    SystemSettingUi& pane() { return *pane_; }

private:
    CameraBus bus_;
    std::shared_ptr<kalo::pc::SimCamera> camera_;
    std::unique_ptr<MainUserUi> window_;
    SystemSettingUi* pane_ = nullptr;
};

// The dialogs the windows open, as their callers open them; they are modal in use, so a
// language switch never meets one on screen.
class ShownDialogs
{
public:
    ShownDialogs()
        : info_(QCoreApplication::translate("TestAccessibleNames", "Delete Preset"),
                QCoreApplication::translate("TestAccessibleNames", "Delete the preset?"))
        , upgrade_(60000, nullptr)
        , download_(60000, nullptr)
    {
        info_.addButton(QMessageBox::No | QMessageBox::Yes);
        info_.showActionButton(QCoreApplication::translate("TestAccessibleNames", "Open Folder"));
        for (QWidget* dialog :
             std::initializer_list<QWidget*>{&info_, &progress_, &upgrade_, &download_})
            dialog->show();
    }

private:
    MsgInfoUi info_;
    MsgProgressUi progress_;
    UpgradeProgress upgrade_;
    DownloadProgress download_;
};

// The station window with one camera listed and its download dialog open.
class ShownStation
{
public:
    ShownStation()
        : station_(rig_.start())
        , download_(60000, &station_)
    {
        station_.show();
        station_.addOneDeviceToTable(QStringLiteral("192.168.89.10"),
                                     QStringLiteral("00112233445566778899AABBCCDDEEFF"),
                                     QStringLiteral("kv2p2312000001"));
        download_.show();
    }

private:
    StationRig rig_;
    UpgradePcUI& station_;
    DownloadFileDlg download_;
};

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void namesFollowTheLanguage();
    void stationControlsAreNamed_data();
    void stationControlsAreNamed();
    void stationNamesAreTranslated();
    void switchesAnnounceTheirState_data();
    void switchesAnnounceTheirState();
    void chosenAntiFlickerIsSaid();

private:
    GlobalParams& params_ = GlobalParams::get();
};

void TestAccessibleNames::initTestCase()
{
    initImageResources();
    startFromDefaultSettings();
    // Only the Chinese files: without an English file the marking translator answers every
    // English text.
    const QString stage = qEnvironmentVariable("PRAVIX_STAGE_DIR");
    for (const char* name : {"language_zh_CN.qm", "qtbase_zh_CN.qm"}) {
        QFile::remove(treeDir(name));
        QFile::copy(stage + '/' + name, treeDir(name));
    }
    QVERIFY(QFile::exists(treeDir("language_zh_CN.qm")));
    QVERIFY(!QFile::exists(treeDir("language_en_US.qm")));
}

void TestAccessibleNames::init()
{
    params_.language_type = 0;
    params_.anti_flicker_type = 0;
    params_.ug_enable = true;
    for (kalo::pc::PresetPos& slot : params_.preset_pos)
        slot = kalo::pc::PresetPos();
}

void TestAccessibleNames::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("language_button");

    QTest::newRow("English") << QString();
    QTest::newRow("Simplified Chinese") << "pbLanguageCN";
}

void TestAccessibleNames::everyControlIsNamed()
{
    QFETCH(QString, language_button);

    ShownWindows windows;
    QVERIFY(windows.open());
    if (!language_button.isEmpty()) {
        QTranslator reference;
        QVERIFY(reference.load(treeDir("language_zh_CN.qm")));
        child<QPushButton>(topLevel<Language>(), qPrintable(language_button))->click();
        QTRY_COMPARE(child<QLabel>(&windows.window(), "lbConnect")->text(),
                     reference.translate("MainUserUi", "Connect"));
        settleEvents();
        windows.showPages();
    }
    ShownDialogs dialogs;
    const QList<Control> controls = shownControls();
    // The walk reaches the controls made in code and the pages and dialogs.
    for (const char* path :
         {"MainUserUi/centralwidget/wGimbalDirection/directionPad",
          "SystemSettingUi/wGestureCtrl/pbGestureCtrl", "Language/wLanguageCN/pbLanguageCN",
          "MsgInfoUi/pbAction", "MsgProgressUi/pbProgress"})
        QVERIFY2(hasPath(controls, path), path);
    const QStringList missing = unnamed(controls);
    QVERIFY2(missing.isEmpty(), qPrintable("Unnamed: " + missing.join(", ")));
}

void TestAccessibleNames::namesFollowTheLanguage()
{
    ShownWindows windows;
    QVERIFY(windows.open());
    {
        MarkingTranslator marking;
        QCoreApplication::installTranslator(&marking);
        settleEvents();
        ShownDialogs dialogs;
        const QStringList stale = untranslated(shownControls());
        QVERIFY2(stale.isEmpty(), qPrintable("Not translated: " + stale.join(", ")));
        QCoreApplication::removeTranslator(&marking);
        settleEvents();
    }
    const QStringList left = marked(shownControls());
    QVERIFY2(left.isEmpty(), qPrintable("Left in the other language: " + left.join(", ")));
}

void TestAccessibleNames::stationControlsAreNamed_data()
{
    QTest::addColumn<int>("language");

    QTest::newRow("English") << 0;
    QTest::newRow("Simplified Chinese") << 1;
}

void TestAccessibleNames::stationControlsAreNamed()
{
    QFETCH(int, language);

    params_.language_type = language;
    ShownStation station;
    const QList<Control> controls = shownControls();
    QVERIFY(hasPath(controls, "UpgradePcUi/centralwidget/twDevUpgradeInfo"));
    const QStringList missing = unnamed(controls);
    QVERIFY2(missing.isEmpty(), qPrintable("Unnamed: " + missing.join(", ")));
}

// The station takes its language at start and has no language switch.
void TestAccessibleNames::stationNamesAreTranslated()
{
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    {
        ShownStation station;
        const QStringList stale = untranslated(shownControls());
        QVERIFY2(stale.isEmpty(), qPrintable("Not translated: " + stale.join(", ")));
    }
    QCoreApplication::removeTranslator(&marking);
}

void TestAccessibleNames::switchesAnnounceTheirState_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("on");

    QTest::newRow("gesture") << "pbGestureCtrl"
                             << "Gesture Control, off"
                             << "Gesture Control, on";
    QTest::newRow("preset row") << "pbPresetPositionEnable"
                                << "Preset Position, off"
                                << "Preset Position, on";
}

// The state is said by the name the screen reader reads, as the switch flips and after a
// language switch, which sets the form's texts anew.
void TestAccessibleNames::switchesAnnounceTheirState()
{
    QFETCH(QString, button);
    QFETCH(QString, off);
    QFETCH(QString, on);

    ShownWindows windows;
    QVERIFY(windows.open());
    auto* toggle = child<QPushButton>(&windows.pane(), qPrintable(button));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(toggle);
    // open() turned the preset row on.
    if (face->text(QAccessible::Name) == on)
        toggle->click();
    QCOMPARE(face->text(QAccessible::Name), off);
    toggle->click();
    QCOMPARE(face->text(QAccessible::Name), on);

    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    settleEvents();
    QCOMPARE(face->text(QAccessible::Name), kMark + on + kMark);
    QCoreApplication::removeTranslator(&marking);
    settleEvents();
    toggle->click();
    QCOMPARE(face->text(QAccessible::Name), off);
}

// The tick of the chosen mode is a picture; the description says which one it is.
void TestAccessibleNames::chosenAntiFlickerIsSaid()
{
    AntiFlicker page;
    page.show();
    const QStringList buttons = {"pbOff", "pbFiftyHz", "pbSixtyHz"};
    const auto described = [&page, &buttons] {
        QStringList found;
        for (const QString& name : buttons) {
            if (!child<QPushButton>(&page, qPrintable(name))->accessibleDescription().isEmpty())
                found << name;
        }
        return found;
    };
    QCOMPARE(described(), QStringList{"pbOff"});
    for (const QString& name : {buttons[2], buttons[1], buttons[0]}) {
        child<QPushButton>(&page, qPrintable(name))->click();
        QCOMPARE(described(), QStringList{name});
        page.show();
    }
    page.setAntiFlickerType(2);
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    settleEvents();
    QCOMPARE(described(), QStringList{"pbSixtyHz"});
    QVERIFY(page.findChild<QPushButton*>("pbSixtyHz")->accessibleDescription().contains(kMark));
    QCoreApplication::removeTranslator(&marking);
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_AccessibleNames.moc"
