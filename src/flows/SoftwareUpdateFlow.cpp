/*
 * Carries an update through three steps that the owner starts one by one: a version query in a
 * short-lived thread, a download through PackageDownload, and the hand-over of the image to the
 * platform's tool. The steps answer by signal, with checked(), downloadReport() and handedOver().
 * The hand-over takes path and address from the downloader, so it concerns whatever the last
 * download run fetched.
 */
#include "flows/SoftwareUpdateFlow.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "flows/FlowsLog.h"
#include "platform/DiskImageOpener.h"
#include "uvc/StoppableWait.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace kalo::pc {

SoftwareUpdateFlow::SoftwareUpdateFlow(QObject* parent)
    : QObject(parent)
{
    connect(&download_, &PackageDownload::report, this, &SoftwareUpdateFlow::downloadReport);
    connect(&launch_, &DetachedLaunch::judged, this, [this](bool opened) {
        qCInfo(lcFlows) << "Pc software upgrade handed over:" << (opened ? "true" : "false");
        emit handedOver(opened, download_.packagePath());
    });
}

SoftwareUpdateFlow::~SoftwareUpdateFlow()
{
    // Only the check needs stopping by hand: download_ stops its own thread when it is destroyed
    // as a member.
    stopCheck();
}

bool SoftwareUpdateFlow::isChecking() const
{
    return check_thread_ && check_thread_->isRunning();
}

bool SoftwareUpdateFlow::check()
{
    if (isChecking()) {
        qCWarning(lcFlows) << "Software check still running, another skipped";
        return false;
    }
    // Read here, on the GUI thread, where the settings are written.
    const QJsonObject query = GlobalParams::get().getPcSoftwareInfo();
    const QString url = GlobalParams::get().fw_query_url;
    // Shared between the thread and the connection below, so it stays valid even if this object
    // goes first. The thread writes it before it finishes and onChecked() reads it afterwards,
    // which is why no lock is needed.
    auto latest = std::make_shared<QString>();
    check_thread_.reset(QThread::create([query, url, latest] {
        PkgDownloader downloader;
        downloader.setQueryUrl(url);
        *latest = downloader.getPkgVer(query);
    }));
    check_thread_->setObjectName(QStringLiteral("software check"));
    // The context makes the connection queued: finished comes from the thread itself.
    connect(check_thread_.get(), &QThread::finished, this, [this, latest] { onChecked(*latest); });
    check_thread_->start();
    return true;
}

void SoftwareUpdateFlow::onChecked(const QString& latest)
{
    // A null answer or a version equal to this one gives false and a null question; checked() is
    // emitted all the same, so the owner learns that the check is over.
    const bool newer = !latest.isNull()
                       && Util::verStrToUint(GlobalParams::get().getPcSoftwareVer())
                              < Util::verStrToUint(latest);
    const QString question
        = newer ? QCoreApplication::translate("SystemSettingUi", "New software is available: ")
                      + latest + QCoreApplication::translate("SystemSettingUi", "!")
                : QString();
    emit checked(newer, latest, question);
}

void SoftwareUpdateFlow::stopCheck()
{
    if (!check_thread_ || !check_thread_->isRunning()) {
        return;
    }
    // Disconnected before the wait, so that a check ending during it does not lead to a checked()
    // from an object that may be in its destructor.
    disconnect(check_thread_.get(), nullptr, this, nullptr);
    StoppableWait::requestStop(check_thread_.get());
    if (!check_thread_->wait(kCheckStopMs)) {
        // It touches only what it captured; deleting a running thread would abort.
        qCCritical(lcFlows) << "Software check still running after" << kCheckStopMs
                            << "ms; its thread is left running";
        static_cast<void>(check_thread_.release());
    }
}

bool SoftwareUpdateFlow::startDownload()
{
    qCInfo(lcFlows) << "Start to download software and upgrade";
    const QString dir = imageDir();
    if (dir.isEmpty())
        return false;
    return download_.start(GlobalParams::get().getPcSoftwareInfo(), dir);
}

QString SoftwareUpdateFlow::imageDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        qCCritical(lcFlows) << "No data directory for the software image";
        return QString();
    }
    // mkpath() also succeeds on a path that exists already, so the link test follows it; that test
    // comes before setPermissions(), which would act on a link's target.
    const QString dir = base + QStringLiteral("/software");
    // Made owner-only every time: a directory left open by an older build is closed too.
    if (!QDir().mkpath(dir) || QFileInfo(dir).isSymLink()
        || !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner)) {
        qCCritical(lcFlows).noquote() << "Software image directory not usable:" << dir;
        return QString();
    }
    // PackageDownload::packagePath() joins directory and file name without a separator, so the
    // slash has to be here.
    return dir + QLatin1Char('/');
}

void SoftwareUpdateFlow::handOver(const DiskImageOpener& opener)
{
    const QString path = download_.packagePath();
    const bool started = opener.open(path, QUrl(download_.packageUrl()), launch_);
    qCInfo(lcFlows) << "Start pc software upgrade process:" << (started ? "true" : "false");
    if (!started) {
        // Queued, so that a refusal known at once still reaches the owner only after this call has
        // returned. The path is captured by value because a new download could change it before
        // the event loop gets here.
        QMetaObject::invokeMethod(
            this, [this, path] { emit handedOver(false, path); }, Qt::QueuedConnection);
    }
}

} // namespace kalo::pc
