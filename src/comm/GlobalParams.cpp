/*
 * Holds the application's settings in one shared object, loaded from the ini file on construction
 * and written back on destruction. Saving and the product information run under the recursive
 * mutex, while the address calls go straight to the pool, which locks itself, and so never wait
 * for a holder of that mutex.
 */
#include "GlobalParams.h"

#include "GlobalParamsTable.h"
#include "Util.h"
#include "comm/AppDirs.h"
#include "comm/CommLog.h"

#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QSettings>
#include <QSysInfo>

#include <utility>

namespace kalo::pc {

GlobalParams& GlobalParams::get()
{
    // Built on the first call. configDir() prepares the directories and seeds the ini file before
    // QSettings opens it. firmwareDir() would not do here: in the portable layout it calls get()
    // and would re-enter this unfinished initialisation.
    static GlobalParams instance(AppDirs::configDir() + QStringLiteral("/pravix_macos.ini"),
                                 [] { return Util::getLocalIpList(); });
    return instance;
}

GlobalParams::GlobalParams(const QString& config_path, LocalIpProvider local_ips)
    : QObject(nullptr)
    , product_tab{"Pravix_dorn_3P", "Pravix_dorn_2P", "Pravix_kivu_2P", "", "", "", "", "", "", ""}
    , branch_tab{"OA_E", "OA_W", "", "", "", "", "", "", "", ""}
    , platform_tab{"Hi3559A", "Hi3519A", "Hi3516DV300", "Hi3516CV500", "", "", "", "", "", ""}
    , status_tab{"release", "test", "debug", ""}
    , anti_flicker_tab{"Off", "50Hz", "60Hz", ""}
    , address_pool_(std::move(local_ips))
{
    mutex = std::make_unique<QRecursiveMutex>();
    settings = std::make_unique<QSettings>(config_path, QSettings::IniFormat);
    initParams();
    qRegisterMetaType<GlobalParams::UgProgressEnum>("GlobalParams::UgProgressEnum");
    // Must follow initParams(), which loads the prefix, segment range and pool size used here.
    address_pool_.build(host_ip_prefix, host_ip_seg_start, host_ip_seg_end, ip_pool_size);
}

GlobalParams::~GlobalParams()
{
    // Saving needs both the settings and the mutex, so it comes before either is reset.
    saveParams();
    settings.reset();
    mutex.reset();
    qCDebug(lcComm) << "***[virtual kalo::pc::GlobalParams::~GlobalParams()]***";
}

// Takes no lock, as the constructor calls it before the object is handed out.
void GlobalParams::initParams()
{
    QSettings& s = *settings;
    globalParamsTable().load(*this, s);

    // The stored count is ignored, so every slot is visited even when the file holds fewer. Each
    // needs its own table because the default carries its number: "Preset Location 3" for i = 3,
    // before translation.
    s.beginReadArray(kPresetArray);
    for (int i = 0; i < kPresetSlots; ++i) {
        s.setArrayIndex(i);
        presetSlotTable(tr("Preset Location ") + QString::number(i)).load(preset_pos[i], s);
    }
    s.endArray();

    QByteArray id = QSysInfo::machineUniqueId();
    // Keeps only what precedes the first NUL; an id without one stays whole.
    const int end = id.indexOf('\0');
    if (end >= 0)
        id.truncate(end);
    pc_seqid = QString::fromUtf8(id);
}

void GlobalParams::saveParams()
{
    QMutexLocker locker(mutex.get());
    QSettings& s = *settings;
    globalParamsTable().save(*this, s);
    // Locks the mutex a second time on this thread, which works only because it is recursive. The
    // sync() in there also flushes the values saved just above.
    savePresetSlots();
}

bool GlobalParams::savePresetSlots()
{
    QMutexLocker locker(mutex.get());
    QSettings& s = *settings;
    // Defaults play no part in writing, so one slot table serves every entry.
    const SettingsTable<PresetPos> slot = presetSlotTable(QString());
    s.beginWriteArray(kPresetArray, kPresetSlots);
    for (int i = 0; i < kPresetSlots; ++i) {
        s.setArrayIndex(i);
        slot.save(preset_pos[i], s);
    }
    s.endArray();
    s.sync();
    // QSettings buffers writes, so the status is asked only after sync(), when a failed write can
    // show.
    return s.status() == QSettings::NoError;
}

// Returns an empty string when the pool has no address left to give; a uuid it still remembers
// gets its former address back.
QString GlobalParams::applyForAnIpAddr(const QByteArray& uuid, bool used)
{
    return address_pool_.apply(uuid, used);
}

void GlobalParams::releaseAnIpAddr(const QString& ip)
{
    address_pool_.release(ip);
}

void GlobalParams::deleteAnIpAddr(const QString& ip)
{
    address_pool_.drop(ip);
}

// Counts calls, not real time: each adds 500 ms to a free address that remembers a camera, and the
// 360th in a row clears the camera's uuid.
void GlobalParams::updateGlobalParams()
{
    address_pool_.age();
}

IpAddrItem GlobalParams::getLocalJustAddedIp()
{
    return address_pool_.justAdded();
}

// An empty ip in the result means that nothing was claimed and nothing needs releasing.
IpAddrItem GlobalParams::claimLocalJustAddedIp()
{
    return address_pool_.claimJustAdded();
}

QString GlobalParams::applyForClaimedIpAddr(const QString& claimed_ip, const QByteArray& uuid)
{
    return address_pool_.applyForClaimed(claimed_ip, uuid);
}

void GlobalParams::releaseClaimedIpAddr(const QString& ip)
{
    address_pool_.releaseClaim(ip);
}

QList<IpAddrItem> GlobalParams::getLocalJustRemovedIps()
{
    return address_pool_.justRemoved();
}

QJsonObject GlobalParams::getProductInfo()
{
    // One lock hold over all six fields keeps a concurrent setProductInfo() from mixing two
    // cameras' values.
    QMutexLocker locker(mutex.get());
    return productInfoFrom(QJsonObject{{"product", product},
                                       {"branch", branch},
                                       {"platform", platform},
                                       {"status", status},
                                       {"version", version},
                                       {"seqid", seqid}});
}

// Other keys are dropped, and a missing or non-string value becomes an empty string: a numeric
// version of 5 yields "".
QJsonObject GlobalParams::productInfoFrom(const QJsonObject& told)
{
    QJsonObject info;
    for (const char* key : {"product", "branch", "platform", "status", "version", "seqid"})
        info.insert(key, told.value(key).toString());
    info.insert("pkg_type", 1);
    return info;
}

// Replaces all six fields; a key missing from info clears its field instead of keeping the old
// value.
void GlobalParams::setProductInfo(const QJsonObject& info)
{
    QMutexLocker locker(mutex.get());
    product = info.value("product").toString();
    branch = info.value("branch").toString();
    platform = info.value("platform").toString();
    status = info.value("status").toString();
    version = info.value("version").toString();
    seqid = info.value("seqid").toString();
}

QString GlobalParams::getPcSoftwareVer()
{
    return QStringLiteral("%1.%2.%3.%4").arg(0).arg(1).arg(20).arg(1);
}

QJsonObject GlobalParams::getPcSoftwareInfo()
{
    QMutexLocker locker(mutex.get());
    QJsonObject info;
    info.insert("product", pc_product);
    info.insert("branch", pc_branch);
    info.insert("platform", pc_platform);
    info.insert("status", pc_status);
    info.insert("version", getPcSoftwareVer());
    info.insert("seqid", pc_seqid);
    // 0 marks the PC software, where productInfoFrom() writes 1.
    info.insert("pkg_type", 0);
    return info;
}

} // namespace kalo::pc
