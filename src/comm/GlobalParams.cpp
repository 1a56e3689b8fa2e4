#include "GlobalParams.h"

#include "GlobalParamsTable.h"
#include "Util.h"
#include "comm/CommLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <utility>

namespace kalo::pc {

namespace {

const QString kFallbackPcIp = QStringLiteral("192.168.88.20");
const QString kFallbackDevIp = QStringLiteral("192.168.88.10");

} // namespace

GlobalParams& GlobalParams::get()
{
    static GlobalParams instance(QCoreApplication::applicationDirPath()
                                     + QStringLiteral("/../config/pravix_macos.ini"),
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
    , local_ips_(std::move(local_ips))
{
    mutex = std::make_unique<QRecursiveMutex>();
    settings = std::make_unique<QSettings>(config_path, QSettings::IniFormat);
    initParams();
    qRegisterMetaType<GlobalParams::UgProgressEnum>("GlobalParams::UgProgressEnum");
    buildIpPool();
}

GlobalParams::~GlobalParams()
{
    saveParams();
    ip_pool.clear();
    settings.reset();
    mutex.reset();
    qCDebug(lcComm) << "***[virtual kalo::pc::GlobalParams::~GlobalParams()]***";
}

void GlobalParams::initParams()
{
    QSettings& s = *settings;
    globalParamsTable().load(*this, s);

    s.beginReadArray(kPresetArray);
    for (int i = 0; i < kPresetSlots; ++i) {
        s.setArrayIndex(i);
        presetSlotTable(tr("Preset Location ") + QString::number(i)).load(preset_pos[i], s);
    }
    s.endArray();

    QByteArray id = QSysInfo::machineUniqueId();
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

    // Defaults play no part in writing, so one slot table serves every entry.
    const SettingsTable<PresetPos> slot = presetSlotTable(QString());
    s.beginWriteArray(kPresetArray, kPresetSlots);
    for (int i = 0; i < kPresetSlots; ++i) {
        s.setArrayIndex(i);
        slot.save(preset_pos[i], s);
    }
    s.endArray();

    s.sync();
}

void GlobalParams::buildIpPool()
{
    QMutexLocker locker(mutex.get());
    const QList<QString> segs = Util::getLocalIpSegs(local_ips_());
    // Both ends are clamped to one octet at load time, so the walk ends after at most
    // 256 segments even when every one of them already exists on this machine; an end
    // below the start yields the start segment alone.
    int count = 0;
    int seg = host_ip_seg_start;
    while (count < ip_pool_size) {
        const QString candidate = host_ip_prefix + QString::number(seg);
        IpAddrItem item;
        item.ip = candidate + QStringLiteral(".10");
        if (segs.contains(candidate)) {
            item.existed = true;
            ip_pool.append(item);
            qCDebug(lcComm) << "Add existed ip:" << candidate;
        } else {
            ip_pool.append(item);
            ++count;
        }
        if (seg >= host_ip_seg_end)
            break;
        ++seg;
    }
}

QString GlobalParams::applyForAnIpAddr(const QByteArray& uuid, bool used)
{
    QMutexLocker locker(mutex.get());
    for (IpAddrItem& item : ip_pool) {
        if (item.uuid == uuid) {
            item.used = used;
            item.idle_ms = 0;
            return item.ip;
        }
    }
    const auto bind = [&](IpAddrItem& item) {
        item.used = used;
        item.uuid = uuid;
        item.idle_ms = 0;
        return item.ip;
    };
    // A claimed address is still free in the pool, but another camera sits on it.
    for (IpAddrItem& item : ip_pool) {
        if (!item.used && item.uuid.isEmpty() && !claimed_ips_.contains(item.ip))
            return bind(item);
    }
    for (IpAddrItem& item : ip_pool) {
        if (!item.used && !claimed_ips_.contains(item.ip))
            return bind(item);
    }
    return QString();
}

void GlobalParams::releaseAnIpAddr(const QString& ip)
{
    QMutexLocker locker(mutex.get());
    for (IpAddrItem& item : ip_pool) {
        if (item.ip == ip) {
            item.used = false;
            item.idle_ms = 0;
            return;
        }
    }
}

void GlobalParams::deleteAnIpAddr(const QString& ip)
{
    QMutexLocker locker(mutex.get());
    for (int i = 0; i < ip_pool.size(); ++i) {
        if (ip_pool.at(i).ip == ip && ip_pool.at(i).existed) {
            ip_pool.removeAt(i);
            qCDebug(lcComm) << "Delete ip:" << ip;
            return;
        }
    }
}

void GlobalParams::updateGlobalParams()
{
    QMutexLocker locker(mutex.get());
    for (IpAddrItem& item : ip_pool) {
        if (item.used || item.uuid.isEmpty())
            continue;
        const int before = item.idle_ms;
        item.idle_ms += 500;
        if (before >= 179500) {
            item.idle_ms = 0;
            item.uuid.clear();
        }
    }
}

IpAddrItem GlobalParams::getLocalJustAddedIp()
{
    QMutexLocker locker(mutex.get());
    const QList<QString> ips = local_ips_();
    for (const QString& ip : ips) {
        if (!ip.startsWith(host_ip_prefix) || !ip.endsWith(QStringLiteral(".20")))
            continue;
        const QString candidate = ip.left(ip.lastIndexOf('.')) + QStringLiteral(".10");
        if (claimed_ips_.contains(candidate))
            continue;
        for (const IpAddrItem& item : qAsConst(ip_pool)) {
            if (!item.used && item.ip == candidate)
                return item;
        }
    }
    IpAddrItem none;
    if (ips.contains(kFallbackPcIp) && !claimed_ips_.contains(kFallbackDevIp))
        none.ip = kFallbackDevIp;
    return none;
}

// Cameras that come up together each see every new link; looking and claiming under one
// lock hold is what gives each of them its own.
IpAddrItem GlobalParams::claimLocalJustAddedIp()
{
    QMutexLocker locker(mutex.get());
    const IpAddrItem item = getLocalJustAddedIp();
    if (!item.ip.isEmpty())
        claimed_ips_.append(item.ip);
    return item;
}

// A camera the pool already knows goes back to its own address. A new one keeps the free
// address it sits on: the first free one in the pool may be where another camera, whose
// claim has not come yet, has just come up.
QString GlobalParams::applyForClaimedIpAddr(const QString& claimed_ip, const QByteArray& uuid)
{
    QMutexLocker locker(mutex.get());
    claimed_ips_.removeOne(claimed_ip);
    const bool known = std::any_of(ip_pool.begin(), ip_pool.end(),
                                   [&uuid](const IpAddrItem& item) { return item.uuid == uuid; });
    if (!known) {
        for (IpAddrItem& item : ip_pool) {
            if (item.ip == claimed_ip && !item.used && item.uuid.isEmpty()) {
                item.used = true;
                item.uuid = uuid;
                item.idle_ms = 0;
                return item.ip;
            }
        }
    }
    return applyForAnIpAddr(uuid, true);
}

void GlobalParams::releaseClaimedIpAddr(const QString& ip)
{
    QMutexLocker locker(mutex.get());
    claimed_ips_.removeOne(ip);
}

QList<IpAddrItem> GlobalParams::getLocalJustRemovedIps()
{
    QMutexLocker locker(mutex.get());
    const QList<QString> ips = local_ips_();
    QList<IpAddrItem> removed;
    for (const IpAddrItem& item : qAsConst(ip_pool)) {
        if (!item.used)
            continue;
        const QString pc_side = item.ip.left(item.ip.lastIndexOf('.')) + QStringLiteral(".20");
        if (!ips.contains(pc_side))
            removed.append(item);
    }
    return removed;
}

QJsonObject GlobalParams::getProductInfo()
{
    QMutexLocker locker(mutex.get());
    QJsonObject info;
    info.insert("product", product);
    info.insert("branch", branch);
    info.insert("platform", platform);
    info.insert("status", status);
    info.insert("version", version);
    info.insert("seqid", seqid);
    info.insert("pkg_type", 1);
    return info;
}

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
    info.insert("pkg_type", 0);
    return info;
}

} // namespace kalo::pc
