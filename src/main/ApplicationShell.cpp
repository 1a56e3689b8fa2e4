#include "main/ApplicationShell.h"

#include "comm/AppDirs.h"
#include "comm/GlobalParams.h"
#include "comm/GlobalSignals.h"
#include "download/PkgDownloader.h"
#include "logging/FileLogger.h"
#include "main/ApplicationAttributes.h"
#include "main/LanguageRule.h"
#include "main/MainLog.h"
#include "main/QuitOnSignal.h"
#include "main/SingleInstance.h"
#include "package/PackageStore.h"
#include "source/image/icon/ImageResources.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QMetaEnum>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <QWidget>

namespace {

// Governs only what Qt's own handler prints: before the file logger is installed and
// after it is gone (the singletons' farewell lines at exit).
const char* const kDefaultMessagePattern
    = "[%{time yyyyMMdd h:mm:ss.zzz} "
      "%{if-debug}D%{endif}%{if-info}I%{endif}%{if-warning}W%{endif}%{if-critical}C%{endif}"
      "%{if-fatal}F%{endif}] %{function}:%{line} - %{message}";

void installFileLogger(QApplication& app)
{
    using kalo::pc::AppDirs;
    auto* settings
        = new QSettings(AppDirs::configDir() + "/logging.ini", QSettings::IniFormat, &app);
    settings->beginGroup("logging");
    // Installed, the settings live apart from the logs: a relative log name means the
    // per-user log directory, so the shipped "../log/..." lands there too.
    const QString base
        = AppDirs::layout() == AppDirs::Layout::Installed ? AppDirs::logDir() : QString();
    auto* logger = new kalo::pc::FileLogger(settings, base, 10000, &app);
    logger->installMsgHandler();
}

void chooseLanguageFromLocale()
{
    const QLocale locale;
    qCDebug(lcMain) << "Country ="
                    << QMetaEnum::fromType<QLocale::Country>().valueToKey(locale.country())
                    << "; Language ="
                    << QMetaEnum::fromType<QLocale::Language>().valueToKey(locale.language());
    kalo::pc::GlobalParams::get().language_type
        = kalo::pc::languageTypeForLocale(locale.language(), locale.country());
}

void loadApplicationFont()
{
    // The name comes from the configuration file: only a plain file name inside font/ is
    // loaded, never a path that leads elsewhere.
    const QString name = kalo::pc::GlobalParams::get().font;
    const bool plainName = !name.isEmpty() && QFileInfo(name).fileName() == name && name != ".."
                           && !name.contains('\\');
    const QString path = kalo::pc::AppDirs::fontDir() + "/" + name;
    const int id = plainName ? QFontDatabase::addApplicationFont(path) : -1;
    qCDebug(lcMain) << "font_id =" << id;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCCritical(lcMain) << "font_families is empty";
        return;
    }
    QFont font(families.at(0));
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
}

} // namespace

void printSysInfo()
{
    qCInfo(lcMain) << QSysInfo::buildCpuArchitecture();
    qCInfo(lcMain) << QSysInfo::currentCpuArchitecture();
    qCInfo(lcMain) << QSysInfo::buildAbi();
    qCInfo(lcMain) << QSysInfo::kernelType();
    qCInfo(lcMain) << QSysInfo::kernelVersion();
    qCInfo(lcMain) << QSysInfo::productType();
    qCInfo(lcMain) << QSysInfo::productVersion();
    qCInfo(lcMain) << QSysInfo::prettyProductName();
    qCInfo(lcMain) << QSysInfo::machineHostName();
    qCInfo(lcMain) << QSysInfo::machineUniqueId();
    qCInfo(lcMain) << QSysInfo::bootUniqueId();
}

namespace kalo::pc {

int runApplication(int argc, char** argv, const MainWindowFactory& createMainWindow)
{
    return runApplication(argc, argv, QString(), createMainWindow);
}

int runApplication(int argc, char** argv, const QString& single_instance,
                   const MainWindowFactory& createMainWindow)
{
    initImageResources();
    setApplicationAttributes();
    QApplication app(argc, argv);
    qSetMessagePattern(kDefaultMessagePattern);
    // Before the log file and the settings: a second launch must not write either.
    SingleInstance instance(QString(), SingleInstance::nameFor(single_instance), nullptr);
    const SingleInstance::Claim claim = instance.claim();
    if (claim == SingleInstance::Claim::Handed)
        return 0;
    if (claim == SingleInstance::Claim::Unanswered)
        return 1;
    installFileLogger(app);
    AppDirs::logPlaces();
    printSysInfo();

    GlobalParams::get();
    PackageStore(PackageStore::applicationDir()).removeLeftovers();
    GlobalSignals::get();
    chooseLanguageFromLocale();
    loadApplicationFont();
    qRegisterMetaType<PkgDownloader::InfoType>("PkgDownloader::InfoType");

    qCDebug(lcMain) << "Thread =" << QThread::currentThread();
    qCInfo(lcMain) << "Application dir path =" << QCoreApplication::applicationDirPath();
    qCInfo(lcMain) << "Application name =" << QCoreApplication::applicationName();

    QuitOnSignal quit_on_signal(&app);
    std::unique_ptr<QWidget> window = createMainWindow();
    window->show();
    QObject::connect(&instance, &SingleInstance::raiseRequested, window.get(),
                     [shown = window.get()] {
                         shown->show();
                         shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
                         shown->raise();
                         shown->activateWindow();
                     });
    const int rc = app.exec();
    window.reset();
    return rc;
}

} // namespace kalo::pc
