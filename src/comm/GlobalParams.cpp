#include "GlobalParams.h"

#include "Util.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kalo::pc {

namespace {

// The configuration file is edited by hand, so every number is checked before use: a value
// that cannot serve its purpose falls back to the default instead of reaching a socket, the
// IP pool or the gimbal.

// Qt converts a text to int through a 64-bit number and truncates it without a word, so
// 4294975296 would read as 8000; every integer goes through the 64-bit value instead.
bool readLongLong(QSettings& s, const char* key, qlonglong def, qlonglong& out)
{
    bool ok = false;
    out = s.value(key, def).toLongLong(&ok);
    return ok;
}

bool inRange(qlonglong v, qlonglong lo, qlonglong hi)
{
    return v >= lo && v <= hi;
}

int readInt(QSettings& s, const char* key, int def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v)
                   && inRange(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
               ? static_cast<int>(v)
               : 0;
}

uint16_t readPort(QSettings& s, const char* key, uint16_t def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v) && inRange(v, 1, std::numeric_limits<uint16_t>::max())
               ? static_cast<uint16_t>(v)
               : def;
}

// Pool segments are the third part of an IPv4 address.
int readSegment(QSettings& s, const char* key, int def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v) ? static_cast<int>(std::clamp<qlonglong>(v, 0, 255)) : 0;
}

int readPositiveInt(QSettings& s, const char* key, int def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v) && inRange(v, 1, std::numeric_limits<int>::max())
               ? static_cast<int>(v)
               : def;
}

// The interface indexes three-entry tables with these.
int readIndex(QSettings& s, const char* key, int def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v) && inRange(v, 0, 2) ? static_cast<int>(v) : 0;
}

int16_t readInt16(QSettings& s, const char* key, int16_t def)
{
    qlonglong v = 0;
    return readLongLong(s, key, def, v)
                   && inRange(v, std::numeric_limits<int16_t>::min(),
                              std::numeric_limits<int16_t>::max())
               ? static_cast<int16_t>(v)
               : def;
}

double readFiniteDouble(QSettings& s, const char* key, double def)
{
    bool ok = false;
    const double v = s.value(key, def).toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

double readPositiveDouble(QSettings& s, const char* key, double def)
{
    const double v = readFiniteDouble(s, key, def);
    return v > 0.0 ? v : def;
}

bool readBool(QSettings& s, const char* key, bool def)
{
    return s.value(key, def).toBool();
}

QString readString(QSettings& s, const char* key, const QString& def)
{
    return s.value(key, def).toString();
}

QString readChoice(QSettings& s, const char* key, const QStringList& choices)
{
    const QString v = readString(s, key, choices.first()).trimmed().toLower();
    if (choices.contains(v)) {
        return v;
    }
    qWarning().noquote() << "Setting" << key << "is none of" << choices.join(", ") << "; using"
                         << choices.first();
    return choices.first();
}

// Pool addresses are the prefix, a segment and ".10", so only two leading octets with
// their dots make addresses that a camera can take.
QString readIpPrefix(QSettings& s, const char* key, const QString& def)
{
    static const QRegularExpression two_octets(QRegularExpression::anchoredPattern(
        QStringLiteral("((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){2}")));
    const QString v = readString(s, key, def);
    return two_octets.match(v).hasMatch() ? v : def;
}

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
    qDebug() << "***[virtual kalo::pc::GlobalParams::~GlobalParams()]***";
}

void GlobalParams::initParams()
{
    QSettings& s = *settings;

    s.beginGroup("cloud_server");
    fw_query_url = readString(s, "fw_query_url",
                              QStringLiteral("https://cloud.pravix.example/firmware/dev_query/"));
    s.endGroup();

    s.beginGroup("local_server");
    host_ip = readString(s, "host_ip", QStringLiteral("192.168.88.20"));
    host_ip_prefix = readIpPrefix(s, "host_ip_prefix", QStringLiteral("192.168."));
    host_ip_seg_end = readSegment(s, "host_ip_seg_end", 128);
    host_ip_seg_start = readSegment(s, "host_ip_seg_start", 89);
    host_port = readPort(s, "host_port", 10086);
    s.endGroup();

    s.beginGroup("product_info");
    device_port = readPort(s, "device_port", 10086);
    branch = readString(s, "branch", QStringLiteral("OA_E"));
    factory_flag = readBool(s, "factory_flag", false);
    firmware_dir = readString(s, "firmware_dir", QStringLiteral("/../firmware/"));
    platform = readString(s, "platform", QStringLiteral("Hi3516DV300"));
    product = readString(s, "product", QStringLiteral("Pravix_kivu_2P"));
    seqid = readString(s, "seqid", QString());
    status = readString(s, "status", QStringLiteral("debug"));
    version = readString(s, "version", QStringLiteral("0.0.0.0"));
    s.endGroup();

    s.beginGroup("factory");
    upgrade_period = readPositiveInt(s, "upgrade_period", 180000);
    repeat_upgrade_ok = readBool(s, "repeat_upgrade_ok", false);
    repeat_upgrade_error = readBool(s, "repeat_upgrade_error", false);
    fallback_enable = readBool(s, "fallback_enable", true);
    com_method = readInt(s, "com_method", 0);
    s.endGroup();

    s.beginGroup("gimbal_ctrl");
    preset_speed_ref = readPositiveDouble(s, "preset_speed_ref", 20.0);
    ctrl_speed_ref = readPositiveDouble(s, "ctrl_speed_ref", 30.0);
    s.endGroup();

    // Always three slots, whatever size the file claims for the array.
    s.beginReadArray("preset_position");
    for (int i = 0; i < 3; ++i) {
        s.setArrayIndex(i);
        PresetPos& p = preset_pos[i];
        p.x_ = readInt16(s, "prepset_x", 0);
        p.y_ = readInt16(s, "prepset_y", 0);
        p.z_ = readInt16(s, "prepset_z", 0);
        p.name_ = readString(s, "name", tr("Preset Location ") + QString::number(i));
        p.zoom_ = readFiniteDouble(s, "zoom", 1.0);
        p.used_ = readBool(s, "used", false);
    }
    s.endArray();

    s.beginGroup("language");
    language_type = readIndex(s, "language_type", 0);
    s.endGroup();

    s.beginGroup("anti_flicker");
    anti_flicker_type = readIndex(s, "anti_flicker_type", 0);
    s.endGroup();

    s.beginGroup("software_pc");
    pc_branch = readString(s, "pc_branch", QStringLiteral("OA_E"));
    pc_platform = readString(s, "pc_platform", QStringLiteral("Win_x64"));
    pc_product = readString(s, "pc_product", QStringLiteral("Pravix_kivu_2P"));
    pc_status = readString(s, "pc_status", QStringLiteral("release"));
    s.endGroup();

    s.beginGroup("others");
    ug_info_type = readInt(s, "ug_info_type", 0);
    font = readString(s, "font", QStringLiteral("SourceHanSansCN-Bold.otf"));
    ug_enable = readBool(s, "ug_enable", false);
    camera_link
        = readChoice(s, "camera_link",
                     {QStringLiteral("auto"), QStringLiteral("v4l2"), QStringLiteral("libuvc")});
    s.endGroup();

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

    s.beginGroup("cloud_server");
    s.setValue("fw_query_url", fw_query_url);
    s.endGroup();

    s.beginGroup("local_server");
    s.setValue("host_ip", host_ip);
    s.setValue("host_ip_prefix", host_ip_prefix);
    s.setValue("host_ip_seg_end", host_ip_seg_end);
    s.setValue("host_ip_seg_start", host_ip_seg_start);
    s.setValue("host_port", static_cast<int>(host_port));
    s.endGroup();

    s.beginGroup("product_info");
    s.setValue("device_port", static_cast<int>(device_port));
    s.setValue("branch", branch);
    s.setValue("factory_flag", factory_flag);
    s.setValue("firmware_dir", firmware_dir);
    s.setValue("platform", platform);
    s.setValue("product", product);
    s.setValue("seqid", seqid);
    s.setValue("status", status);
    s.setValue("version", version);
    s.endGroup();

    s.beginGroup("factory");
    s.setValue("upgrade_period", upgrade_period);
    s.setValue("repeat_upgrade_ok", repeat_upgrade_ok);
    s.setValue("repeat_upgrade_error", repeat_upgrade_error);
    s.setValue("fallback_enable", fallback_enable);
    s.setValue("com_method", com_method);
    s.endGroup();

    s.beginGroup("gimbal_ctrl");
    s.setValue("preset_speed_ref", preset_speed_ref);
    s.setValue("ctrl_speed_ref", ctrl_speed_ref);
    s.endGroup();

    s.beginWriteArray("preset_position");
    for (int i = 0; i < 3; ++i) {
        s.setArrayIndex(i);
        const PresetPos& p = preset_pos[i];
        s.setValue("prepset_x", static_cast<int>(p.x_));
        s.setValue("prepset_y", static_cast<int>(p.y_));
        s.setValue("prepset_z", static_cast<int>(p.z_));
        s.setValue("name", p.name_);
        s.setValue("zoom", p.zoom_);
        s.setValue("used", p.used_);
    }
    s.endArray();

    s.beginGroup("language");
    s.setValue("language_type", language_type);
    s.endGroup();

    s.beginGroup("anti_flicker");
    s.setValue("anti_flicker_type", anti_flicker_type);
    s.endGroup();

    s.beginGroup("software_pc");
    s.setValue("pc_branch", pc_branch);
    s.setValue("pc_platform", pc_platform);
    s.setValue("pc_product", pc_product);
    s.setValue("pc_status", pc_status);
    s.setValue("pc_seqid", pc_seqid);
    s.endGroup();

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
            qDebug() << "Add existed ip:" << candidate;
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
    for (IpAddrItem& item : ip_pool) {
        if (!item.used && item.uuid.isEmpty())
            return bind(item);
    }
    for (IpAddrItem& item : ip_pool) {
        if (!item.used)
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
            qDebug() << "Delete ip:" << ip;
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
        for (const IpAddrItem& item : qAsConst(ip_pool)) {
            if (!item.used && item.ip == candidate)
                return item;
        }
    }
    IpAddrItem none;
    if (ips.contains(kFallbackPcIp))
        none.ip = kFallbackDevIp;
    return none;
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
