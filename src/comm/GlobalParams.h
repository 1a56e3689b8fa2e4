#pragma once

#include "comm/AddressPool.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QSettings;

namespace kalo::pc {

// One stored gimbal position with the zoom it was taken at.
struct PresetPos
{
    int16_t x_ = 0;
    int16_t y_ = 0;
    int16_t z_ = 0;
    QString name_;
    double zoom_ = 1.0;
    bool used_ = false;
    // The recall speed; 0 follows preset_speed_ref.
    double speed_ = 0.0;
};

// Process-wide configuration and shared state. The configuration file is read when the
// object is created and written only when it is destroyed, at process exit.
class GlobalParams : public QObject
{
    Q_OBJECT

public:
    // A camera's progress report kind as it is sent. The fixed type makes every number a
    // valid value, so a kind that newer camera firmware adds travels like the known ones and
    // is left to whoever receives it.
    enum UgProgressEnum : int {
        UgStart = 0,
        UgProgress = 1,
        UgError = 2,
        UgSuccess = 3,
        UgFailed = 4,
    };
    Q_ENUM(UgProgressEnum)

    static GlobalParams& get();
    ~GlobalParams() override;

    void initParams();
    void saveParams();
    // Writes preset_pos to the file now; false when the file did not take it.
    bool savePresetSlots();

    // The address pool's operations under the names the rest of the application knows; the
    // pool has a lock of its own, not `mutex`.
    QString applyForAnIpAddr(const QByteArray& uuid, bool used);
    void releaseAnIpAddr(const QString& ip);
    void deleteAnIpAddr(const QString& ip);
    void updateGlobalParams();
    // The address of a camera whose network link came up and that no initialisation has
    // claimed; empty when there is none.
    IpAddrItem getLocalJustAddedIp();
    // The same, claimed at once for the caller: no other caller gets it from either
    // function, nor from applyForAnIpAddr for another camera, until the claim ends through
    // applyForClaimedIpAddr or releaseClaimedIpAddr.
    IpAddrItem claimLocalJustAddedIp();
    // Ends the claim and applies for the camera's pool address as applyForAnIpAddr(uuid,
    // true) does, in one step, so that the claimed address may be the one it gets. An empty
    // claimed_ip applies without a claim.
    QString applyForClaimedIpAddr(const QString& claimed_ip, const QByteArray& uuid);
    void releaseClaimedIpAddr(const QString& ip);
    QList<IpAddrItem> getLocalJustRemovedIps();
    AddressPool& addressPool() { return address_pool_; }

    QJsonObject getProductInfo();
    // The product information as package checks and the cloud's package query take it, from
    // what a camera told.
    static QJsonObject productInfoFrom(const QJsonObject& told);
    void setProductInfo(const QJsonObject& info);
    QString getPcSoftwareVer();
    QJsonObject getPcSoftwareInfo();

    const char* product_tab[10];
    const char* branch_tab[10];
    const char* platform_tab[10];
    const char* status_tab[4];
    const char* anti_flicker_tab[4];

    std::unique_ptr<QRecursiveMutex> mutex;
    std::unique_ptr<QSettings> settings;

    int ip_pool_size = 10;

    QString fw_query_url;
    QString host_ip;
    QString host_ip_prefix;
    int host_ip_seg_end = 128;
    int host_ip_seg_start = 89;
    uint16_t host_port = 10086;
    uint16_t device_port = 10086;
    QString branch;
    bool factory_flag = false;
    QString firmware_dir;
    QString platform;
    QString product;
    QString seqid;
    QString status;
    QString version;
    int upgrade_period = 180000;
    bool repeat_upgrade_ok = false;
    bool repeat_upgrade_error = false;
    bool fallback_enable = true;
    int com_method = 0;
    double preset_speed_ref = 20.0;
    double ctrl_speed_ref = 30.0;
    int language_type = 0;
    int anti_flicker_type = 0;
    QString pc_branch;
    QString pc_platform;
    QString pc_product;
    QString pc_status;
    int ug_info_type = 0;
    QString font;
    bool ug_enable = false;
    // How cameras are reached: "auto" (Video4Linux where the camera has a video node we can
    // use, else libuvc), "v4l2" or "libuvc" only.
    QString camera_link = QStringLiteral("auto");

    // How steering inputs become gimbal speeds. Off, ramping and nudges give the pad's and
    // the keys' behaviour of old: full speed at once, for as long as the input is held.
    bool motion_ramp = true;
    int motion_ramp_ms = 300;
    bool motion_nudge = true;
    bool motion_zoom_scaling = true;
    double max_pan_speed = 30.0;
    double max_tilt_speed = 30.0;
    bool invert_pan = false;
    bool invert_tilt = false;
    // Zoom, anti-flicker, tracking and gesture control given back to a camera that returns.
    bool reapply_profiles = true;
    // The local control API on 127.0.0.1.
    bool control_api_enabled = true;
    uint16_t control_api_port = 10087;
    // Gamepads: stick response, the zoom input ("right_y", "triggers" or "none") and the
    // button of each action by name ("A", "Start", "none"); checked where they are used.
    bool gamepad_enabled = true;
    double gamepad_dead_zone = 0.15;
    double gamepad_curve = 2.0;
    QString gamepad_zoom_axis = QStringLiteral("right_y");
    double gamepad_zoom_rate = 0.5;
    QString gamepad_preset1 = QStringLiteral("A");
    QString gamepad_preset2 = QStringLiteral("B");
    QString gamepad_preset3 = QStringLiteral("X");
    QString gamepad_preset4 = QStringLiteral("Y");
    QString gamepad_gimbal_reset = QStringLiteral("Select");
    QString gamepad_tracking = QStringLiteral("Start");

    PresetPos preset_pos[3];
    QString pc_seqid;

signals:
    void devUpgradeProgress(GlobalParams::UgProgressEnum type, QString uuid, QString msg);

protected:
    using LocalIpProvider = AddressPool::LocalIpProvider;

    GlobalParams(const QString& config_path, LocalIpProvider local_ips);

private:
    AddressPool address_pool_;
};

} // namespace kalo::pc
