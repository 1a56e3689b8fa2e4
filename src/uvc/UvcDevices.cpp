#include "uvc/UvcDevices.h"

#include "comm/GlobalParams.h"
#include "package/PackageStore.h"
#include "uvc/CameraLinkChoice.h"
#include "uvc/CameraModels.h"
#include "uvc/NetModeClaims.h"
#include "uvc/StrandedCameras.h"
#include "uvc/UvcLog.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace kalo::pc {

namespace {

void logId(const QUsbDevice::Id& id)
{
    qCDebug(lcUvc, "vid:0x%x pId:0x%x bus:%d port:%d class:%d subClass:%d", id.vid, id.pid, id.bus,
            id.port, id.dClass, id.dSubClass);
}

} // namespace

UvcDevices::UvcDevices(CameraLinkProviders providers, const Options& options, QObject* parent)
    : QUsbInfo(parent)
    , providers_(std::move(providers))
    , options_(options)
{
    start();
}

UvcDevices::UvcDevices(LinkFactory link_factory, const Options& options, QObject* parent)
    : QUsbInfo(parent)
    , link_factory_(std::move(link_factory))
    , options_(options)
{
    start();
}

UvcDevices::Options UvcDevices::Options::forApplication()
{
    Options options;
    options.settle_stranded = true;
    options.firmware_dir = PackageStore::applicationDir();
    return options;
}

std::unique_ptr<UvcDevices> UvcDevices::onRealBus()
{
    return onRealBus(Options());
}

std::unique_ptr<UvcDevices> UvcDevices::onRealBus(const Options& options)
{
    return std::make_unique<UvcDevices>(
        CameraLinkChoice::providers(GlobalParams::get().camera_link), options);
}

UvcDevices::~UvcDevices()
{
    qCDebug(lcUvc) << "***[" << Q_FUNC_INFO << "]***";
    stopInits();
    stopWorkers();
    qDeleteAll(devices_);
    devices_.clear();
}

// All are stopped before any is waited for, so the waits overlap. A camera object whose
// worker did not end in time is left to the process's end with its job: destroying either
// would pull them from under the worker.
void UvcDevices::stopInits()
{
    for (CameraInitJob* job : qAsConst(jobs_)) {
        job->stop();
    }
    const QDeadlineTimer deadline(CameraInitJob::kStopWaitMs);
    for (CameraInitJob* job : qAsConst(jobs_)) {
        UvcDevice* dev = job->device();
        if (!job->waitEnded(deadline)) {
            qCCritical(lcUvc) << "Initialisation of" << dev->usb_id_ << "did not stop within"
                              << CameraInitJob::kStopWaitMs
                              << "ms; its camera object is left behind";
            devices_.removeOne(dev);
            continue;
        }
        delete job;
        if (!devices_.contains(dev)) {
            delete dev;
        }
    }
    jobs_.clear();
}

// Listed and departing cameras alike; as with the initialisations, a camera whose worker
// did not end in time is left to the process's end.
void UvcDevices::stopWorkers()
{
    QList<CameraWorker*> all = workers_.values();
    all.append(leaving_);
    for (CameraWorker* worker : qAsConst(all)) {
        worker->stop();
    }
    const QDeadlineTimer deadline(CameraWorker::kStopWaitMs);
    for (CameraWorker* worker : qAsConst(all)) {
        UvcDevice* dev = worker->device();
        const bool departed = leaving_.contains(worker);
        if (!worker->waitEnded(deadline)) {
            qCCritical(lcUvc) << "Worker of" << dev->usb_id_ << "did not stop within"
                              << CameraWorker::kStopWaitMs
                              << "ms; its camera object is left behind";
            devices_.removeOne(dev);
            continue;
        }
        delete worker;
        if (departed) {
            delete dev;
        }
    }
    workers_.clear();
    leaving_.clear();
}

void UvcDevices::start()
{
    devices_.clear();
    // Connected before the walk below, so that a camera that comes or goes during its waits is not
    // missed.
    connect(this, &QUsbInfo::deviceInserted, this, &UvcDevices::onDevInserted);
    connect(this, &QUsbInfo::deviceRemoved, this, &UvcDevices::onDevRemoved);
    // Only opened here: the constructor returns before any of these cameras is ready, and
    // each is announced when its initialisation ends.
    for (const QUsbDevice::Id& id : qAsConst(system_list_)) {
        onDevInserted(id);
    }
}

void UvcDevices::onDevInserted(const QUsbDevice::Id& id)
{
    qCDebug(lcUvc) << "Device inserted:";
    logId(id);
    UvcDevice::DevMode mode = UvcDevice::UVC_MODE;
    if (!CameraModels::recognise(id, mode)) {
        return;
    }
    addOneDevice(id, mode);
}

void UvcDevices::onDevRemoved(const QUsbDevice::Id& id)
{
    qCDebug(lcUvc) << "Device removed:";
    logId(id);
    UvcDevice::DevMode mode = UvcDevice::UVC_MODE;
    if (!CameraModels::recognise(id, mode)) {
        return;
    }
    removeOneDevice(id);
}

// One line per camera says which link it got and why the providers before it declined, so
// a user can tell from the log whether video applications keep the camera.
std::unique_ptr<CameraLink> UvcDevices::makeLink(const QUsbDevice::Id& id, UvcDevice::DevMode mode)
{
    if (link_factory_) {
        return link_factory_(id, mode);
    }
    if (mode == UvcDevice::NET_MODE) {
        return nullptr;
    }
    QStringList declined;
    for (const std::shared_ptr<CameraLinkProvider>& provider : providers_) {
        QString reason;
        if (std::unique_ptr<CameraLink> link = provider->linkFor(id, reason)) {
            const QString before
                = declined.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(declined.join("; "));
            qCInfo(lcUvc).noquote() << "Camera" << id.toString() << "uses the" << provider->name()
                                    << "link:" << reason + before;
            return link;
        }
        declined << provider->name() + QStringLiteral(": ") + reason;
    }
    qCWarning(lcUvc).noquote() << "No link reaches camera" << id.toString()
                               << QStringLiteral("(%1)").arg(declined.join("; "));
    return nullptr;
}

bool UvcDevices::addOneDevice(const QUsbDevice::Id& id, UvcDevice::DevMode mode)
{
    auto* dev = new UvcDevice(id, makeLink(id, mode), mode, nullptr);
    dev->setNetOptions(options_.device);
    if (dev->open() != 0) {
        qCWarning(lcUvc) << "Add uvc dev failed";
        delete dev;
        return false;
    }
    devices_.append(dev);
    auto* job = new CameraInitJob(dev, options_.add_wait_ms);
    connect(job, &CameraInitJob::ended, this, &UvcDevices::onInitEnded);
    jobs_.insert(dev, job);
    job->start();
    reportStartingUp();
    return true;
}

void UvcDevices::onInitEnded(CameraInitJob* job)
{
    UvcDevice* dev = job->device();
    const CameraInitJob::Outcome outcome = job->outcome();
    jobs_.remove(dev);
    // Deferred: this runs inside the job's own signal.
    job->deleteLater();

    if (!devices_.contains(dev)) {
        // The camera left while its worker ran; the worker has let go of it only now.
        if (outcome == CameraInitJob::Outcome::Unsettled) {
            qCDebug(lcUvc) << "Device removed before its initialisation:" << dev->usb_id_;
        } else {
            qCWarning(lcUvc) << "Device init failed";
        }
        const QString ip = dev->dev_ip_;
        delete dev;
        if (!ip.isEmpty()) {
            GlobalParams::get().releaseAnIpAddr(ip);
        }
        return;
    }
    held_.insert(dev, outcome);
    announceInOrder();
}

// Cameras that arrive together end their initialisation in any order; they are announced in
// the order they arrived, as they were when initialised one after another, so that a list
// built from the announcements keeps that order. A slot may process events and so change
// the lists while the announcements go out; the walk goes over a guarded copy.
void UvcDevices::announceInOrder()
{
    QList<QPair<QPointer<UvcDevice>, CameraInitJob::Outcome>> due;
    for (UvcDevice* dev : qAsConst(devices_)) {
        if (jobs_.contains(dev)) {
            break;
        }
        const auto it = held_.constFind(dev);
        if (it != held_.constEnd()) {
            due.append(qMakePair(QPointer<UvcDevice>(dev), it.value()));
            held_.erase(it);
        }
    }
    for (const auto& entry : qAsConst(due)) {
        if (!entry.first) {
            continue;
        }
        auto* worker = new CameraWorker(entry.first);
        workers_.insert(entry.first, worker);
        if (entry.second != CameraInitJob::Outcome::Ready) {
            qCWarning(lcUvc) << "Device init failed";
            continue;
        }
        settleIfStranded(entry.first, worker);
        const QUsbDevice::Id id = entry.first->usb_id_;
        emit devChanged(entry.first->dev_sn_.toLatin1(), true);
        QUsbInfo::addDevice(id);
    }
    reportStartingUp();
}

// Posted before the camera is announced, so its worker settles it before anything a window
// or a flow asks of it on that announcement. A camera a flow sent into network mode is left
// to that flow, which takes it up on the announcement.
void UvcDevices::settleIfStranded(UvcDevice* dev, CameraWorker* worker)
{
    if (!options_.settle_stranded || dev->dev_mode_ != UvcDevice::NET_MODE
        || NetModeClaims::get().take(dev->dev_uuid_)) {
        return;
    }
    worker->post([firmware_dir = options_.firmware_dir](UvcDevice& camera) {
        StrandedCameras::settle(camera, firmware_dir);
    });
}

void UvcDevices::reportStartingUp()
{
    const int count = startingUp();
    if (count == reported_starting_up_) {
        return;
    }
    reported_starting_up_ = count;
    emit startingUpChanged(count);
}

bool UvcDevices::removeOneDevice(const QUsbDevice::Id& id)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&id](const UvcDevice* dev) { return dev->usb_id_ == id; });
    if (it == devices_.end()) {
        return QUsbInfo::removeDevice(id);
    }
    UvcDevice* dev = *it;
    devices_.erase(it);
    if (CameraInitJob* job = jobs_.value(dev)) {
        // Without its link the camera's frames fail at once and its HTTP calls end on the
        // stop, so the worker ends soon; onInitEnded destroys the object then.
        job->stop();
        announceInOrder();
        return QUsbInfo::removeDevice(id);
    }
    if (held_.remove(dev) > 0) {
        // Initialised but not yet announced, so its leaving is not either.
        const QString ip = dev->dev_ip_;
        delete dev;
        if (!ip.isEmpty()) {
            GlobalParams::get().releaseAnIpAddr(ip);
        }
        reportStartingUp();
        return QUsbInfo::removeDevice(id);
    }
    const QByteArray uuid = dev->dev_uuid_;
    const QString sn = dev->dev_sn_;
    const QString ip = dev->dev_ip_;
    if (CameraWorker* worker = workers_.take(dev)) {
        // Without its link the camera's frames fail at once and its HTTP calls end on the
        // stop, so the running job ends soon; onWorkerEnded destroys the object then.
        leaving_.append(worker);
        connect(worker, &CameraWorker::ended, this, &UvcDevices::onWorkerEnded);
        worker->stop();
    } else {
        delete dev;
    }
    GlobalParams::get().releaseAnIpAddr(ip);
    qCDebug(lcUvc) << "Device" << uuid.toHex().toUpper() << "gone, address released:" << ip;
    emit devChanged(sn.toLatin1(), false);
    return QUsbInfo::removeDevice(id);
}

void UvcDevices::onWorkerEnded(CameraWorker* worker)
{
    leaving_.removeOne(worker);
    UvcDevice* dev = worker->device();
    // Deferred: this runs inside the worker's own signal.
    worker->deleteLater();
    delete dev;
}

CameraWorker* UvcDevices::worker(const UvcDevice* dev) const
{
    return isReady(dev) ? workers_.value(dev) : nullptr;
}

QList<UvcDevice*> UvcDevices::cameras() const
{
    QList<UvcDevice*> ready;
    for (UvcDevice* dev : qAsConst(devices_)) {
        if (!jobs_.contains(dev) && !held_.contains(dev)) {
            ready.append(dev);
        }
    }
    return ready;
}

bool UvcDevices::isReady(const UvcDevice* dev) const
{
    return dev != nullptr && !jobs_.contains(dev) && !held_.contains(dev)
           && std::find(devices_.begin(), devices_.end(), dev) != devices_.end();
}

QString UvcDevices::getDevVersion(const QString& name)
{
    // As initialisation read it: asking the camera again would wait on it.
    const UvcDevice* dev = getDevByName(name);
    return dev != nullptr && dev->inited_ ? dev->dev_version_ : QString();
}

UvcDevice* UvcDevices::getDevByName(const QString& name)
{
    const QList<UvcDevice*> ready = cameras();
    const auto it = std::find_if(ready.begin(), ready.end(),
                                 [&name](const UvcDevice* dev) { return dev->dev_name_ == name; });
    return it != ready.end() ? *it : nullptr;
}

UvcDevice* UvcDevices::getDevByUuid(QByteArray& uuid)
{
    const QList<UvcDevice*> ready = cameras();
    const auto it = std::find_if(ready.begin(), ready.end(),
                                 [&uuid](const UvcDevice* dev) { return dev->dev_uuid_ == uuid; });
    return it != ready.end() ? *it : nullptr;
}

bool UvcDevices::containDev(QByteArray& uuid)
{
    return getDevByUuid(uuid) != nullptr;
}

// A slot may process events and so change the list while the announcements go out; the
// walk goes over a guarded copy.
void UvcDevices::notifyDevList()
{
    QList<QPointer<UvcDevice>> snapshot;
    for (UvcDevice* dev : cameras()) {
        snapshot.append(dev);
    }
    for (const QPointer<UvcDevice>& dev : qAsConst(snapshot)) {
        if (dev) {
            emit devChanged(dev->dev_sn_.toLatin1(), true);
        }
    }
}

} // namespace kalo::pc
