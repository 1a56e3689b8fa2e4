#include "comm/GlobalParams.h"
#include "download/PkgDownloader.h"
#include "factory/DownloadFileDlg.h"
#include "factory/UpgradePcUi.h"
#include "serialport/SerialPortManagerConfig.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MainUserUi.h"
#include "user/MsgInfoUi.h"
#include "user/MsgProgressUi.h"
#include "user/PresetPosition.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>

using kalo::pc::GlobalParams;
using kalo::pc::PkgDownloader;

namespace {

// Long enough for layouts, the camera's arrival on the simulated bus and the first paint;
// bounded so a widget that never settles cannot hold the run.
constexpr int kSettleMs = 400;
constexpr int kCameraSettleMs = 1500;
constexpr int kDialogTimeoutMs = 600000;
constexpr int kPackageBytes = 48 * 1024 * 1024;
const char* const kPackageName = "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.0.0_release.bin";

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString dataPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + "/../" + name;
}

// The same font the application loads at start-up, so the pictures show its metrics.
bool loadApplicationFont()
{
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
    {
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
    }

    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    GlobalParams& params_;
    const int language_type_;
    const uint16_t host_port_;
    const QString fw_query_url_;
    const QString firmware_dir_;
};

template<typename T>
T* shownTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

class Shooter
{
public:
    Shooter(const QString& out_dir, const QString& lang,
            std::shared_ptr<kalo::pc::SimCamera> camera)
        : out_dir_(out_dir)
        , lang_(lang)
        , camera_(std::move(camera))
    {
    }

    bool ok() const { return ok_; }

    // The station loads its own translation, as it does when started: the tool's is gone
    // before the station is shot.
    void shootAll(QTranslator& tool_translator)
    {
        shootMainWindow();
        shootDialogs();
        QCoreApplication::removeTranslator(&tool_translator);
        shootStation();
    }

private:
    void save(QWidget* widget, const char* name)
    {
        if (!widget) {
            qCritical() << "Not on screen:" << name;
            ok_ = false;
            return;
        }
        const QString path = out_dir_ + "/" + name + "_" + lang_ + ".png";
        if (!widget->grab().save(path)) {
            qCritical() << "Cannot write" << path;
            ok_ = false;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }

    void showAndSave(QWidget* widget, const char* name)
    {
        widget->show();
        settle(kSettleMs);
        save(widget, name);
        widget->close();
    }

    void click(QWidget* window, const char* button)
    {
        if (auto* found = window->findChild<QPushButton*>(button))
            found->click();
        settle(kSettleMs);
    }

    MainUserUi::RegistryFactory registry() const
    {
        auto camera = camera_;
        return [camera] {
            kalo::pc::UvcDevices::Options options;
            options.add_wait_ms = 0;
            return std::make_unique<kalo::pc::UvcDevices>(
                [camera](const QUsbDevice::Id&, kalo::pc::UvcDevice::DevMode) {
                    return std::make_unique<kalo::pc::SimCameraLink>(camera);
                },
                options);
        };
    }

    void shootMainWindow()
    {
        MainUserUi window(registry(), nullptr);
        window.show();
        settle(kCameraSettleMs);
        save(&window, "main_window");

        if (auto* preset = window.findChild<PresetPosition*>(); preset) {
            if (auto* menu = preset->findChild<QMenu*>()) {
                menu->popup(preset->mapToGlobal(preset->rect().center()));
                settle(kSettleMs);
                save(menu, "preset_menu");
                menu->close();
            }
        }

        click(&window, "pbSystemSetting");
        save(&window, "main_window_settings");
        auto* pane = shownTopLevel<SystemSettingUi>();
        save(pane, "system_setting");
        if (!pane)
            return;
        click(pane, "pbAntiFlicker");
        save(shownTopLevel<AntiFlicker>(), "anti_flicker");
        click(pane, "pbAntiFlicker");
        click(pane, "pbLanguage");
        save(shownTopLevel<Language>(), "language");
        click(pane, "pbLanguage");
        click(pane, "pbForMore");
        save(shownTopLevel<ForMoreUi>(), "for_more");
        click(pane, "pbForMore");
        window.close();
        settle(kSettleMs);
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

        DownloadFileDlg file(kDialogTimeoutMs, nullptr);
        file.onDownloadProgressUpdate(PkgDownloader::PKG_INFO, kPackageBytes, kPackageName);
        showAndSave(&file, "download_file");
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
    const std::shared_ptr<kalo::pc::SimCamera> camera_;
    bool ok_ = true;
};

} // namespace

// pravix-screenshots <output directory>: every window, page and dialog, in English and in
// Simplified Chinese, as <name>_<language>.png.
int main(int argc, char** argv)
{
    initImageResources();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pravix-screenshots <output directory>\n");
        return 2;
    }
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    SettingsGuard guard;
    if (!loadApplicationFont()) {
        std::fprintf(stderr, "the application font in font/ does not load\n");
        return 1;
    }

    bool ok = true;
    {
        kalo::pc::SimUsbBus bus;
        bus.selectAsDefault();
        auto camera = std::make_shared<kalo::pc::SimCamera>();
        bus.plug(camera->config().usb_id);

        struct Pass
        {
            const char* lang;
            int language_type;
            const char* qm;
        };
        for (const Pass& pass :
             {Pass{"en", 0, "language_en_US.qm"}, Pass{"zh_CN", 1, "language_zh_CN.qm"}}) {
            GlobalParams::get().language_type = pass.language_type;
            QTranslator translator;
            if (!translator.load(dataPath(pass.qm))) {
                std::fprintf(stderr, "cannot load %s\n", pass.qm);
                return 1;
            }
            QCoreApplication::installTranslator(&translator);
            Shooter shooter(out_dir, pass.lang, camera);
            shooter.shootAll(translator);
            ok = ok && shooter.ok();
        }
        bus.unplug(camera->config().usb_id);
        kalo::pc::UsbBackend::setDefaultFactory({});
    }
    return ok ? 0 : 1;
}
