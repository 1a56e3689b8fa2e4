#include "GlobalParamsTable.h"

#include "comm/CommLog.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalo::pc {

namespace {

// The configuration file is edited by hand, so every number is checked before use: a value
// that cannot serve its purpose falls back to the default instead of reaching a socket, the
// IP pool or the gimbal.

// Qt converts a text to int through a 64-bit number and truncates it without a word, so
// 4294975296 would read as 8000; every integer goes through the 64-bit value instead.
bool readLongLong(const QVariant& stored, qlonglong& out)
{
    bool ok = false;
    out = stored.toLongLong(&ok);
    return ok;
}

bool inRange(qlonglong v, qlonglong lo, qlonglong hi)
{
    return v >= lo && v <= hi;
}

int readInt(const QVariant& stored, const int&, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v)
                   && inRange(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
               ? static_cast<int>(v)
               : 0;
}

uint16_t readPort(const QVariant& stored, const uint16_t& def, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v) && inRange(v, 1, std::numeric_limits<uint16_t>::max())
               ? static_cast<uint16_t>(v)
               : def;
}

// Pool segments are the third part of an IPv4 address.
int readSegment(const QVariant& stored, const int&, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v) ? static_cast<int>(std::clamp<qlonglong>(v, 0, 255)) : 0;
}

int readPositiveInt(const QVariant& stored, const int& def, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v) && inRange(v, 1, std::numeric_limits<int>::max())
               ? static_cast<int>(v)
               : def;
}

// The interface indexes three-entry tables with these.
int readIndex(const QVariant& stored, const int&, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v) && inRange(v, 0, 2) ? static_cast<int>(v) : 0;
}

int16_t readInt16(const QVariant& stored, const int16_t& def, const QString&)
{
    qlonglong v = 0;
    return readLongLong(stored, v)
                   && inRange(v, std::numeric_limits<int16_t>::min(),
                              std::numeric_limits<int16_t>::max())
               ? static_cast<int16_t>(v)
               : def;
}

double readFiniteDouble(const QVariant& stored, const double& def, const QString&)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

double readPositiveDouble(const QVariant& stored, const double& def, const QString& key)
{
    const double v = readFiniteDouble(stored, def, key);
    return v > 0.0 ? v : def;
}

bool readBool(const QVariant& stored, const bool&, const QString&)
{
    return stored.toBool();
}

QString readString(const QVariant& stored, const QString&, const QString&)
{
    return stored.toString();
}

QString readCameraLink(const QVariant& stored, const QString& def, const QString& key)
{
    static const QStringList choices{QStringLiteral("auto"), QStringLiteral("v4l2"),
                                     QStringLiteral("libuvc")};
    const QString v = stored.toString().trimmed().toLower();
    if (choices.contains(v))
        return v;
    qCWarning(lcComm).noquote() << "Setting" << key << "is none of" << choices.join(", ")
                                << "; using" << def;
    return def;
}

// Pool addresses are the prefix, a segment and ".10", so only two leading octets with
// their dots make addresses that a camera can take.
QString readIpPrefix(const QVariant& stored, const QString& def, const QString&)
{
    static const QRegularExpression two_octets(QRegularExpression::anchoredPattern(
        QStringLiteral("((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){2}")));
    const QString v = stored.toString();
    return two_octets.match(v).hasMatch() ? v : def;
}

} // namespace

const SettingsTable<GlobalParams>& globalParamsTable()
{
    using P = GlobalParams;
    static const SettingsTable<P> table = [] {
        const QString cloud = QStringLiteral("cloud_server");
        const QString local = QStringLiteral("local_server");
        const QString product = QStringLiteral("product_info");
        const QString factory = QStringLiteral("factory");
        const QString gimbal = QStringLiteral("gimbal_ctrl");
        const QString pc = QStringLiteral("software_pc");
        const QString others = QStringLiteral("others");
        constexpr SettingUse shipped = SettingUse::LoadOnly;

        SettingsTable<P> t;
        t.add(cloud, "fw_query_url", &P::fw_query_url,
              QStringLiteral("https://cloud.pravix.example/firmware/dev_query/"), readString);

        t.add(local, "host_ip", &P::host_ip, QStringLiteral("192.168.88.20"), readString)
            .add(local, "host_ip_prefix", &P::host_ip_prefix, QStringLiteral("192.168."),
                 readIpPrefix)
            .add(local, "host_ip_seg_end", &P::host_ip_seg_end, 128, readSegment)
            .add(local, "host_ip_seg_start", &P::host_ip_seg_start, 89, readSegment)
            .add(local, "host_port", &P::host_port, 10086, readPort);

        t.add(product, "device_port", &P::device_port, 10086, readPort)
            .add(product, "branch", &P::branch, QStringLiteral("OA_E"), readString)
            .add(product, "factory_flag", &P::factory_flag, false, readBool)
            .add(product, "firmware_dir", &P::firmware_dir, QStringLiteral("/../firmware/"),
                 readString)
            .add(product, "platform", &P::platform, QStringLiteral("Hi3516DV300"), readString)
            .add(product, "product", &P::product, QStringLiteral("Pravix_kivu_2P"), readString)
            .add(product, "seqid", &P::seqid, QString(), readString)
            .add(product, "status", &P::status, QStringLiteral("debug"), readString)
            .add(product, "version", &P::version, QStringLiteral("0.0.0.0"), readString);

        t.add(factory, "upgrade_period", &P::upgrade_period, 180000, readPositiveInt)
            .add(factory, "repeat_upgrade_ok", &P::repeat_upgrade_ok, false, readBool)
            .add(factory, "repeat_upgrade_error", &P::repeat_upgrade_error, false, readBool)
            .add(factory, "fallback_enable", &P::fallback_enable, true, readBool)
            .add(factory, "com_method", &P::com_method, 0, readInt);

        t.add(gimbal, "preset_speed_ref", &P::preset_speed_ref, 20.0, readPositiveDouble)
            .add(gimbal, "ctrl_speed_ref", &P::ctrl_speed_ref, 30.0, readPositiveDouble);

        const QString control = QStringLiteral("control");
        t.add(control, "motion_ramp", &P::motion_ramp, true, readBool)
            .add(control, "motion_ramp_ms", &P::motion_ramp_ms, 300, readPositiveInt)
            .add(control, "motion_nudge", &P::motion_nudge, true, readBool)
            .add(control, "motion_zoom_scaling", &P::motion_zoom_scaling, true, readBool)
            .add(control, "max_pan_speed", &P::max_pan_speed, 30.0, readPositiveDouble)
            .add(control, "max_tilt_speed", &P::max_tilt_speed, 30.0, readPositiveDouble)
            .add(control, "invert_pan", &P::invert_pan, false, readBool)
            .add(control, "invert_tilt", &P::invert_tilt, false, readBool)
            .add(control, "reapply_profiles", &P::reapply_profiles, true, readBool)
            .add(control, "api_enabled", &P::control_api_enabled, true, readBool)
            .add(control, "api_port", &P::control_api_port, 10087, readPort);

        const QString gamepad = QStringLiteral("gamepad");
        t.add(gamepad, "enabled", &P::gamepad_enabled, true, readBool)
            .add(gamepad, "dead_zone", &P::gamepad_dead_zone, 0.15, readFiniteDouble)
            .add(gamepad, "curve", &P::gamepad_curve, 2.0, readFiniteDouble)
            .add(gamepad, "zoom_axis", &P::gamepad_zoom_axis, QStringLiteral("right_y"), readString)
            .add(gamepad, "zoom_rate", &P::gamepad_zoom_rate, 0.5, readFiniteDouble)
            .add(gamepad, "preset1", &P::gamepad_preset1, QStringLiteral("A"), readString)
            .add(gamepad, "preset2", &P::gamepad_preset2, QStringLiteral("B"), readString)
            .add(gamepad, "preset3", &P::gamepad_preset3, QStringLiteral("X"), readString)
            .add(gamepad, "preset4", &P::gamepad_preset4, QStringLiteral("Y"), readString)
            .add(gamepad, "gimbal_reset", &P::gamepad_gimbal_reset, QStringLiteral("Select"),
                 readString)
            .add(gamepad, "tracking", &P::gamepad_tracking, QStringLiteral("Start"), readString);

        t.add("language", "language_type", &P::language_type, 0, readIndex);
        t.add("anti_flicker", "anti_flicker_type", &P::anti_flicker_type, 0, readIndex);

        t.add(pc, "pc_branch", &P::pc_branch, QStringLiteral("OA_E"), readString)
            .add(pc, "pc_platform", &P::pc_platform, QStringLiteral("Win_x64"), readString)
            .add(pc, "pc_product", &P::pc_product, QStringLiteral("Pravix_kivu_2P"), readString)
            .add(pc, "pc_status", &P::pc_status, QStringLiteral("release"), readString)
            .addSaveOnly(pc, "pc_seqid", &P::pc_seqid);

        t.add(others, "ug_info_type", &P::ug_info_type, 0, readInt, shipped)
            .add(others, "font", &P::font, QStringLiteral("SourceHanSansCN-Bold.otf"), readString,
                 shipped)
            .add(others, "ug_enable", &P::ug_enable, false, readBool, shipped)
            .add(others, "camera_link", &P::camera_link, QStringLiteral("auto"), readCameraLink,
                 shipped);
        return t;
    }();
    return table;
}

SettingsTable<PresetPos> presetSlotTable(const QString& default_name)
{
    using P = PresetPos;
    SettingsTable<P> t;
    t.add(QString(), "prepset_x", &P::x_, 0, readInt16)
        .add(QString(), "prepset_y", &P::y_, 0, readInt16)
        .add(QString(), "prepset_z", &P::z_, 0, readInt16)
        .add(QString(), "name", &P::name_, default_name, readString)
        .add(QString(), "zoom", &P::zoom_, 1.0, readFiniteDouble)
        .add(QString(), "used", &P::used_, false, readBool)
        .add(QString(), "speed", &P::speed_, 0.0, readFiniteDouble);
    return t;
}

} // namespace kalo::pc
