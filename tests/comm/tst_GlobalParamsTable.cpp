/*
 * Checks that the settings a GlobalParams object loads from an INI file and the ones it writes
 * back agree, key by key. allKeys() flattens the main table and the preset slots into one list of
 * paths and getters, and the cases walk that list: paths must be unique, a save from nothing must
 * write the loaded keys, and a load, save, load sequence must keep the values. ordinaryValues()
 * and edgeValues() supply the input, so a newly loaded key needs an entry there before roundTrip()
 * can pass.
 */
#include "comm/GlobalParams.h"
#include "comm/GlobalParamsTable.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using kalo::pc::GlobalParams;
using kalo::pc::globalParamsTable;
using kalo::pc::kPresetArray;
using kalo::pc::kPresetSlots;
using kalo::pc::PresetPos;
using kalo::pc::presetSlotTable;
using kalo::pc::SettingDef;

namespace {

using Values = QMap<QString, QString>;

// Fixes the base class's callable to one returning an empty list, so a test only has to name the
// file.
class Params : public GlobalParams
{
public:
    explicit Params(const QString& path)
        : GlobalParams(path, [] { return QList<QString>{}; })
    {
    }
};

// One key of the file as a test sees it: where it lives and how to read its member's
// value, whether it sits in the main table or in an entry of the preset array.
struct Key
{
    QString path;
    QString group;
    // When false, roundTrip() skips the check that the file's value took effect, but still
    // compares the member after the second load.
    bool loads = true;
    bool saves = true;
    std::function<QVariant(const GlobalParams&)> value;
};

// The order is the same on each call, which roundTrip() relies on when it matches keys to held
// values by index.
std::vector<Key> allKeys()
{
    std::vector<Key> keys;
    for (const SettingDef<GlobalParams>& row : globalParamsTable().rows()) {
        // The getter keeps its own copy of the row, so it stays valid after the loop has moved on.
        keys.push_back({row.path(), row.group, row.loads(), row.saves(),
                        [row](const GlobalParams& p) { return row.value(p); }});
    }
    const auto slot = presetSlotTable(QString());
    for (int i = 0; i < kPresetSlots; ++i) {
        for (const SettingDef<PresetPos>& row : slot.rows()) {
            // QSettings counts array entries from 1 and preset_pos from 0, so i = 0 gives the path
            // part /1/. The row is copied into the getter because slot is a local that ends with
            // this function.
            keys.push_back(
                {QStringLiteral("%1/%2/%3").arg(kPresetArray).arg(i + 1).arg(row.key), kPresetArray,
                 row.loads(), row.saves(),
                 [row, i](const GlobalParams& p) { return row.value(p.preset_pos[i]); }});
        }
    }
    return keys;
}

// A valid value, other than the default, for every key the program reads.
Values ordinaryValues()
{
    Values v{
        {"cloud_server/fw_query_url", "https://cloud.test/q/"},
        {"local_server/host_ip", "10.1.2.20"},
        {"local_server/host_ip_prefix", "172.16."},
        {"local_server/host_ip_seg_end", "200"},
        {"local_server/host_ip_seg_start", "100"},
        {"local_server/host_port", "2001"},
        {"product_info/device_port", "8080"},
        {"product_info/branch", "OA_W"},
        {"product_info/factory_flag", "true"},
        {"product_info/firmware_dir", "/fw/"},
        {"product_info/platform", "Hi3559A"},
        {"product_info/product", "Pravix_dorn_3P"},
        {"product_info/seqid", "SN-1"},
        {"product_info/status", "test"},
        {"product_info/version", "1.2.3.4"},
        {"factory/upgrade_period", "5000"},
        {"factory/repeat_upgrade_ok", "true"},
        {"factory/repeat_upgrade_error", "true"},
        {"factory/fallback_enable", "false"},
        {"factory/com_method", "2"},
        {"gimbal_ctrl/preset_speed_ref", "0.5"},
        {"gimbal_ctrl/ctrl_speed_ref", "12.25"},
        {"control/motion_ramp", "false"},
        {"control/motion_ramp_ms", "450"},
        {"control/motion_nudge", "false"},
        {"control/motion_zoom_scaling", "false"},
        {"control/max_pan_speed", "12.5"},
        {"control/max_tilt_speed", "8.25"},
        {"control/invert_pan", "true"},
        {"control/invert_tilt", "true"},
        {"control/reapply_profiles", "false"},
        {"control/api_enabled", "false"},
        {"control/api_port", "20087"},
        {"gamepad/enabled", "false"},
        {"gamepad/dead_zone", "0.3"},
        {"gamepad/curve", "1.5"},
        {"gamepad/zoom_axis", "triggers"},
        {"gamepad/zoom_rate", "0.75"},
        {"gamepad/preset1", "Up"},
        {"gamepad/preset2", "Down"},
        {"gamepad/preset3", "Left"},
        {"gamepad/preset4", "Right"},
        {"gamepad/gimbal_reset", "R3"},
        {"gamepad/tracking", "Guide"},
        {"language/language_type", "2"},
        {"anti_flicker/anti_flicker_type", "1"},
        {"software_pc/pc_branch", "OA_W"},
        {"software_pc/pc_platform", "Linux_x64"},
        {"software_pc/pc_product", "Pravix_dorn_2P"},
        {"software_pc/pc_status", "debug"},
        // This machine's identity wins over whatever the file claims.
        {"software_pc/pc_seqid", "someone-else"},
        {"others/ug_info_type", "3"},
        {"others/font", "Other.ttc"},
        {"others/ug_enable", "true"},
        {"others/camera_link", "v4l2"},
    };
    // The numbers differ per slot, so values loaded into the wrong slot show up: slot 2 gets x
    // -200, y 20, z 2, zoom 3.5 and speed 5.
    for (int i = 1; i <= kPresetSlots; ++i) {
        const QString slot = QStringLiteral("%1/%2/").arg(kPresetArray).arg(i);
        v.insert(slot + "prepset_x", QString::number(-100 * i));
        v.insert(slot + "prepset_y", QString::number(10 * i));
        v.insert(slot + "prepset_z", QString::number(i));
        v.insert(slot + "name", QStringLiteral("Slot %1").arg(i));
        v.insert(slot + "zoom", QString::number(1.5 + i));
        v.insert(slot + "used", "true");
        v.insert(slot + "speed", QString::number(2.5 * i));
    }
    return v;
}

// Values at the ends of their ranges and texts that the INI format has to quote or escape.
Values edgeValues()
{
    // insert() replaces the value of a key already present, so the keys not named below keep their
    // ordinary values.
    Values v = ordinaryValues();
    const QString slot = QStringLiteral("%1/1/").arg(kPresetArray);
    v.insert("local_server/host_port", "65535");
    v.insert("local_server/host_ip_seg_start", "0");
    v.insert("local_server/host_ip_seg_end", "255");
    // This and the next value are the two ends of a signed 32-bit integer.
    v.insert("factory/com_method", "-2147483648");
    v.insert("factory/upgrade_period", "2147483647");
    v.insert("gimbal_ctrl/ctrl_speed_ref", "1e-06");
    // Unquoted, the semicolon would start a comment and cut the address short.
    v.insert("cloud_server/fw_query_url", "https://cloud.test/q?a=1&b=2;c#x");
    // Backslash is the escape character of the format: unless it is doubled in the file, \n in
    // this path reads back as a line break.
    v.insert("product_info/firmware_dir", "C:\\fw\\new dir\\");
    // Spaces at the ends are trimmed on reading unless the value is quoted.
    v.insert("product_info/seqid", "  SN 2  ");
    v.insert("product_info/version", "");
    // This and the next value are the two ends of a signed 16-bit integer.
    v.insert(slot + "prepset_x", "-32768");
    v.insert(slot + "prepset_y", "32767");
    // QSettings reads an unquoted comma as a list separator, which would turn the name into a
    // string list.
    v.insert(slot + "name", QString::fromUtf8("Desk, left; \"quoted\" = \xc3\xbc\xe4\xb8\xad"));
    v.insert(slot + "zoom", "1e+308");
    return v;
}

void writeIni(const QString& path, const Values& values)
{
    QSettings s(path, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
    // Writes the file now, so that status() can report a failed write; the destructor would write
    // without telling.
    s.sync();
    QCOMPARE(s.status(), QSettings::NoError);
}

} // namespace

class TestGlobalParamsTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysAreUnique()
    {
        QSet<QString> seen;
        for (const Key& key : allKeys()) {
            QVERIFY2(!seen.contains(key.path), qPrintable(key.path));
            seen.insert(key.path);
        }
    }

    // Starting from no file at all, what the program writes is exactly what it reads outside
    // group others, in plain text a person can edit.
    void everyLoadedKeyIsSaved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pravix_macos.ini");
        Params(path).saveParams();

        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        // QSettings falls back to @Variant with serialized bytes for types that it has no text
        // form for.
        QVERIFY2(!text.contains("@Variant"), text.constData());

        QSettings file(path, QSettings::IniFormat);
        for (const Key& key : allKeys()) {
            if (key.group == "others") {
                QVERIFY2(key.loads && !key.saves, qPrintable(key.path));
                QVERIFY2(!file.contains(key.path), qPrintable(key.path));
            } else if (key.loads) {
                QVERIFY2(file.contains(key.path), qPrintable(key.path));
            }
        }
        // A QSettings array keeps its entry count under size, and beginReadArray() returns that
        // number.
        QCOMPARE(file.value(QStringLiteral("%1/size").arg(kPresetArray)).toInt(), kPresetSlots);
    }

    void roundTrip_data()
    {
        QTest::addColumn<Values>("values");
        QTest::newRow("ordinary") << ordinaryValues();
        QTest::newRow("edges and escapes") << edgeValues();
    }

    // Load a file, let the program write a fresh one from what it holds, load that: every
    // value survives, and group others (never written) comes back at its defaults.
    void roundTrip()
    {
        QFETCH(Values, values);
        QTemporaryDir dir;
        // No file of this name exists, so this object holds the built-in defaults to compare with.
        const Params defaults(dir.filePath("none.ini"));
        const QString path = dir.filePath("pravix_macos.ini");
        writeIni(path, values);

        auto first = std::make_unique<Params>(path);
        std::vector<QVariant> held;
        for (const Key& key : allKeys()) {
            // Pushed before the loads check, so that held[i] belongs to keys[i] below; skipping a
            // key here would shift the ones after it.
            held.push_back(key.value(*first));
            if (!key.loads)
                continue;
            QVERIFY2(values.contains(key.path), qPrintable("no test value for " + key.path));
            // A key that loading ignored would hold its default both times and pass the final
            // comparison, so it has to be caught here.
            QVERIFY2(held.back() != key.value(defaults),
                     qPrintable(key.path + " ignored " + values.value(key.path)));
        }
        // What the second load sees is then only what saving wrote.
        QVERIFY(QFile::remove(path));
        // There is no saveParams() call: the test counts on the destruction of the first object to
        // write the file that the second one loads.
        first.reset();

        const Params second(path);
        const std::vector<Key> keys = allKeys();
        for (size_t i = 0; i < keys.size(); ++i) {
            // For example, others/font is loaded as Other.ttc by the first object, but the second
            // must show the default.
            const QVariant expected = keys[i].group == "others" ? keys[i].value(defaults) : held[i];
            QVERIFY2(keys[i].value(second) == expected,
                     qPrintable(keys[i].path + ": " + keys[i].value(second).toString()
                                + " != " + expected.toString()));
        }
    }
};

QTEST_GUILESS_MAIN(TestGlobalParamsTable)
#include "tst_GlobalParamsTable.moc"
