/*
 * Carries out the camera commands of one device, which reach the camera in three ways. Requests
 * built with initRequest and the put helpers go through the send queue to the device thread,
 * 60-byte blocks are exchanged directly with extension-unit selectors on the calling thread, and
 * zoom and power-line frequency use the link's own calls. Most commands first check the
 * initialised flag, the mode or the open link, and report failure as -1, false or an empty value
 * after logging it. The zoom commands and the status poll share a range that is read from the
 * camera once and then kept.
 */
#include "uvc/UvcDevice.h"

#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "uvc/FrameCommands.h"
#include "uvc/UvcLog.h"

#include <QDebug>
#include <QJsonObject>
#include <QMessageLogger>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace kalo::pc {

namespace {

// Length in raw bytes; as hex text the id takes 48 digits.
constexpr int kUuidLen = 24;
constexpr int kSnLen = 14;
// Four table indexes, a four-byte version and the 24-byte unique id: 4 + 4 + 24 = 32.
constexpr int kDevInfoLen = 32;
// One byte of id, three int16 angles and a uint16 parameter: 1 + 6 + 2 = 9.
constexpr int kPresetEntryLen = 9;
// Six entries after the count byte end at 1 + 6 * 9 = 55, inside the 60-byte block; a seventh
// would end at 64.
constexpr int kMaxPresetEntries = 6;

// Offsets in the put helpers count from the start of the payload and are not checked. Writing does
// not change frame.len, so a field must also lie within the command's payload_len, or it is not
// sent.
void putU8(ProtocolMsg::FrmPacket& frame, int offset, uint8_t value)
{
    frame.payload[offset] = value;
}

// The value is stored byte by byte through Qt, so the offset need not be aligned.
void putI16(ProtocolMsg::FrmPacket& frame, int offset, int16_t value)
{
    qToLittleEndian(value, frame.payload + offset);
}

void putI32(ProtocolMsg::FrmPacket& frame, int offset, int32_t value)
{
    qToLittleEndian(value, frame.payload + offset);
}

// The float's bits are copied into an integer first, so that the byte order can be fixed without
// converting the number: 200.0F has the bits 0x43480000 and goes out as 00 00 48 43.
void putF32(ProtocolMsg::FrmPacket& frame, int offset, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    qToLittleEndian(bits, frame.payload + offset);
}

// The value times 100, truncated toward zero, of which the low 16 bits are sent. fmod keeps
// the low bits exact for any finite value and avoids an out-of-range conversion.
int16_t hundredths(double value)
{
    // For example 12.345 gives 1234 and -0.5 gives -50.
    const double scaled = std::trunc(value * 100.0);
    // Catches NaN and infinity, including a finite value that overflowed in the multiplication;
    // fmod would turn either into NaN, which has no integer form.
    if (!std::isfinite(scaled)) {
        return 0;
    }
    // The remainder lies strictly between -65536 and 65536, so it fits an int32. The step through
    // uint16_t then wraps it: -50 becomes 65486 and reads back as -50, while 400.0 scales to 40000
    // and ends as -25536.
    const auto low = static_cast<int32_t>(std::fmod(scaled, 65536.0));
    return static_cast<int16_t>(static_cast<uint16_t>(low));
}

// Nearest integer with halves away from zero, held inside the int32 range.
int32_t nearestInt32(double value)
{
    const double rounded = std::round(value);
    // NaN has to go first: it fails both range comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(rounded)) {
        return 0;
    }
    // Both int32 limits are exact as doubles, so what passes these two tests can be cast without
    // overflow.
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

// Looks up a name by an index the camera sent. An index past the end, a null entry and an empty
// name all give null, so the caller has a single case for an unknown value.
const char* tableName(const char* const* table, size_t size, uint8_t index)
{
    if (index >= size || table[index] == nullptr || table[index][0] == '\0') {
        return nullptr;
    }
    return table[index];
}

} // namespace

// The caller passes its own Q_FUNC_INFO, so the log line names the refused command rather than
// this helper.
bool UvcDevice::checkInited(const char* func) const
{
    if (inited_) {
        return true;
    }
    QMessageLogger(__FILE__, __LINE__, func).warning() << "Device has not been inited";
    return false;
}

bool UvcDevice::checkUvcMode(const char* func) const
{
    if (dev_mode_ == UVC_MODE) {
        return true;
    }
    QMessageLogger(__FILE__, __LINE__, func).critical() << "Only supported in uvc mode";
    return false;
}

// Must run before any payload field is written, because it clears the whole packet; payload bytes
// a command leaves alone therefore go out as zero. The sequence number is not set here: the send
// functions take one under the queue lock and then finish the header.
void UvcDevice::initRequest(ProtocolMsg::FrmPacket& frame, const FrameCommand& command)
{
    std::memset(&frame, 0, sizeof(frame));
    frame.sof = ProtocolMsg::kSof;
    frame.ver = 0;
    // Length of header plus payload, which is also the number of bytes written to the camera. The
    // send functions refuse more than kMaxFrameLen.
    frame.len = static_cast<uint16_t>(ProtocolMsg::kHeaderLen + command.payload_len);
    frame.flags = ProtocolMsg::kRequestFlags;
    frame.sender = kAppAddress;
    frame.receiver = command.receiver;
    frame.cmd_set = command.cmd_set;
    frame.cmd_id = command.cmd_id;
}

// A result of 0 means only that the frame was queued; a later failed write is logged by the device
// thread and not reported here. The queue keeps its own copy, so the caller's frame may go out of
// scope at once.
int UvcDevice::sendAsyncCommand(ProtocolMsg::FrmPacket& frame, const char* func)
{
    const ErrorType ret = sendMsgAsync(frame);
    if (ret != ERR_NONE) {
        QMessageLogger(__FILE__, __LINE__, func).critical()
            << "Error occurred in sendMsgAsync, ret_val =" << ret;
        return -1;
    }
    return 0;
}

// Blocks the caller until the device thread delivers the answer, for at most two waits of
// kAnswerWaitMs with one resend between them. It must not be called on the device thread, which
// would then wait for an answer only it can read. On success resp holds the answer without its
// leading status byte; a non-zero status counts as failure.
int UvcDevice::sendSyncCommand(ProtocolMsg::FrmPacket& frame, QByteArray& resp, const char* func)
{
    const ErrorType ret = sendMsgSync(frame, resp);
    if (ret != ERR_NONE) {
        QMessageLogger(__FILE__, __LINE__, func).critical()
            << "Error occurred in sendMsgSync, ret_val =" << ret;
        return -1;
    }
    return 0;
}

// Bypasses the frame queue and transfers on the calling thread. The block must hold kBlockLen
// bytes, and callers compare the result with that length, so a short transfer is a failure just
// like an error code.
int UvcDevice::blockSet(uint8_t selector, const uint8_t* block)
{
    if (!link_) {
        return -1;
    }
    return link_->xuSetCur(xu_, selector, block, kBlockLen);
}

// Reads the current value with GET_CUR, unlike the frame channel, whose answers rx_msg fetches
// with GET_RES.
int UvcDevice::blockGet(uint8_t selector, uint8_t* block)
{
    if (!link_) {
        return -1;
    }
    return link_->xuGet(xu_, selector, block, kBlockLen, CameraLink::GET_CUR);
}

// Does not ask for inited_, so it can be used before initialisation is complete; the link must
// still be open, or sendMsgAsync refuses the frame.
int UvcDevice::aiSetEnabled(bool enabled)
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kAiEnable);
    putU8(frame, 0, 0);
    putU8(frame, 1, enabled ? 1 : 0);
    return sendAsyncCommand(frame, Q_FUNC_INFO);
}

int UvcDevice::aiGimbalSpeedCtrl(double y, double z)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kAiGimbalSpeed);
    putU8(frame, 0, 3);
    // The leading byte puts the three floats at the odd offsets 1, 5 and 9, 13 bytes in all. The
    // first float is fixed; only the other two come from the caller.
    putF32(frame, 1, 200.0F);
    putF32(frame, 5, static_cast<float>(y));
    putF32(frame, 9, static_cast<float>(z));
    return sendAsyncCommand(frame, Q_FUNC_INFO);
}

int UvcDevice::aiSetTargetSelect(bool on)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    // The switch is in the first byte and the rest stays zero, but the whole block is sent because
    // the transfer length is fixed.
    uint8_t block[kBlockLen] = {};
    block[0] = on ? 1 : 0;
    if (blockSet(kTargetSelectSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "set ai select target" << on << " failed";
        return -1;
    }
    qCDebug(lcUvc) << "set ai target select" << on << "successfully";
    return 0;
}

int UvcDevice::aiGetTargetSelect(bool& on)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t block[kBlockLen] = {};
    const int ret = blockGet(kTargetSelectSelector, block);
    if (ret != kBlockLen) {
        qCCritical(lcUvc) << "Invalid ret =" << ret;
        return -1;
    }
    // Any non-zero byte counts as on. The caller's variable is written only after a full read, so
    // it keeps its value on failure.
    on = block[0] != 0;
    return 0;
}

// Needs only UVC mode, while the matching getter also requires inited_.
int UvcDevice::aiSetGestureCtrl(bool on)
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t block[kBlockLen] = {};
    block[0] = on ? 1 : 0;
    if (blockSet(kGestureSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "set ai gesture" << on << "failed";
        return -1;
    }
    qCDebug(lcUvc) << "set ai gesture" << on << "successfully";
    return 0;
}

int UvcDevice::aiGetGestureCtrl(bool& on)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t block[kBlockLen] = {};
    const int ret = blockGet(kGestureSelector, block);
    if (ret != kBlockLen) {
        qCCritical(lcUvc) << "Invalid ret" << ret;
        return -1;
    }
    on = block[0] != 0;
    return 0;
}

// Writes a selector block directly, whereas gimbalLock sends a queued frame with three lock bytes;
// the two do not share a path to the camera.
int UvcDevice::aiSetGimbalLock(bool on)
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t block[kBlockLen] = {};
    block[0] = on ? 1 : 0;
    if (blockSet(kGimbalLockSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "set gimbal lock" << on << "failed";
        return -1;
    }
    qCDebug(lcUvc) << "set gimbal lock" << on << "successfully";
    return 0;
}

int UvcDevice::aiGetGimbalLock(bool& on)
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t block[kBlockLen] = {};
    const int ret = blockGet(kGimbalLockSelector, block);
    if (ret != kBlockLen) {
        qCCritical(lcUvc) << "Invalid ret_val =" << ret;
        return -1;
    }
    on = block[0] != 0;
    return 0;
}

// Waits for the camera's answer, so it can block for as long as sendSyncCommand does. The outputs
// are left alone on failure.
int UvcDevice::gimbalGetAttitudeInfo(int16_t& x, int16_t& y, int16_t& z)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kGimbalAttitude);
    QByteArray resp;
    if (sendSyncCommand(frame, resp, Q_FUNC_INFO) != 0) {
        return -1;
    }
    // Three int16 values are needed; extra bytes after them are ignored.
    if (resp.size() < 6) {
        qCCritical(lcUvc) << "Attitude answer too short, received length is" << resp.size();
        return -1;
    }
    const auto* data = reinterpret_cast<const uchar*>(resp.constData());
    // Values are passed on in hundredths, as the log line below shows: the bytes 10 27 make 10000,
    // logged as 100.
    x = qFromLittleEndian<int16_t>(data);
    y = qFromLittleEndian<int16_t>(data + 2);
    z = qFromLittleEndian<int16_t>(data + 4);
    qCDebug(lcUvc) << "x =" << x / 100.0 << "; y =" << y / 100.0 << "; z =" << z / 100.0;
    return 0;
}

int UvcDevice::gimbalSpeedCtrl(double a, double b)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kGimbalSpeed);
    // The first of the three int16 fields is fixed at zero. The others are scaled, so 1.5 becomes
    // 150 and goes out as 96 00.
    putI16(frame, 0, 0);
    putI16(frame, 2, hundredths(a));
    putI16(frame, 4, hundredths(b));
    return sendAsyncCommand(frame, Q_FUNC_INFO);
}

int UvcDevice::gimbalSetSpeedPosition(int16_t x, int16_t y, int16_t z, double sx, double sy,
                                      double sz)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kGimbalSpeedPosition);
    // The speeds come first in the payload although they are the last parameters. They are scaled
    // by 100, while the positions after them are sent exactly as given.
    putI16(frame, 0, hundredths(sx));
    putI16(frame, 2, hundredths(sy));
    putI16(frame, 4, hundredths(sz));
    putI16(frame, 6, x);
    putI16(frame, 8, y);
    putI16(frame, 10, z);
    return sendAsyncCommand(frame, Q_FUNC_INFO);
}

int UvcDevice::gimbalLock(bool lock)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    // One flag fills all three bytes, so the three are locked or released together.
    initRequest(frame, FrameCommands::kGimbalLock);
    putU8(frame, 0, lock ? 1 : 0);
    putU8(frame, 1, lock ? 1 : 0);
    putU8(frame, 2, lock ? 1 : 0);
    return sendAsyncCommand(frame, Q_FUNC_INFO);
}

// Writes an all-zero block to the selector that getCameraStatus reads: on this selector a write is
// the reset and a read is the status.
int UvcDevice::gimbalReset()
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    const uint8_t block[kBlockLen] = {};
    if (blockSet(kStatusSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "gimbal reset failed";
        return -1;
    }
    qCDebug(lcUvc) << "gimbal reset successfully";
    return 0;
}

// The list entry layout (id, then x, y, z as little-endian int16) is used for the angles of
// an added preset too, so that a preset reads back as it was stored.
int UvcDevice::gimbalPresetPositionAdd(uint8_t id, int16_t x, int16_t y, int16_t z)
{
    uint8_t block[kBlockLen] = {};
    // The first byte selects the operation on the preset selector: 0 adds, 1 removes and 3
    // triggers. The second is the preset id in all three.
    block[0] = 0;
    block[1] = id;
    // The angles take bytes 2 to 7 in little-endian order; an x of -1000, for example, is stored
    // as 18 FC.
    qToLittleEndian(x, block + 2);
    qToLittleEndian(y, block + 4);
    qToLittleEndian(z, block + 6);
    // The open-link test takes the place of the mode check here: without a link, as in the network
    // personality, the command fails before any transfer.
    if (!linkOpen() || blockSet(kPresetSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "add gimbal preset pose failed";
        return -1;
    }
    qCDebug(lcUvc) << "add gimbal preset pose successfully";
    return 0;
}

int UvcDevice::gimbalPresetPositionRemove(uint8_t id)
{
    uint8_t block[kBlockLen] = {};
    block[0] = 1;
    block[1] = id;
    if (!linkOpen() || blockSet(kPresetSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "remove gimbal preset pose failed";
        return -1;
    }
    qCDebug(lcUvc) << "remove gimbal preset pose successfully" << id;
    return 0;
}

int UvcDevice::gimbalPresetPositionTrigger(uint8_t id)
{
    uint8_t block[kBlockLen] = {};
    block[0] = 3;
    block[1] = id;
    if (!linkOpen() || blockSet(kPresetSelector, block) != kBlockLen) {
        qCCritical(lcUvc) << "trigger gimbal preset pose failed";
        return -1;
    }
    qCDebug(lcUvc) << "trigger gimbal preset pose successfully" << id;
    return 0;
}

// The entries are only written to the debug log; the caller learns no more than whether the read
// succeeded.
int UvcDevice::gimbalPresetPositionGet()
{
    uint8_t block[kBlockLen] = {};
    if (!linkOpen() || blockGet(kPresetSelector, block) != kBlockLen) {
        qCDebug(lcUvc) << "get gimbal preset pose failed";
        return -1;
    }
    qCDebug(lcUvc) << "get gimbal preset pose successfully";
    // The count comes from the camera, so it is capped to keep the loop inside the block whatever
    // that byte holds.
    const int count = std::min<int>(block[0], kMaxPresetEntries);
    for (int i = 0; i < count; ++i) {
        // Entries follow the count byte directly: the first starts at byte 1, the second at byte
        // 10.
        const uint8_t* entry = block + 1 + i * kPresetEntryLen;
        qCDebug(lcUvc) << "id =" << entry[0] << "; x =" << qFromLittleEndian<int16_t>(entry + 1)
                       << "; y =" << qFromLittleEndian<int16_t>(entry + 3)
                       << "; z =" << qFromLittleEndian<int16_t>(entry + 5)
                       << "; param =" << qFromLittleEndian<uint16_t>(entry + 7);
    }
    return 0;
}

// A range whose maximum does not exceed its minimum cannot be mapped onto 1.0x .. 2.0x, and
// a maximum of 0 would read as "not read yet", so such a range fails the read.
bool UvcDevice::cameraZoomRangeGet()
{
    if (!linkOpen()) {
        return false;
    }
    // Read into locals first, so that a failed or rejected read leaves the stored range as it was.
    uint16_t min = 0;
    uint16_t max = 0;
    if (link_->zoomAbsoluteGet(min, CameraLink::GET_MIN) != 0
        || link_->zoomAbsoluteGet(max, CameraLink::GET_MAX) != 0 || max <= min) {
        return false;
    }
    // The minimum is stored before the maximum because zoomRangeReady takes a non-zero maximum to
    // mean that the range is there. In the other order, the device thread or the GUI thread could
    // pair a new maximum with a minimum not yet set.
    zoom_min_ = min;
    zoom_max_ = max;
    return true;
}

// Asks the camera only while no range is stored; after one success the kept values are used. A
// failed read is tried again at the next call.
bool UvcDevice::zoomRangeReady(const char* func)
{
    if (zoom_max_ != 0 || cameraZoomRangeGet()) {
        return true;
    }
    QMessageLogger(__FILE__, __LINE__, func).critical() << "get zoom range failed";
    return false;
}

double UvcDevice::cameraGetZoomRatio()
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1.0;
    }
    if (!zoomRangeReady(Q_FUNC_INFO)) {
        return -1.0;
    }
    uint16_t current = 0;
    if (const int ret = link_->zoomAbsoluteGet(current, CameraLink::GET_CUR); ret != 0) {
        qCCritical(lcUvc) << "get zoom absolute failed:" << ret;
        return -1.0;
    }
    const qint64 min = zoom_min_;
    const qint64 max = zoom_max_;
    // Maps the range onto 1.0 to 2.0: with a range of 100 to 500, a current value of 300 gives
    // 1.5. The subtraction is done in signed 64 bits, so a value below the minimum gives a ratio
    // under 1.0 instead of wrapping, and the divisor is positive because only a range with max
    // above min is stored.
    return 1.0 + static_cast<double>(current - min) / static_cast<double>(max - min);
}

int UvcDevice::cameraSetZoomRatio(double ratio, int16_t v, int path)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    // Path 1 sends the ratio in thousandths together with v as a queued frame and needs no zoom
    // range: 1.5 goes out as 1500. Its 0 means queued, while the 0 of the other path means the
    // link accepted the value.
    if (path == 1) {
        const int32_t zoom_i = nearestInt32(ratio * 1000.0);
        qCDebug(lcUvc) << "zoom_i =" << zoom_i;
        ProtocolMsg::FrmPacket frame;
        initRequest(frame, FrameCommands::kZoomRatio);
        putI16(frame, 0, v);
        putI32(frame, 2, zoom_i);
        return sendAsyncCommand(frame, Q_FUNC_INFO);
    }
    if (!zoomRangeReady(Q_FUNC_INFO)) {
        return -1;
    }
    const qint64 min = zoom_min_;
    const qint64 max = zoom_max_;
    // The inverse of cameraGetZoomRatio: with a range of 100 to 500, a ratio of 1.5 gives 100 +
    // 200 = 300.
    const auto absolute
        = static_cast<uint16_t>(min + nearestInt32(static_cast<double>(max - min) * (ratio - 1.0)));
    if (const int ret = link_->zoomAbsoluteSet(absolute); ret != 0) {
        qCCritical(lcUvc) << "set zoom absolute" << absolute << "failed:" << ret;
        return -1;
    }
    return 0;
}

int UvcDevice::cameraSetAntiFlicker(int value)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    const auto frequency = static_cast<uint8_t>(value & 0xFF);
    // A missing or closed link is treated as error -1, so it takes the same failure branch as a
    // refused request.
    if (const int ret = linkOpen() ? link_->powerLineFrequencySet(frequency) : -1; ret != 0) {
        qCCritical(lcUvc) << "set power line frequency" << frequency << "failed:" << ret;
        return -1;
    }
    return 0;
}

int UvcDevice::cameraGetAntiFlicker()
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    uint8_t frequency = 0;
    if (const int ret = linkOpen() ? link_->powerLineFrequencyGet(frequency) : -1; ret != 0) {
        qCCritical(lcUvc) << "get power line frequency failed:" << ret;
        return -1;
    }
    return frequency;
}

// The device thread has already removed the status byte, so this is the first byte of the answer's
// data. It is read as signed: 0xFE comes back as -2, and 0xFF as -1, the value a failure gives
// too.
int UvcDevice::readFirstAnswerByte(ProtocolMsg::FrmPacket& frame, const char* func)
{
    QByteArray resp;
    if (sendSyncCommand(frame, resp, func) != 0) {
        return -1;
    }
    if (resp.isEmpty()) {
        QMessageLogger(__FILE__, __LINE__, func).critical() << "Empty answer";
        return -1;
    }
    return static_cast<int8_t>(resp.at(0));
}

int UvcDevice::cameraIndicateUpgrade()
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kIndicateUpgrade);
    putU8(frame, 0, 1);
    return readFirstAnswerByte(frame, Q_FUNC_INFO);
}

int UvcDevice::setUgMode(uint8_t mode)
{
    if (!checkInited(Q_FUNC_INFO) || !checkUvcMode(Q_FUNC_INFO)) {
        return -1;
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kUpgradeMode);
    putU8(frame, 0, mode);
    return readFirstAnswerByte(frame, Q_FUNC_INFO);
}

// Besides direct callers, pollStatus runs this on the device thread every 20 cycles while the
// camera is selected. It must therefore keep to block reads and link calls: a synchronous frame
// would stall the thread that has to fetch its answer.
bool UvcDevice::getCameraStatus(int& ai_lock, int& gesture_lock, int& anti_flick, int& zoom_ratio)
{
    if (!checkUvcMode(Q_FUNC_INFO)) {
        return false;
    }
    uint8_t block[kBlockLen] = {};
    const int ret = blockGet(kStatusSelector, block);
    if (ret != kBlockLen) {
        qCCritical(lcUvc) << "Invalid ret_val =" << ret;
        return false;
    }
    // Checked before any output is written, so a failure leaves all four outputs unchanged.
    if (!zoomRangeReady(Q_FUNC_INFO)) {
        return false;
    }
    const qint64 min = zoom_min_;
    const qint64 max = zoom_max_;
    const uint16_t zoom = qFromLittleEndian<uint16_t>(block + 4);
    ai_lock = block[0];
    gesture_lock = block[1];
    anti_flick = block[3];
    // A percentage of the range, not the 1.0 to 2.0 ratio of cameraGetZoomRatio: with a range of
    // 100 to 500, a zoom of 300 gives 50.
    zoom_ratio
        = nearestInt32(static_cast<double>(zoom - min) * 100.0 / static_cast<double>(max - min));
    return true;
}

// Identity reads. Each public operation only chooses the path: frames below, HTTP in the
// network personality.
QString UvcDevice::getDevVersion()
{
    if (!checkInited(Q_FUNC_INFO)) {
        return {};
    }
    return dev_mode_ == NET_MODE ? getDevVersionOverHttp() : getDevVersionOverFrame();
}

QByteArray UvcDevice::getDevUuid()
{
    if (!checkInited(Q_FUNC_INFO)) {
        return {};
    }
    return dev_mode_ == NET_MODE ? getDevUuidOverHttp() : getDevUuidOverFrame();
}

QJsonObject UvcDevice::getDevInfo()
{
    if (!checkInited(Q_FUNC_INFO)) {
        return {};
    }
    return dev_mode_ == NET_MODE ? getDevInfoOverHttp() : getDevInfoOverFrame();
}

QJsonObject UvcDevice::productInfo() const
{
    return dev_info_.isEmpty() ? GlobalParams::get().getProductInfo()
                               : GlobalParams::productInfoFrom(dev_info_);
}

QString UvcDevice::getDevSn()
{
    if (!checkInited(Q_FUNC_INFO)) {
        return {};
    }
    if (dev_mode_ == NET_MODE) {
        qCWarning(lcUvc) << "Not support to set sn in net mode at present";
        return {};
    }
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kSerialNumber);
    QByteArray resp;
    if (sendSyncCommand(frame, resp, Q_FUNC_INFO) != 0) {
        return {};
    }
    // The answer has a fixed size, so any other length is refused rather than cut or padded.
    if (resp.size() != kSnLen) {
        qCCritical(lcUvc) << "Wrong sn length =" << resp.size();
        return {};
    }
    qCDebug(lcUvc) << "Dev sn =" << resp;
    // A shorter serial number ends at its first zero byte: ten characters followed by four zeros
    // give a ten-character string. Without a zero all 14 are used.
    const int end = resp.indexOf('\0');
    return QString::fromLatin1(end < 0 ? resp : resp.left(end));
}

QString UvcDevice::getDevVersionOverFrame()
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kVersion);
    QByteArray resp;
    if (sendSyncCommand(frame, resp, Q_FUNC_INFO) != 0) {
        return {};
    }
    // The version is the first four bytes, read as a little-endian number; a longer answer is
    // accepted.
    if (resp.size() < 4) {
        qCCritical(lcUvc) << "Dev version length error, received length is" << resp.size();
        return {};
    }
    return Util::verUintToStr(
        qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(resp.constData())));
}

QByteArray UvcDevice::getDevUuidOverFrame()
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kUniqueId);
    QByteArray resp;
    if (sendSyncCommand(frame, resp, Q_FUNC_INFO) != 0) {
        return {};
    }
    // Exactly 24 bytes are required, and they are returned raw, not as hex text.
    if (resp.size() != kUuidLen) {
        qCCritical(lcUvc) << "Dev uuid length error, received length is" << resp.size();
        return {};
    }
    return resp;
}

// Builds the description from one fixed-layout answer and a second request for the serial number,
// so it can block for two synchronous commands in a row.
QJsonObject UvcDevice::getDevInfoOverFrame()
{
    ProtocolMsg::FrmPacket frame;
    initRequest(frame, FrameCommands::kDeviceInfo);
    QByteArray resp;
    if (sendSyncCommand(frame, resp, Q_FUNC_INFO) != 0) {
        return {};
    }
    if (resp.size() < kDevInfoLen) {
        qCCritical(lcUvc) << "Dev info length error, received length is" << resp.size();
        return {};
    }
    const auto* data = reinterpret_cast<const uchar*>(resp.constData());
    const GlobalParams& params = GlobalParams::get();
    const char* product = tableName(params.product_tab, std::size(params.product_tab), data[0]);
    const char* branch = tableName(params.branch_tab, std::size(params.branch_tab), data[1]);
    const char* platform = tableName(params.platform_tab, std::size(params.platform_tab), data[2]);
    const char* status = tableName(params.status_tab, std::size(params.status_tab), data[3]);
    // One unknown index rejects the whole answer, so callers get either a description with all
    // four names or an empty object.
    if (product == nullptr || branch == nullptr || platform == nullptr || status == nullptr) {
        qCCritical(lcUvc) << "Error response:"
                          << "Product type =" << data[0] << "Firmware type =" << data[1]
                          << "Platform type =" << data[2] << "Device type =" << data[3];
        return {};
    }
    QJsonObject info;
    info["product"] = QString::fromLatin1(product);
    info["branch"] = QString::fromLatin1(branch);
    info["platform"] = QString::fromLatin1(platform);
    info["status"] = QString::fromLatin1(status);
    info["version"] = Util::verUintToStr(qFromLittleEndian<uint32_t>(data + 4));
    // Bytes 8 to 31 are the unique id, written as 48 upper-case hex digits.
    const QString seqid = QString::fromLatin1(resp.mid(8, kUuidLen).toHex().toUpper());
    info["seqid"] = seqid;
    const QString sn = getDevSn();
    // If the serial number cannot be read or is empty, the last 14 hex digits of the id, which are
    // its last seven bytes, stand in for it, so devsn is filled either way.
    info["devsn"] = sn.isEmpty() ? seqid.right(kSnLen) : sn;
    return info;
}

} // namespace kalo::pc
