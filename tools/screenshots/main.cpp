#include "comm/GlobalParams.h"
#include "comm/InterfaceTranslator.h"
#include "download/PkgDownloader.h"
#include "factory/DownloadFileDlg.h"
#include "factory/UpgradePcUi.h"
#include "profiles/CameraGroup.h"
#include "serialport/SerialPortManagerConfig.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/ControlPage.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MainUserUi.h"
#include "user/MsgInfoUi.h"
#include "user/MsgProgressUi.h"
#include "user/PathText.h"
#include "user/PresetPosition.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::InterfaceTranslator;
using kalo::pc::PkgDownloader;

namespace {

// Long enough for layouts, the camera's arrival on the simulated bus and the first paint;
// bounded so a widget that never settles cannot hold the run. The file dialog lists its
// folder on a thread of its own before it shows it.
constexpr int kSettleMs = 400;
constexpr int kCameraSettleMs = 1500;
constexpr int kFileDialogSettleMs = 1200;
constexpr int kDialogTimeoutMs = 600000;
constexpr int kPackageBytes = 48 * 1024 * 1024;
const char* const kPackageName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.0.0_release.bin";
const char* const kOlderPackageName = "Pravix_kivu_2P_OA_E_Hi3516DV300_0.9.8.0_release.bin";
// The archive name a camera gives its log, behind the time stamp the application puts first.
const char* const kLogArchiveName = "20240611_153012_camera_log.tar.gz";
// What a camera says when writing its flash fails.
const char* const kCameraFailure = "Upgrade failed: flash write error";

// Runs a nested event loop instead of sleeping, because layouts, paints and timers need events to
// be delivered while the caller waits.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Data lies beside the executable's directory: for a program in /app/bin, font/a.ttf becomes
// /app/bin/../font/a.ttf.
QString dataPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + "/../" + name;
}

// The same font the application loads at start-up, so the pictures show its metrics.
bool loadApplicationFont()
{
    // addApplicationFont returns -1 on failure, and the family list for that id is empty, so the
    // one check below covers a missing file as well as a bad one.
    const int id = QFontDatabase::addApplicationFont(dataPath("font/" + GlobalParams::get().font));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    QFont font(families.at(0));
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
    return true;
}

// What the pictures change in the settings, which the application saves at exit into the
// staged configuration it shares with the real application.
class SettingsGuard
{
public:
    SettingsGuard()
        : params_(GlobalParams::get())
        , language_type_(params_.language_type)
        , host_port_(params_.host_port)
        , fw_query_url_(params_.fw_query_url)
        , firmware_dir_(params_.firmware_dir)
        , ug_enable_(params_.ug_enable)
    {
        std::copy(std::begin(params_.preset_pos), std::end(params_.preset_pos),
                  std::begin(preset_pos_));
        // The pictures show the presets of a camera that has none of its own, whatever the
        // demo's camera was given in this tree.
        QSettings& s = *params_.settings;
        s.beginGroup(camera_group_);
        for (const QString& key : s.allKeys())
            camera_entries_.insert(key, s.value(key));
        s.endGroup();
        s.remove(camera_group_);
        // No picture may reach a real cloud, and each settings pane's service takes a free
        // port.
        params_.fw_query_url.clear();
        params_.host_port = 0;
    }
    ~SettingsGuard()
    {
        params_.language_type = language_type_;
        params_.host_port = host_port_;
        params_.fw_query_url = fw_query_url_;
        params_.firmware_dir = firmware_dir_;
        params_.ug_enable = ug_enable_;
        std::copy(std::begin(preset_pos_), std::end(preset_pos_), std::begin(params_.preset_pos));
        QSettings& s = *params_.settings;
        s.remove(camera_group_);
        s.beginGroup(camera_group_);
        for (auto it = camera_entries_.cbegin(); it != camera_entries_.cend(); ++it)
            s.setValue(it.key(), it.value());
        s.endGroup();
    }

    // A copy would write the saved values back a second time, at a moment nobody chose.
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    GlobalParams& params_;
    const int language_type_;
    const uint16_t host_port_;
    const QString fw_query_url_;
    const QString firmware_dir_;
    const bool ug_enable_;
    kalo::pc::PresetPos preset_pos_[3];
    const QString camera_group_
        = kalo::pc::CameraGroup::of(QString::fromLatin1(kalo::pc::SimCameraConfig().serial_number));
    QHash<QString, QVariant> camera_entries_;
};

// A full row: the default name of the first place, a short name and one too long for its
// button.
void fillPresets()
{
    const char* const names[] = {"", "Podium", "Whiteboard by the window"};
    GlobalParams& params = GlobalParams::get();
    for (int i = 0; i < 3; ++i) {
        kalo::pc::PresetPos& slot = params.preset_pos[i];
        slot = kalo::pc::PresetPos();
        slot.name_ = QString::fromLatin1(names[i]);
        slot.x_ = static_cast<int16_t>(-900 + 900 * i);
        slot.used_ = true;
    }
}

// The package chooser lists the user's downloads folder: the pictures get one of their own
// with two packages in it, instead of whatever the home folder of whoever renders them holds.
class DownloadsFolder
{
public:
    DownloadsFolder()
        : home_(qgetenv("HOME"))
        , config_home_(qgetenv("XDG_CONFIG_HOME"))
        , had_config_home_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        const QString downloads = root_.path() + "/Downloads";
        QDir().mkpath(downloads);
        for (const char* name : {kPackageName, kOlderPackageName}) {
            // Sparse: the listing shows a package's size without the disk holding it.
            QFile package(downloads + "/" + name);
            if (!package.open(QIODevice::WriteOnly) || !package.resize(kPackageBytes))
                qWarning() << "Cannot write" << package.fileName();
        }
        qputenv("HOME", QFile::encodeName(root_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_.path() + "/.config"));
    }
    ~DownloadsFolder()
    {
        qputenv("HOME", home_);
        if (had_config_home_)
            qputenv("XDG_CONFIG_HOME", config_home_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    DownloadsFolder(const DownloadsFolder&) = delete;
    DownloadsFolder& operator=(const DownloadsFolder&) = delete;

private:
    QTemporaryDir root_;
    const QByteArray home_;
    const QByteArray config_home_;
    const bool had_config_home_;
};

// Finds a window that the application opened itself, so no pointer to it is at hand here. Hidden
// instances are skipped, and null means that none is visible.
template<typename T>
T* shownTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

struct Pass
{
    const char* lang;
    int language_type;
};

class Shooter
{
public:
    // With a screen tag the pictures are of the whole screen, named with the tag, and show
    // where the settings pane and its pages land on it.
    Shooter(const QString& out_dir, const Pass& pass, const QString& screen_tag,
            std::shared_ptr<kalo::pc::SimCamera> camera)
        : out_dir_(out_dir)
        , lang_(QString::fromLatin1(pass.lang))
        , screen_tag_(screen_tag)
        , camera_(std::move(camera))
        , translator_(std::make_unique<InterfaceTranslator>())
    {
        // The translations the application installs for this language, Qt's own included.
        GlobalParams::get().language_type = pass.language_type;
        if (!translator_->install(pass.language_type)) {
            qCritical() << "Translations of" << pass.lang << "not loaded";
            ok_ = false;
        }
    }

    bool ok() const { return ok_; }

    void shootAll()
    {
        if (!screen_tag_.isEmpty()) {
            shootPanePlacement();
            return;
        }
        shootMainWindow();
        shootDialogs();
        // The station loads its own translation, as it does when started: the tool's is
        // gone before the station is shot.
        translator_.reset();
        shootStation();
    }

private:
    void write(const QPixmap& picture, const char* name)
    {
        QString file = out_dir_ + "/" + name;
        if (!screen_tag_.isEmpty())
            file += "_" + screen_tag_;
        file += "_" + lang_ + ".png";
        if (!picture.save(file)) {
            qCritical() << "Cannot write" << file;
            ok_ = false;
            return;
        }
        std::printf("%s\n", qPrintable(file));
    }

    void save(QWidget* widget, const char* name)
    {
        if (!widget) {
            qCritical() << "Not on screen:" << name;
            ok_ = false;
            return;
        }
        write(widget->grab(), name);
    }

    // The screen around the windows, as the user sees them together; the whole screen with
    // a screen tag. Each window is painted where it is, in the order given, so that the
    // picture is the same on every platform, Qt's offscreen one included; what lies beyond
    // the screen is cut off, as the user would miss it, and named in the log.
    void saveScreen(const char* name, std::initializer_list<QWidget*> windows)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QRect around;
        for (QWidget* window : windows) {
            if (!window || !window->isVisible()) {
                qCritical() << "Not on screen:" << name;
                ok_ = false;
                return;
            }
            const QRect place = window->geometry();
            if (!screen->availableGeometry().contains(place))
                qWarning().noquote()
                    << name << ":" << window->metaObject()->className()
                    << "reaches beyond the screen" << screen->availableGeometry() << "at" << place;
            around |= place;
        }
        const QRect shot = screen_tag_.isEmpty() ? around & screen->geometry() : screen->geometry();
        QPixmap picture(shot.size());
        picture.fill(Qt::black);
        QPainter painter(&picture);
        for (QWidget* window : windows)
            painter.drawPixmap(window->geometry().topLeft() - shot.topLeft(), window->grab());
        painter.end();
        write(picture, name);
    }

    // Uses show and not exec, which would block until somebody closed the dialog.
    void showAndSave(QWidget* widget, const char* name)
    {
        widget->show();
        settle(kSettleMs);
        save(widget, name);
        widget->close();
    }

    // Shoots the modal dialog of type T that open() runs, then answers it with Cancel. A
    // dialog that does not come is a failure; whatever modal window came instead is closed,
    // so that the run goes on.
    template<typename T>
    void shootModal(const char* name, int settle_ms, const std::function<void()>& open)
    {
        bool shown = false;
        QTimer look;
        look.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (T* dialog = shownTopLevel<T>()) {
                shown = true;
                save(dialog, name);
                dialog->reject();
            } else if (QWidget* other = QApplication::activeModalWidget()) {
                other->close();
            }
        });
        look.start(settle_ms);
        open();
        look.stop();
        if (!shown) {
            qCritical() << "Not on screen:" << name;
            ok_ = false;
        }
        settle(kSettleMs);
    }

    static QPushButton* button(QWidget* window, const char* name)
    {
        return window ? window->findChild<QPushButton*>(name) : nullptr;
    }

    void click(QWidget* window, const char* name)
    {
        if (QPushButton* found = button(window, name))
            found->click();
        settle(kSettleMs);
    }

    MainUserUi::RegistryFactory registry() const
    {
        // The factory captures this copy of the shared pointer and not the Shooter, so it may be
        // called after the Shooter is gone.
        auto camera = camera_;
        return [camera] {
            kalo::pc::UvcDevices::Options options;
            options.add_wait_ms = 0;
            return std::make_unique<kalo::pc::UvcDevices>(
                [camera](const QUsbDevice::Id&, kalo::pc::UvcDevice::DevMode) {
                    // Device id and mode are ignored: whatever is opened leads to the same
                    // simulated camera.
                    return std::make_unique<kalo::pc::SimCameraLink>(camera);
                },
                options);
        };
    }

    SystemSettingUi* openPane(MainUserUi& window)
    {
        window.show();
        settle(kCameraSettleMs);
        click(&window, "pbSystemSetting");
        auto* pane = shownTopLevel<SystemSettingUi>();
        if (!pane) {
            qCritical() << "Not on screen: the settings pane";
            ok_ = false;
        }
        return pane;
    }

    void shootPanePlacement()
    {
        MainUserUi window(registry(), nullptr);
        SystemSettingUi* pane = openPane(window);
        if (!pane)
            return;
        saveScreen("system_setting", {&window, pane});
        click(pane, "pbAntiFlicker");
        saveScreen("anti_flicker", {&window, pane, shownTopLevel<AntiFlicker>()});
        click(pane, "pbAntiFlicker");
        click(pane, "pbLanguage");
        saveScreen("language", {&window, pane, shownTopLevel<Language>()});
        click(pane, "pbLanguage");
        click(pane, "pbControl");
        saveScreen("control", {&window, pane, shownTopLevel<ControlPage>()});
        click(pane, "pbControl");
        window.close();
        settle(kSettleMs);
        shootMorePage();
    }

    void shootMainWindow()
    {
        MainUserUi window(registry(), nullptr);
        window.show();
        settle(kCameraSettleMs);
        save(&window, "main_window");
        SystemSettingUi* pane = openPane(window);
        save(&window, "main_window_settings");
        save(pane, "system_setting");
        if (!pane)
            return;
        saveScreen("main_window_with_pane", {&window, pane});
        click(pane, "pbAntiFlicker");
        save(shownTopLevel<AntiFlicker>(), "anti_flicker");
        click(pane, "pbAntiFlicker");
        click(pane, "pbLanguage");
        save(shownTopLevel<Language>(), "language");
        click(pane, "pbLanguage");
        click(pane, "pbControl");
        save(shownTopLevel<ControlPage>(), "control");
        click(pane, "pbControl");
        click(pane, "pbPresetPositionEnable");
        click(&window, "pbCameraCtrl");
        save(&window, "main_window_presets");
        shootPresetMenu(window);
        window.close();
        settle(kSettleMs);
        shootMorePage();
    }

    // The pane has the "More" row only where the configuration turns it on.
    void shootMorePage()
    {
        GlobalParams& params = GlobalParams::get();
        const bool ug_enable = params.ug_enable;
        params.ug_enable = true;
        {
            MainUserUi window(registry(), nullptr);
            SystemSettingUi* pane = openPane(window);
            click(pane, "pbForMore");
            auto* more = shownTopLevel<ForMoreUi>();
            if (!screen_tag_.isEmpty()) {
                saveScreen("for_more", {&window, pane, more});
            } else {
                save(pane, "system_setting_more");
                save(more, "for_more");
                shootModal<QFileDialog>("package_chooser", kFileDialogSettleMs, [more] {
                    DownloadsFolder downloads;
                    if (QPushButton* upgrade = button(more, "pbFirmwareUpgrade"))
                        upgrade->click();
                });
            }
            click(pane, "pbForMore");
            window.close();
            settle(kSettleMs);
        }
        params.ug_enable = ug_enable;
    }

    void shootPresetMenu(MainUserUi& window)
    {
        PresetPosition* last = nullptr;
        for (PresetPosition* preset : window.findChildren<PresetPosition*>()) {
            if (preset->isVisible() && (!last || preset->x() > last->x()))
                last = preset;
        }
        auto* menu = last ? last->findChild<QMenu*>() : nullptr;
        if (!menu) {
            qCritical() << "Not on screen: the preset row";
            ok_ = false;
            return;
        }
        menu->popup(last->mapToGlobal(last->rect().center()));
        settle(kSettleMs);
        save(menu, "preset_menu");
        menu->close();
        settle(kSettleMs);
        auto* rename = menu->findChild<QAction*>(QStringLiteral("ActionRename"));
        shootModal<QInputDialog>("preset_rename", kSettleMs, [rename] {
            if (rename)
                rename->trigger();
        });
    }

    void shootDialogs()
    {
        MsgInfoUi info(QCoreApplication::translate("SystemSettingUi", "No Device Connected"),
                       QCoreApplication::translate("SystemSettingUi",
                                                   "Please insert device first and try again!"));
        showAndSave(&info, "msg_info");

        MsgInfoUi question(
            QCoreApplication::translate("SystemSettingUi", "Software upgrade info"),
            QCoreApplication::translate("SystemSettingUi", "New software is available: ")
                + "0.1.21.0" + QCoreApplication::translate("SystemSettingUi", "!"));
        question.addButton(QMessageBox::No | QMessageBox::Yes);
        showAndSave(&question, "msg_question");

        shootLogExport();

        MsgProgressUi progress;
        progress.setTitle(QCoreApplication::translate("SystemSettingUi", "Firmware upgrade info"));
        progress.setProgress(40);
        showAndSave(&progress, "msg_progress");

        DownloadProgress download(kDialogTimeoutMs);
        download.setTitle(QCoreApplication::translate("SystemSettingUi", "Downloading Software"));
        download.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, kPackageBytes, kPackageName);
        showAndSave(&download, "download_progress");

        UpgradeProgress upgrade(kDialogTimeoutMs);
        showAndSave(&upgrade, "upgrade_progress");

        UpgradeProgress failed(kDialogTimeoutMs);
        failed.show();
        for (int i = 0; i < 3; ++i)
            failed.onUpgradeProgressUpdate(GlobalParams::UgProgress, QString(), QString());
        failed.onUpgradeProgressUpdate(GlobalParams::UgFailed, QString(), kCameraFailure);
        settle(kSettleMs);
        save(&failed, "upgrade_failed");
        failed.close();

        DownloadFileDlg file(kDialogTimeoutMs, nullptr);
        file.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, kPackageBytes, kPackageName);
        showAndSave(&file, "download_file");
    }

    // The dialog the "More" page keeps from the wait for the camera to the outcome, built
    // the way the page builds it: the export itself needs a camera in its network
    // personality.
    void shootLogExport()
    {
        MsgInfoUi dialog(QCoreApplication::translate("ForMoreUi", "Extracting Log"),
                         QCoreApplication::translate(
                             "ForMoreUi", "Please waiting and keep the device connected!"));
        dialog.setButtonState(QMessageBox::Yes, false);
        dialog.show();
        settle(kSettleMs);
        save(&dialog, "log_export_waiting");

        const QString archive = QDir::cleanPath(dataPath("log/") + kLogArchiveName);
        dialog.setText(QCoreApplication::translate(
                           "ForMoreUi", "Extract log file successfully and device will reboot now!")
                       + '\n'
                       + QCoreApplication::translate("ForMoreUi", "Saved to: %1")
                             .arg(PathText::makeWrappable(archive)));
        dialog.showActionButton(QCoreApplication::translate("ForMoreUi", "Open Folder"));
        dialog.setButtonState(QMessageBox::Yes, true);
        settle(kSettleMs);
        save(&dialog, "log_export_saved");
        dialog.close();
    }

    void shootStation()
    {
        QTemporaryDir root;
        const QString fw_dir = root.path() + "/firmware/";
        QDir().mkpath(fw_dir);
        // The station finds its firmware directory relative to the executable.
        GlobalParams::get().firmware_dir
            = "/" + QDir(QCoreApplication::applicationDirPath()).relativeFilePath(fw_dir) + "/";

        kalo::pc::UpgradeStationParts parts;
        parts.make_registry = registry();
        parts.serial_setup = [](kalo::pc::SerialPortManagerConfig& config) {
            config.list_ports = [] { return QStringList(); };
        };
        kalo::pc::HttpServiceConfig service;
        service.params = &GlobalParams::get();
        service.firmware_dir = fw_dir;
        service.address = QHostAddress(QHostAddress::LocalHost);
        service.port = 0;
        parts.service = service;
        parts.download_dir = fw_dir;

        UpgradePcUI station(parts);
        station.show();
        settle(kCameraSettleMs);
        save(&station, "upgrade_station");
        station.close();
        settle(kSettleMs);
    }

    const QString out_dir_;
    const QString lang_;
    const QString screen_tag_;
    const std::shared_ptr<kalo::pc::SimCamera> camera_;
    std::unique_ptr<InterfaceTranslator> translator_;
    bool ok_ = true;
};

} // namespace

// pravix-screenshots [--placement] <output directory>: every window, page and dialog, in
// English, Simplified and Traditional Chinese, as <name>_<language>.png. With --placement,
// only the settings pane and its pages beside the main window, as the whole screen shows
// them, as <name>_<width>x<height>_<language>.png.
int main(int argc, char** argv)
{
    initImageResources();
    // Qt's own file dialog on every platform, so the pictures show its translated texts.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool placement = args.size() == 2 && args.first() == QLatin1String("--placement");
    if (args.size() != 1 && !placement) {
        std::fprintf(stderr, "usage: pravix-screenshots [--placement] <output directory>\n");
        return 2;
    }
    const QString out_dir = args.last();
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out_dir));
        return 1;
    }
    QString screen_tag;
    if (placement) {
        const QSize size = QGuiApplication::primaryScreen()->size();
        screen_tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }

    SettingsGuard guard;
    if (!loadApplicationFont()) {
        std::fprintf(stderr, "the application font in font/ does not load\n");
        return 1;
    }
    fillPresets();

    bool ok = true;
    {
        kalo::pc::SimUsbBus bus;
        bus.selectAsDefault();
        auto camera = std::make_shared<kalo::pc::SimCamera>();
        bus.plug(camera->config().usb_id);

        for (const Pass& pass : {Pass{"en", 0}, Pass{"zh_CN", 1}, Pass{"zh_HK", 2}}) {
            Shooter shooter(out_dir, pass, screen_tag, camera);
            shooter.shootAll();
            ok = ok && shooter.ok();
        }
        bus.unplug(camera->config().usb_id);
        kalo::pc::UsbBackend::setDefaultFactory({});
    }
    return ok ? 0 : 1;
}
