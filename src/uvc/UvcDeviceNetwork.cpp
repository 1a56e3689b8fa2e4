#include "uvc/UvcDevice.h"

#include "comm/AppDirs.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "package/PackageStore.h"
#include "uvc/BlockingHttpCall.h"
#include "uvc/CameraHttpJson.h"
#include "uvc/CameraModels.h"
#include "uvc/FrameCommands.h"
#include "uvc/NetModeClaims.h"
#include "uvc/StoppableWait.h"
#include "uvc/UvcLog.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageLogger>
#include <QtEndian>

namespace kalo::pc {

// Every operation here that waits for the camera does so in a local event loop, where a
// removal of the camera may destroy this object. Nothing after such a wait touches a member
// unless a guard taken before it says the object is still there.

namespace {

constexpr int kSnLen = 14;
// Sent as "server_mode" and as the last byte of both switch frames; the camera expects it.
constexpr uint8_t kServerMode = 3;
// The longest file name common file systems hold, in bytes of its encoded form.
constexpr int kMaxFileNameBytes = 255;

// Counterpart of the fromHex in getDevUuidOverHttp, two digits per byte: the bytes 0x0A and 0x1B
// give 0A1B.
QString hexUpper(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The camera names its archive; only the last path component of that name is used, so that
// it cannot reach outside the log directory.
QString archiveName(const QByteArray& header)
{
    const QString name = QString::fromUtf8(header);
    // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole name. logs/today.tar.gz
    // gives today.tar.gz, and a name ending in a slash gives an empty one, which getDevLogFile
    // replaces with its fallback.
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// A claim on a camera's temporary address that ends with this object unless the pool has
// bound the camera first.
class AddressClaim
{
public:
    AddressClaim() = default;
    ~AddressClaim()
    {
        if (!ip_.isEmpty()) {
            GlobalParams::get().releaseClaimedIpAddr(ip_);
        }
    }
    AddressClaim(const AddressClaim&) = delete;
    AddressClaim& operator=(const AddressClaim&) = delete;

    void hold(const QString& ip) { ip_ = ip; }
    // The camera's pool address, applied for as the claim ends.
    QString settle(const QByteArray& uuid)
    {
        const QString claimed = ip_;
        ip_.clear();
        return GlobalParams::get().applyForClaimedIpAddr(claimed, uuid);
    }

private:
    QString ip_;
};

} // namespace

// Takes back the flag that initDev raises at its start and supplies the false that initDev
// returns, so a failing step needs a single statement.
bool UvcDevice::failInit()
{
    inited_ = false;
    return false;
}

// Reads dev_ip_ anew at each call, so in net mode initDev has to store the camera's address before
// it asks for the uuid.
QUrl UvcDevice::deviceUrl(const char* path) const
{
    return QUrl(QStringLiteral("http://%1:%2%3")
                    .arg(dev_ip_)
                    .arg(GlobalParams::get().device_port)
                    .arg(QLatin1String(path)));
}

// Runs on the registry's worker (CameraInitJob), which keeps this object alive until it
// returns; a removal of the camera asks the worker to stop instead, which cuts the waits and
// HTTP calls here short, and each step checks for that before going on.
bool UvcDevice::initDev()
{
    inited_ = true;
    // Empty in UVC mode; in network mode held until the pool has bound the camera, so that
    // no other camera coming up at the same time takes this address for its own.
    AddressClaim claim;
    if (dev_mode_ == NET_MODE) {
        IpAddrItem entry;
        for (int i = 0; i < net_options_.address_tries; ++i) {
            if (!StoppableWait::pauseMs(net_options_.address_wait_ms)) {
                return failInit();
            }
            GlobalParams& params = GlobalParams::get();
            entry = i + 1 < net_options_.address_tries ? params.getLocalJustAddedIp()
                                                       : params.claimLocalJustAddedIp();
            if (entry.ip.isEmpty()) {
                qCDebug(lcUvc) << "There is no new device inserted, will wait and try again";
            }
        }
        if (entry.ip.isEmpty()) {
            qCCritical(lcUvc) << "There is no new device inserted";
            return failInit();
        }
        claim.hold(entry.ip);
        dev_ip_ = entry.ip;
        qCDebug(lcUvc).noquote() << "Temporary ip:" << dev_ip_;
        dev_uuid_ = getDevUuid();
        if (StoppableWait::stopRequested()) {
            return failInit();
        }
        if (!dev_uuid_.isEmpty() && dev_uuid_ != entry.uuid) {
            qCInfo(lcUvc).noquote()
                << "A new device inserted:" << dev_ip_ << ", uuid =" << hexUpper(dev_uuid_);
        } else if (!dev_uuid_.isEmpty()) {
            qCInfo(lcUvc).noquote()
                << "Device reboot successfully, and to continue upgrading:" << hexUpper(dev_uuid_);
        }
    } else {
        dev_uuid_ = getDevUuid();
    }
    if (StoppableWait::stopRequested()) {
        return failInit();
    }
    if (dev_uuid_.isEmpty()) {
        qCWarning(lcUvc) << "Failed to get device's uuid";
        return failInit();
    }
    qCDebug(lcUvc).noquote() << "Device uuid is:" << hexUpper(dev_uuid_).right(16);

    dev_version_ = getDevVersion();
    if (StoppableWait::stopRequested()) {
        return failInit();
    }
    if (dev_version_.isEmpty()) {
        qCWarning(lcUvc) << "Failed to get device's version";
        return failInit();
    }
    qCDebug(lcUvc).noquote() << "Device version is:" << dev_version_;

    dev_info_ = getDevInfo();
    if (StoppableWait::stopRequested()) {
        return failInit();
    }
    qCDebug(lcUvc) << "Device Info is:" << dev_info_;
    // The package's file name is built from these names; a network camera whose names were
    // refused, or that gave none, must not be served another product's package instead.
    if (dev_mode_ == NET_MODE && dev_info_.isEmpty()) {
        return failInit();
    }
    dev_sn_ = dev_info_.value(QLatin1String("devsn")).toString();

    const QString pool_ip = claim.settle(dev_uuid_);
    if (pool_ip.isEmpty()) {
        qCWarning(lcUvc) << "There is no ip for current device";
        return failInit();
    }
    if (dev_mode_ == UVC_MODE || pool_ip == dev_ip_) {
        dev_ip_ = pool_ip;
        qCDebug(lcUvc).noquote() << "Device ip is:" << dev_ip_;
        dev_name_ = CameraModels::displayName(dev_sn_);
        qCDebug(lcUvc).noquote() << "Device name is:" << dev_name_;
        return true;
    }

    qCDebug(lcUvc) << "Due to different ip, reqDevChangeIpAddr";
    // Released before the request, not after it: the camera leaves the bus as soon as it has
    // answered, and its return may be handled while the request is still waiting, when it
    // must already find its address free. The binding to the camera stays.
    GlobalParams::get().releaseAnIpAddr(pool_ip);
    if (reqDevChangeIpAddr(pool_ip) != 0 && !StoppableWait::stopRequested()) {
        qCWarning(lcUvc) << "reqDevChangeIpAddr failed";
    }
    return failInit();
}

// Posts an empty body and hands back the parsed answer, or an empty object if the request cannot
// start. Callers read keys without a check, because toString turns a missing key into an empty
// string.
QJsonObject UvcDevice::queryDeviceInfo(const char* func, const char* op)
{
    BlockingHttpCall call(net_options_.camera_connect_timeout_ms, net_options_.answer_timeout_ms);
    CameraHttpJson::addPostHeaders(call, "application/json", QByteArray());
    call.collectAnswer(kJsonAnswerBytes);
    if (!call.start(qhttp::EHTTP_POST, deviceUrl("/query_device_info"))) {
        // Logged under the caller's function name, so that the record tells which query failed.
        QMessageLogger(__FILE__, __LINE__, func).critical() << "Start http client request failed";
        return {};
    }
    return CameraHttpJson::answerObject(call, func, op);
}

QString UvcDevice::getDevVersionOverHttp()
{
    return queryDeviceInfo(Q_FUNC_INFO, "getDevVersion").value(QLatin1String("version")).toString();
}

// fromHex skips characters that are not hex digits. A missing seqid gives an empty array, which
// initDev treats as a failure.
QByteArray UvcDevice::getDevUuidOverHttp()
{
    const QString seqid
        = queryDeviceInfo(Q_FUNC_INFO, "getDevUuid").value(QLatin1String("seqid")).toString();
    return QByteArray::fromHex(seqid.toLatin1());
}

QJsonObject UvcDevice::getDevInfoOverHttp()
{
    const QJsonObject answer = queryDeviceInfo(Q_FUNC_INFO, "getDevInfo");
    if (answer.isEmpty()) {
        return {};
    }
    QJsonObject info;
    for (const char* key : {"product", "branch", "platform", "status", "version", "seqid"}) {
        info[QLatin1String(key)] = answer.value(QLatin1String(key)).toString();
    }
    // The names become parts of the package's path on this machine, exactly as the camera
    // sent them.
    for (const char* key : {"product", "branch", "platform"}) {
        const QString name = info.value(QLatin1String(key)).toString();
        if (!PackageStore::isSafeNamePart(name)) {
            qCWarning(lcUvc) << "Device info refused, unsafe" << key << "name:" << name;
            return {};
        }
    }
    const QJsonValue sn = answer.value(QLatin1String("devsn"));
    info[QStringLiteral("devsn")]
        = sn.isString() ? sn.toString()
                        : info.value(QLatin1String("seqid")).toString().right(kSnLen);
    qCDebug(lcUvc) << "Device info:" << info;
    return info;
}

// Returns 0 when answerObject yields an object that is not empty, otherwise -1; the content of the
// object is not examined. Past the start of the call only locals and arguments are used, so the
// return works even if this object has gone.
int UvcDevice::postForAcceptance(const char* path, const QJsonObject& body, const char* func,
                                 const char* op)
{
    BlockingHttpCall call(net_options_.camera_connect_timeout_ms, net_options_.answer_timeout_ms);
    CameraHttpJson::addPostHeaders(call, "application/json", CameraHttpJson::compact(body));
    call.collectAnswer(kJsonAnswerBytes);
    const bool started = call.start(qhttp::EHTTP_POST, deviceUrl(path));
    QMessageLogger(__FILE__, __LINE__, func).debug() << op << "finished" << started;
    if (!started) {
        QMessageLogger(__FILE__, __LINE__, func).critical() << "Start http client request failed";
        return -1;
    }
    return CameraHttpJson::answerObject(call, func, op).isEmpty() ? -1 : 0;
}

int UvcDevice::reqDevChangeIpAddr(const QString& ip)
{
    if (!checkInited(Q_FUNC_INFO)) {
        return -1;
    }
    qCDebug(lcUvc).noquote() << "==============" << dev_ip_;
    if (dev_mode_ == NET_MODE) {
        const QJsonObject body{{QStringLiteral("device_ip"), ip},
                               {QStringLiteral("server_mode"), kServerMode}};
        return postForAcceptance("/change_ip", body, Q_FUNC_INFO, "reqDevChangeIpAddr");
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kChangeIpAddress);
    qToLittleEndian<uint32_t>(Util::verStrToUint(ip), frame.payload);
    frame.payload[4] = kServerMode;
    return sendSwitchCommand(frame, Q_FUNC_INFO);
}

int UvcDevice::reqDevUpgrade()
{
    if (!checkInited(Q_FUNC_INFO)) {
        return -1;
    }
    qCInfo(lcUvc).noquote() << "Require device to upgrade:" << dev_ip_;
    const QString pc_ip
        = dev_ip_.left(dev_ip_.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".20");
    const uint16_t port = GlobalParams::get().host_port;
    if (dev_mode_ == NET_MODE) {
        const QJsonObject body{{QStringLiteral("server_ip"), pc_ip},
                               {QStringLiteral("server_port"), port},
                               {QStringLiteral("server_mode"), kServerMode}};
        return postForAcceptance("/start_upgrade", body, Q_FUNC_INFO, "reqDevUpgrade");
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kStartUpgrade);
    qToLittleEndian<uint32_t>(Util::verStrToUint(pc_ip), frame.payload);
    qToLittleEndian<uint16_t>(port, frame.payload + 4);
    frame.payload[6] = kServerMode;
    return sendSwitchCommand(frame, Q_FUNC_INFO);
}

// The camera leaves the bus on this frame and comes back as the network device, which the
// registry leaves to whoever sent it there.
int UvcDevice::sendSwitchCommand(ProtocolMsg::FrmPacket& frame, const char* func)
{
    NetModeClaims::get().claim(dev_uuid_);
    const int ret = sendAsyncCommand(frame, func);
    if (ret != 0) {
        NetModeClaims::get().release(dev_uuid_);
    }
    return ret;
}

int UvcDevice::getDevLogFile(QString* saved_path)
{
    if (!checkInited(Q_FUNC_INFO)) {
        return -1;
    }
    if (dev_mode_ == UVC_MODE) {
        return -1;
    }
    const QString fallback_name = hexUpper(dev_uuid_) + QStringLiteral(".tar.gz");
    const qint64 limit = net_options_.max_log_bytes;
    QFile file;
    bool opened = false;
    qint64 written = 0;

    BlockingHttpCall call(net_options_.camera_connect_timeout_ms, net_options_.answer_timeout_ms);
    call.streamAnswer(
        [&](int, const qhttp::THeaderHash& headers) {
            const QByteArray length = headers.value("content-length");
            qCDebug(lcUvc).noquote() << "content-length =" << length;
            qCDebug(lcUvc).noquote() << "content-type =" << headers.value("content-type");
            qCDebug(lcUvc).noquote() << "file-name =" << headers.value("file-name");
            const QString stamp
                = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_"));
            QString name = archiveName(headers.value("file-name"));
            // A name the file system cannot hold would lose the whole archive.
            if (name.isEmpty() || QFile::encodeName(stamp + name).size() > kMaxFileNameBytes) {
                name = fallback_name;
            }
            const QString path = AppDirs::logDir() + QLatin1Char('/') + stamp + name;
            qCDebug(lcUvc).noquote() << "file path =" << path;
            bool declared = false;
            if (length.toLongLong(&declared) > limit && declared) {
                qCCritical(lcUvc) << "Log archive larger than" << limit << "bytes refused";
                return false;
            }
            file.setFileName(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qCCritical(lcUvc) << "Open file failed";
                return false;
            }
            opened = true;
            return true;
        },
        [&](const QByteArray& chunk) {
            if (written + chunk.size() > limit) {
                qCCritical(lcUvc) << "Log archive larger than" << limit << "bytes refused";
                return false;
            }
            if (file.write(chunk) != chunk.size()) {
                qCCritical(lcUvc) << "Write file failed:" << file.errorString();
                return false;
            }
            written += chunk.size();
            return true;
        });
    const bool started = call.start(qhttp::EHTTP_GET, deviceUrl("/download_log"));
    qCDebug(lcUvc) << "getDevLogFile finished:" << started;
    if (!started) {
        qCCritical(lcUvc) << "Start http client request failed";
        return -1;
    }
    int result = -1;
    if (call.wait()) {
        qCDebug(lcUvc) << "File size received =" << file.size();
        result = file.flush() && call.status() == 200 ? 0 : -1;
    } else if (call.timedOut()) {
        qCWarning(lcUvc) << "Connecting timeout: getDevLogFile failed";
    }
    file.close();
    // An archive that broke off, was refused or came with an error status is not kept: a
    // part of one would look like a whole one in the log directory.
    if (result != 0 && opened) {
        file.remove();
    }
    if (result == 0 && saved_path) {
        *saved_path = QFileInfo(file).absoluteFilePath();
    }
    return result;
}

bool UvcDevice::reqDevReboot()
{
    if (dev_mode_ == UVC_MODE) {
        qCWarning(lcUvc) << "This function is only supported in net mode";
        return false;
    }
    BlockingHttpCall call(net_options_.camera_connect_timeout_ms, net_options_.answer_timeout_ms);
    CameraHttpJson::addPostHeaders(call, "text/plain", QByteArrayLiteral("reboot"));
    call.collectAnswer(kJsonAnswerBytes);
    if (!call.start(qhttp::EHTTP_POST, deviceUrl("/run_shell_script"))) {
        qCCritical(lcUvc) << "Start http client request failed";
        return false;
    }
    const QJsonObject answer = CameraHttpJson::answerObject(call, Q_FUNC_INFO, "reqDevReboot");
    if (!answer.isEmpty()) {
        qCDebug(lcUvc) << answer;
        if (answer.value(QLatin1String("errorcode")).toString() != QLatin1String("200")) {
            qCCritical(lcUvc) << "Execute shell cmd failed";
        }
    }
    return true;
}

} // namespace kalo::pc
