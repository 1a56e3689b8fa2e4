/*
 * Takes cameras through an upgrade cycle driven by a timer. An announced camera gets a WAITING
 * record, a later tick starts it on its worker, reports move its row, and a reported success is
 * settled only by the version read back. Started records age until they are started again or
 * dropped, and a batch whose cameras have all ended is saved as a report. Device list and batch
 * are shared under the global parameters' mutex; the row and batch signals go out after it is
 * released, from copies.
 */
#include "station/UpgradeStation.h"

#include "comm/AppDirs.h"
#include "flows/UpgradeHistory.h"
#include "flows/UpgradeReadback.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServiceThread.h"
#include "package/FirmwareManager.h"
#include "package/PackageCheck.h"
#include "package/PackageStore.h"
#include "serialport/SerialPortManager.h"
#include "station/DevUgManager.h"
#include "station/StationLog.h"
#include "uvc/CameraModels.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <utility>

namespace kalo::pc {

namespace {

// A record set this far before the end of its period is acted on at the next tick.
constexpr int kNextTickMs = 499;
constexpr unsigned long kSerialWindDownMs = 5000;

// Rows carry the last eight bytes of a camera's unique id.
QString rowKey(const QByteArray& uuid)
{
    // An id shorter than eight bytes gives a shorter key, as right() then returns the whole text.
    return QString::fromLatin1(uuid.toHex().toUpper()).right(16);
}

QString rowKey(const QString& uuid_hex)
{
    // The upper case makes a key from reported text equal to the one made from the raw bytes.
    return uuid_hex.right(16).toUpper();
}

// The table's texts keep the window's translation context.
QString tableText(const char* text)
{
    return QCoreApplication::translate("UpgradePcUi", text);
}

// The result is translated here, so callers pass the source text, marked with QT_TRANSLATE_NOOP
// for the extraction tool; the log is shown as it comes.
void showResult(StationRow& row, const char* result, StationRow::Tone tone, const QString& log)
{
    row.result = tableText(result);
    row.tone = tone;
    row.log = log;
}

// Copies what the record holds now, so it has to run before the record is erased or started again,
// which would replace the versions.
BatchReport::Row batchRow(const DevUgManager& record, const QString& result, qint64 seconds)
{
    BatchReport::Row row;
    row.address = record.row.ip;
    row.uuid = QString::fromLatin1(record.uuid.toHex().toUpper());
    row.serial = record.row.sn;
    row.from_version = record.from_version;
    row.to_version = record.to_version;
    row.result = result;
    row.seconds = seconds;
    return row;
}

} // namespace

UpgradeStation::UpgradeStation(UpgradeStationParts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
{
    uvc_devices_ = parts_.make_registry ? parts_.make_registry() : UvcDevices::onRealBus();
    // Cameras present at start are announced once their initialisation has ended, after
    // this connection.
    connect(uvc_devices_.get(), &UvcDevices::devChanged, this, &UpgradeStation::onDevChanged);
    // After the station's own handling of the same announcement, which then still sees the
    // record of a camera that came back as upgrading.
    readback_ = std::make_unique<UpgradeReadback>(uvc_devices_.get());
    connect(readback_.get(), &UpgradeReadback::decided, this, &UpgradeStation::onReadback);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &UpgradeStation::onTimerOut);

    SerialPortManagerConfig serial_config(
        SerialStation([this](const QByteArray& uuid) { return getDevState(uuid); }));
    if (parts_.serial_setup)
        parts_.serial_setup(serial_config);
    serial_manager_ = std::make_unique<SerialPortManager>(std::move(serial_config));
    connect(serial_manager_.get(), &QThread::finished, this,
            &UpgradeStation::onSerialManagerFinished);

    HttpServiceConfig config
        = parts_.service ? *parts_.service : HttpServiceConfig::fromGlobalParams();
    // A configuration handed in may leave this null. The progress signal below is connected to the
    // same object the service is given, so both must agree on it.
    if (config.params == nullptr)
        config.params = &GlobalParams::get();
    service_ = std::make_unique<HttpServiceThread>(config);
    // The station is the receiver, so a report emitted on another thread is queued to the
    // station's own thread.
    connect(config.params, &GlobalParams::devUpgradeProgress, this,
            &UpgradeStation::onDevUpgradeProgress);
}

// The order of teardown matters: the serial thread and the service are gone before the device list
// is cleared, and the read-back goes before the registry it was built on.
UpgradeStation::~UpgradeStation()
{
    // A check still reading its file reports to nobody; one that outlasts the wait deletes
    // itself once done.
    for (const QPointer<PackageCheck>& check : qAsConst(fw_checks_)) {
        if (check) {
            disconnect(check, nullptr, this, nullptr);
            check->wait(PackageCheck::kStopMs);
        }
    }
    downloader_.reset();
    timer_->stop();
    // The serial thread asks about the device list until it has stopped.
    serial_manager_.reset();
    // The service finishes the request in hand, which is bounded.
    service_.reset();
    {
        QMutexLocker locker(GlobalParams::get().mutex.get());
        dev_list_.clear();
    }
    readback_.reset();
    // Answers of cameras still asked are dropped with their workers.
    uvc_devices_.reset();
}

HttpServer* UpgradeStation::server() const
{
    return service_->server();
}

void UpgradeStation::start()
{
    serial_manager_->start();
    // The store is read before the timer runs, because startUpgrade() notes the package's version
    // as the one the camera should report afterwards.
    updateLocalFwInfo();
    service_->start();
    timer_->start(kWorkPeriodMs);
}

int UpgradeStation::getDevState(const QByteArray& uuid)
{
    // The state is copied out under the lock, since a tick may erase the record as soon as the
    // lock is released.
    QMutexLocker locker(GlobalParams::get().mutex.get());
    const DevUgManager* record = findRecord(uuid);
    return record != nullptr ? record->state : -1;
}

void UpgradeStation::updateLocalFwInfo()
{
    FirmwareManager& store = FirmwareManager::get();
    package_.name = store.getLocalLatestFwName();
    package_.size = store.getLocalLatestFwSize();
    package_.version = store.getLocalLatestFwVersion();
    emit packageChanged(package_);
    if (package_.name.isEmpty()) {
        emit packageChecked(false);
        return;
    }
    // The verdict of a check started before this one no longer describes the store.
    auto* check
        = new PackageCheck(PackageStore(PackageStore::applicationDir()).filePath(package_.name),
                           GlobalParams::get().getProductInfo());
    // This retires an older check without stopping it: it runs to its end, but its handler finds
    // another pointer here and emits nothing.
    fw_check_ = check;
    connect(check, &PackageCheck::checked, this, [this, check](bool valid) {
        if (fw_check_ == check)
            emit packageChecked(valid);
    });
    // Checks that have deleted themselves leave null pointers behind; sweeping them here keeps the
    // list from growing with every reload.
    fw_checks_.removeAll(nullptr);
    fw_checks_.append(check);
    check->start();
}

bool UpgradeStation::startDownload()
{
    // The flag is set by the first start and cleared only when the list has run empty, so a
    // download is also refused while finished cameras are still listed.
    if (upgrading_)
        return false;
    qCDebug(lcStation) << "Start to update local package";
    downloader_ = std::make_unique<PkgDownloader>();
    downloader_->query_info_ = GlobalParams::get().getProductInfo();
    downloader_->pkg_dir_ = parts_.download_dir.isEmpty()
                                ? PackageStore(PackageStore::applicationDir()).path()
                                : parts_.download_dir;
    if (!parts_.query_url.isEmpty())
        downloader_->setQueryUrl(parts_.query_url);
    // Connected before start(), so that no early report is missed.
    connect(downloader_.get(), &PkgDownloader::notifyInfo, this, &UpgradeStation::onDownloadInfo);
    downloader_->start();
    return true;
}

void UpgradeStation::endDownload()
{
    // However the download ended, a pause left in place would keep every camera waiting for
    // good.
    downloading_ = false;
    downloader_.reset();
}

// The pause is raised here and lowered only by endDownload(), so it outlasts the last report until
// the caller ends the download.
void UpgradeStation::onDownloadInfo(PkgDownloader::InfoType type, int value, const QString& info)
{
    // Cameras started now would fetch the package that is being replaced.
    if (type == PkgDownloader::PKG_INFO)
        downloading_ = true;
    emit downloadInfo(type, value, info);
    // Reading the store again lets the next start note the current package's version as its
    // target.
    if (type == PkgDownloader::PKG_DOWNLOADED || type == PkgDownloader::PKG_UP_TO_DATE)
        updateLocalFwInfo();
}

void UpgradeStation::useSerialMethod(bool serial)
{
    qCDebug(lcStation) << (serial ? "Current method: COM" : "Current method: UVC");
    // Set before the thread is told, because onSerialManagerFinished() reads it to tell an
    // intended stop from one that has to be undone.
    GlobalParams::get().com_method = serial ? 1 : 0;
    serial_manager_->setRunning(serial);
    // A thread still winding down counts as running here; its finished() signal then leads to the
    // restart.
    if (serial && !serial_manager_->isRunning())
        serial_manager_->start();
}

// The serial method was chosen again while the thread was winding down after UVC: it had
// already left its loop, so it ends although it should run.
void UpgradeStation::onSerialManagerFinished()
{
    if (GlobalParams::get().com_method == 0)
        return;
    // Past its finished() the thread only tidies up.
    serial_manager_->wait(kSerialWindDownMs);
    serial_manager_->setRunning(true);
    serial_manager_->start();
}

StationRow UpgradeStation::connectedRow(const QString& ip, const QString& key, const QString& sn)
{
    StationRow row;
    row.ip = ip;
    row.key = key;
    row.sn = sn;
    showResult(row, QT_TRANSLATE_NOOP("UpgradePcUi", "Null"), StationRow::NEUTRAL,
               tableText(QT_TRANSLATE_NOOP("UpgradePcUi", "Connected")));
    return row;
}

void UpgradeStation::onDevChanged(const QByteArray& uuid, bool flag)
{
    qCDebug(lcStation) << "onDevChanged:" << flag << ", uuid =" << rowKey(uuid);
    // A record outlives its camera's disconnection, because it is needed when the camera comes
    // back after an upgrade. While the station runs, only ageRecord() drops it.
    if (!flag) {
        qCDebug(lcStation) << "Device disconnected:" << rowKey(uuid);
        return;
    }
    // The registry announces a camera by its serial number; the station keys everything by
    // the camera's unique id, which the upgrade reports and the serial link also carry.
    UvcDevice* dev
        = uvc_devices_->getDevByName(CameraModels::displayName(QString::fromLatin1(uuid)));
    // Without a unique id a record could not be matched with reports or serial requests, so such a
    // camera is not listed.
    if (dev == nullptr || dev->dev_uuid_.isEmpty()) {
        qCCritical(lcStation) << "uvc_dev is nullptr";
        return;
    }
    GlobalParams& params = GlobalParams::get();
    StationRow added;
    {
        QMutexLocker locker(params.mutex.get());
        DevUgManager* record = findRecord(dev->dev_uuid_);
        if (record != nullptr) {
            holdReturned(record, dev);
            return;
        }
        dev_list_.push_back(std::make_unique<DevUgManager>(dev->dev_uuid_));
        dev_list_.back()->row = connectedRow(dev->dev_ip_, rowKey(dev->dev_uuid_), dev->dev_sn_);
        added = dev_list_.back()->row;
    }
    emit rowAdded(added);
}

// Sets how soon ageRecord() acts on a finished camera by moving its age close to the period; a
// WAITING or UPGRADING record is left alone. An age of period - 499 becomes period + 1 with the
// next tick's 500 and is acted on at once. A hold of 3000, for example, lets six ticks pass, the
// sixth just reaching the period, and takes effect on the seventh.
void UpgradeStation::holdReturned(DevUgManager* record, UvcDevice* dev)
{
    GlobalParams& params = GlobalParams::get();
    const int period = params.upgrade_period;
    const bool uvc = dev->dev_mode_ == UvcDevice::UVC_MODE;
    if (record->state == DevUgManager::SUCCEEDED) {
        // A camera to be upgraded again is restarted at the next tick and needs no new address;
        // otherwise it is sent back to its address and held before it is dropped.
        if (params.repeat_upgrade_ok) {
            record->elapsed_ms = period - kNextTickMs;
        } else {
            if (uvc)
                readdress(dev);
            record->elapsed_ms = period - parts_.readdress_hold_ms;
        }
    } else if (record->state == DevUgManager::FAILED) {
        // The failed case is the other way round: the camera that will be tried again is
        // readdressed and held first, while the one that will not is dropped at the next tick.
        if (params.repeat_upgrade_error) {
            if (uvc)
                readdress(dev);
            record->elapsed_ms = period - parts_.readdress_hold_ms;
        } else {
            record->elapsed_ms = period - kNextTickMs;
        }
    }
}

bool UpgradeStation::readdress(UvcDevice* dev)
{
    CameraWorker* worker = uvc_devices_->worker(dev);
    if (worker == nullptr)
        return false;
    // The address is captured by value because the task runs later on the worker, when `dev` may
    // no longer be there to read. Nothing waits for the outcome.
    worker->post([ip = dev->dev_ip_](UvcDevice& camera) { camera.reqDevChangeIpAddr(ip); });
    return true;
}

void UpgradeStation::onTimerOut()
{
    GlobalParams& params = GlobalParams::get();
    params.updateGlobalParams();
    QStringList removed;
    {
        QMutexLocker locker(params.mutex.get());
        // The index advances only past a record that stays, since erasing one moves its successor
        // into the same place.
        for (size_t i = 0; i < dev_list_.size();) {
            if (dev_list_[i]->state == DevUgManager::WAITING) {
                // A download holds back new starts only; records already started go on ageing
                // below.
                if (!downloading_)
                    startUpgrade(dev_list_[i].get());
                ++i;
            } else {
                // The key is copied first because ageRecord() may destroy the record, and the
                // window still has to be told which row went.
                const QString key = dev_list_[i]->row.key;
                if (ageRecord(i))
                    ++i;
                else
                    removed.append(key);
            }
        }
        if (dev_list_.empty())
            upgrading_ = false;
    }
    for (const QString& key : qAsConst(removed))
        emit rowRemoved(key);
    // Called outside the locked block, as it takes the mutex itself. The loop above may just have
    // ended the batch by dropping its last pending camera.
    reportEndedBatch();
}

void UpgradeStation::reportEndedBatch()
{
    BatchReport ended;
    {
        QMutexLocker locker(GlobalParams::get().mutex.get());
        if (!batch_.isEnded())
            return;
        // The swap takes the batch out and leaves an empty one, so the file is written without
        // holding the lock the serial thread needs.
        std::swap(ended, batch_);
    }
    const QString dir = parts_.log_dir.isEmpty() ? AppDirs::logDir() : parts_.log_dir;
    const QString path = ended.write(dir, QDateTime::currentDateTime());
    if (!path.isEmpty())
        emit batchReported(path);
}

void UpgradeStation::startUpgrade(DevUgManager* record)
{
    qCDebug(lcStation) << "Start to upgrade device:" << rowKey(record->uuid);
    record->state = DevUgManager::UPGRADING;
    record->row.progress = 0;
    record->elapsed_ms = 0;
    const int attempt = ++record->attempt;
    upgrading_ = true;
    QByteArray uuid = record->uuid;
    // A read-back left over from an earlier attempt would keep ageRecord() from ageing this one.
    readback_->forget(uuid);
    UvcDevice* dev = uvc_devices_->getDevByUuid(uuid);
    record->started = QDateTime::currentDateTime();
    record->from_version = dev != nullptr ? dev->dev_version_ : QString();
    // Fixed at the start, so the read-back and the history refer to the package known then, even
    // if the store changes during the upgrade.
    record->to_version = package_.version;
    record->recorded = false;
    // Entered before the worker is looked up, so an attempt that cannot even be asked for still
    // gets a row in the report.
    batch_.begin(uuid);
    CameraWorker* worker = dev != nullptr ? uvc_devices_->worker(dev) : nullptr;
    // Without a worker the record stays UPGRADING, and ageRecord() restarts or drops it once the
    // period has passed.
    if (worker == nullptr) {
        qCCritical(lcStation) << "uvc_dev is nullptr";
        return;
    }
    // Over the network the request waits for the camera's answer, which only its worker
    // may do; the record stays UPGRADING meanwhile and ages like any other.
    worker->ask(
        this, [](UvcDevice& camera) { return camera.reqDevUpgrade(); },
        [this, uuid, attempt](int ret) { onUpgradeAnswer(uuid, attempt, ret); });
}

// Only a non-zero answer needs action: the record returns to WAITING and a later tick starts it as
// a new attempt. The record is looked up by id because it may have been dropped meanwhile. If the
// answer to attempt 1 arrives when the record already counts 2, or after a report has ended the
// attempt, nothing changes.
void UpgradeStation::onUpgradeAnswer(const QByteArray& uuid, int attempt, int ret)
{
    if (ret == 0)
        return;
    qCCritical(lcStation) << "req uvc device to start failed and will try again";
    QMutexLocker locker(GlobalParams::get().mutex.get());
    DevUgManager* record = findRecord(uuid);
    if (record != nullptr && record->attempt == attempt && record->state == DevUgManager::UPGRADING)
        record->state = DevUgManager::WAITING;
}

bool UpgradeStation::ageRecord(size_t index)
{
    GlobalParams& params = GlobalParams::get();
    DevUgManager* record = dev_list_[index].get();
    // The read-back has its own bound, the same period.
    if (readback_->isWatching(record->uuid))
        return true;
    record->elapsed_ms += kWorkPeriodMs;
    // The period itself still counts as in time: with a period of 1000 the record stays at 500 and
    // 1000 and is acted on at 1500.
    if (record->elapsed_ms <= params.upgrade_period)
        return true;
    // A record still UPGRADING at this point has run out of time and follows the switch for
    // errors.
    const bool repeat = record->state == DevUgManager::SUCCEEDED ? params.repeat_upgrade_ok
                                                                 : params.repeat_upgrade_error;
    QByteArray uuid = record->uuid;
    // Only a camera that is still attached can be started again. Its age is not reset here, as
    // startUpgrade() does that.
    if (repeat && uvc_devices_->containDev(uuid)) {
        record->state = DevUgManager::WAITING;
        return true;
    }
    // A camera dropped before its upgrade ended would hold its batch's report back for good.
    if (batch_.isPending(uuid)) {
        const qint64 seconds
            = record->started.isValid() ? record->started.secsTo(QDateTime::currentDateTime()) : 0;
        batch_.end(uuid, batchRow(*record, QStringLiteral("Failed"), seconds));
    }
    // This destroys the record, so `record` must not be used after it.
    dev_list_.erase(dev_list_.begin() + static_cast<std::ptrdiff_t>(index));
    return false;
}

// Compares the whole id, not the 16-character row key, and ignores the case of the given text. The
// pointer returned holds only while the list stays locked; it is null for an unlisted camera.
DevUgManager* UpgradeStation::findRecord(const QString& uuid_hex) const
{
    const QString wanted = uuid_hex.toUpper();
    for (const auto& record : dev_list_) {
        if (QString::fromLatin1(record->uuid.toHex().toUpper()) == wanted)
            return record.get();
    }
    return nullptr;
}

DevUgManager* UpgradeStation::findRecord(const QByteArray& uuid) const
{
    for (const auto& record : dev_list_) {
        if (record->uuid == uuid)
            return record.get();
    }
    return nullptr;
}

// Applies one report to the camera's row under the lock and sends the window a copy afterwards. A
// report for an unlisted camera or of an unknown type is logged and emits nothing.
void UpgradeStation::onDevUpgradeProgress(GlobalParams::UgProgressEnum type, const QString& uuid,
                                          const QString& msg)
{
    qCDebug(lcStation) << "uuid =" << uuid.right(16);
    GlobalParams& params = GlobalParams::get();
    StationRow changed;
    {
        QMutexLocker locker(params.mutex.get());
        DevUgManager* record = findRecord(uuid);
        if (record == nullptr) {
            qCCritical(lcStation) << "Can not find device with uuid (" << rowKey(uuid)
                                  << ") in table";
            return;
        }
        StationRow& row = record->row;
        switch (type) {
        case GlobalParams::UgStart:
            qCDebug(lcStation) << "Start to upgrade:" << msg;
            row.progress = 0;
            showResult(row, QT_TRANSLATE_NOOP("UpgradePcUi", "Upgrading"), StationRow::WORKING,
                       msg);
            break;
        case GlobalParams::UgProgress:
            qCDebug(lcStation) << "Upgrade progress update:" << msg;
            // Each report adds 10 up to a ceiling of 90: 80 gives 90, and 90 stays 90. The steps
            // above it belong to the reported success, 96, and the confirmed version, 100.
            row.progress = row.progress <= 80 ? row.progress + 10 : 90;
            // After an error the number still moves, but the error text and colour stay on show.
            if (row.tone != StationRow::FAILING)
                showResult(row, QT_TRANSLATE_NOOP("UpgradePcUi", "Upgrading"), StationRow::WORKING,
                           msg);
            break;
        case GlobalParams::UgError: {
            qCDebug(lcStation) << "Error occurred in upgrade:" << msg;
            // An error alone neither writes the history nor changes the age; a later success
            // report can still reopen the attempt, and a failure report ends it.
            record->state = DevUgManager::FAILED;
            // A second error is appended to the row's result instead of replacing the log.
            const bool was_failing = row.tone == StationRow::FAILING;
            // The tone had to be read before this call, which sets it to FAILING in either case.
            showResult(row, QT_TRANSLATE_NOOP("UpgradePcUi", "Error"), StationRow::FAILING, msg);
            if (was_failing)
                row.log = row.result + msg;
            break;
        }
        case GlobalParams::UgSuccess:
            // Only the version the camera runs once it is back tells whether it took the
            // package; its words stay in the row until then.
            qCDebug(lcStation) << "Upgrade successful:" << msg;
            // Set even after an earlier error, because onReadback() ignores a record in any other
            // state.
            record->state = DevUgManager::UPGRADING;
            row.progress = 96;
            record->success_log = msg;
            showResult(row, QT_TRANSLATE_NOOP("UpgradePcUi", "Upgrading"), StationRow::WORKING,
                       msg);
            // While this watch lasts ageRecord() leaves the record alone, so its own period cannot
            // run out first.
            readback_->watch(record->uuid, record->to_version, params.upgrade_period);
            break;
        case GlobalParams::UgFailed:
            qCDebug(lcStation) << "Upgrade failed:" << msg;
            // A watched record does not age, so a read-back still open is called off to let the
            // hold set by endFailed() run.
            readback_->forget(record->uuid);
            endFailed(record, msg);
            break;
        default:
            qCWarning(lcStation) << "Unknown upgrade report type =" << int(type);
            return;
        }
        changed = row;
    }
    emit rowChanged(changed);
}

void UpgradeStation::endFailed(DevUgManager* record, const QString& log)
{
    record->state = DevUgManager::FAILED;
    // However long the upgrade took, the failed row stays for about the report hold before the
    // camera is repeated or dropped.
    record->elapsed_ms = GlobalParams::get().upgrade_period - parts_.report_hold_ms;
    showResult(record->row, QT_TRANSLATE_NOOP("UpgradePcUi", "Failed"), StationRow::FAILING, log);
    recordHistory(*record, log);
}

void UpgradeStation::onReadback(const QByteArray& uuid, UpgradeReadback::Outcome outcome,
                                const QString& reported, const QString& expected)
{
    StationRow changed;
    {
        QMutexLocker locker(GlobalParams::get().mutex.get());
        DevUgManager* record = findRecord(uuid);
        // A verdict that comes after the record was dropped, or after a failure report ended the
        // attempt, changes nothing.
        if (record == nullptr || record->state != DevUgManager::UPGRADING)
            return;
        switch (outcome) {
        case UpgradeReadback::Confirmed:
            record->state = DevUgManager::SUCCEEDED;
            record->row.progress = 100;
            showResult(record->row, QT_TRANSLATE_NOOP("UpgradePcUi", "Successful"),
                       StationRow::PASSED, record->success_log);
            recordHistory(*record, QString());
            break;
        case UpgradeReadback::OtherVersion:
            endFailed(record, UpgradeReadback::otherVersionText(reported, expected));
            break;
        case UpgradeReadback::NotBack:
            endFailed(record, QCoreApplication::translate(
                                  "UpgradeProgress", "No response from device for a long time, "
                                                     "please restart device and try again!"));
            break;
        }
        QByteArray key = uuid;
        // The returning camera was announced while its record was still UPGRADING, which
        // holdReturned() leaves alone, so the hold is set now that the outcome is known. It
        // replaces the one from endFailed(); a camera missing from the registry keeps that one.
        if (UvcDevice* dev = uvc_devices_->getDevByUuid(key))
            holdReturned(record, dev);
        changed = record->row;
    }
    emit rowChanged(changed);
}

// Enters the attempt in the history and ends it in the batch, once until startUpgrade() clears the
// flag. An empty `failure` means success, so a caller recording a failure has to pass a text. The
// device list must be locked, as the batch shares its lock.
void UpgradeStation::recordHistory(DevUgManager& record, const QString& failure)
{
    if (record.recorded)
        return;
    record.recorded = true;
    UpgradeHistory::Record entry;
    entry.time = QDateTime::currentDateTime();
    entry.serial = record.row.sn;
    entry.uuid = QString::fromLatin1(record.uuid.toHex().toUpper());
    entry.from_version = record.from_version;
    entry.to_version = record.to_version;
    entry.result = failure.isEmpty() ? QStringLiteral("Successful") : QStringLiteral("Failed");
    // A camera that reports before the station has ever started it has no start time, and its
    // duration is given as 0.
    entry.seconds = record.started.isValid() ? record.started.secsTo(entry.time) : 0;
    entry.failure = failure;
    const UpgradeHistory history
        = parts_.log_dir.isEmpty() ? UpgradeHistory() : UpgradeHistory(parts_.log_dir);
    history.append(entry);
    // The batch takes the result and seconds just entered, so both records agree on the attempt.
    batch_.end(record.uuid, batchRow(record, entry.result, entry.seconds));
}

} // namespace kalo::pc
