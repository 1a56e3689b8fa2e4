/*
 * Models a USB camera in memory: control transfers arrive as method calls, change the simulated
 * state and are logged with their results. A frame written to selector 2 is checked, executed and
 * usually answered; the answer waits in a queue until a later read of selector 2 fetches it.
 * Selectors 3 to 7 read and write fixed-size blocks directly on the same state. Movement has no
 * thread of its own: the model catches up with the clock when a transfer or a state query comes
 * in. The entry points take the mutex, and the helpers that touch state, queue or logs rely on it
 * being held. Configured faults can divert nearly every step.
 */
#include "sim/camera/SimCamera.h"

#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kalo::pc {

namespace {

// Bounds transfers_ and frames_ separately; at the limit the oldest entry goes, so a long run
// keeps its latest records.
constexpr int kMaxRecords = 100000;

// Status bytes of this camera's answers besides 0 (success).
constexpr uint8_t kStatusUnknownCommand = 3;
// Used only for receiver 8; the other receivers report a payload that is too short as an unknown
// command.
constexpr uint8_t kStatusBadPayload = 4;

// Packs set and id into one number, the set above the low twelve bits: set 1 with id 0x283 gives
// 0x1283. Being constexpr, it can also form the case labels in execute().
constexpr uint16_t command(uint8_t cmd_set, uint16_t cmd_id)
{
    return static_cast<uint16_t>((cmd_set << 12) | cmd_id);
}

int16_t readI16(const uint8_t* p)
{
    return qFromLittleEndian<int16_t>(p);
}

// Goes through an integer and memcpy because the bytes may be unaligned in the payload, and
// reading them through a float pointer would break the aliasing rules.
float readF32(const uint8_t* p)
{
    const uint32_t bits = qFromLittleEndian<uint32_t>(p);
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void appendI16(QByteArray& out, int16_t value)
{
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

void appendU32(QByteArray& out, uint32_t value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A speed the host sends, in hundredths of a degree per second, held to one turn per second
// so that no input can push the model out of its range.
double boundedSpeed(double hundredths_per_s)
{
    // NaN has to be caught before the clamp, which would let it through, and one NaN speed would
    // then spoil the attitude for good. Infinity becomes 0 too, not the limit.
    if (!std::isfinite(hundredths_per_s)) {
        return 0.0;
    }
    return std::clamp(hundredths_per_s, -36000.0, 36000.0);
}

} // namespace

SimCamera::SimCamera(const SimCameraConfig& config)
    : config_(config)
{
    state_.zoom = config.zoom_start;
    state_.anti_flicker = config.anti_flicker;
    // advance() and record() both read this clock, so it must be running before the first
    // transfer.
    clock_.start();
}

SimCameraConfig SimCamera::config() const
{
    QMutexLocker lock(&mutex_);
    return config_;
}

// Changes both places a host can read the version from: the version command answers from
// config_.version, the device information command from the stored bytes.
void SimCamera::setVersion(uint32_t version)
{
    QMutexLocker lock(&mutex_);
    config_.version = version;
    // The device information carries the version after the four name indices.
    constexpr int kVersionAt = 4;
    // Bytes 4 to 7 are replaced, so at least eight must be there; shorter information stays as it
    // is, and only the version command shows the new value.
    if (config_.device_info.size() >= kVersionAt + 4) {
        uchar bytes[4];
        qToLittleEndian(version, bytes);
        config_.device_info.replace(kVersionAt, 4, reinterpret_cast<const char*>(bytes), 4);
    }
}

void SimCamera::setFaults(const SimCameraFaults& faults)
{
    QMutexLocker lock(&mutex_);
    config_.faults = faults;
}

SimCameraFaults SimCamera::faults() const
{
    QMutexLocker lock(&mutex_);
    return config_.faults;
}

// Not const: the model is first moved up to the present, so polling this shows a movement in
// progress.
SimCameraState SimCamera::state()
{
    QMutexLocker lock(&mutex_);
    advance();
    return state_;
}

void SimCamera::setState(const SimCameraState& state)
{
    QMutexLocker lock(&mutex_);
    // Charges the time already passed to the old state. Without this the next advance() would
    // apply the new speeds to a period before they were set.
    advance();
    state_ = state;
}

QList<SimTransfer> SimCamera::transfers() const
{
    QMutexLocker lock(&mutex_);
    return transfers_;
}

QList<ProtocolMsg::FrmPacket> SimCamera::frames() const
{
    QMutexLocker lock(&mutex_);
    return frames_;
}

// Clears the two logs only. The call counters, the queued answers and the remembered sequence
// numbers stay.
void SimCamera::clearRecords()
{
    QMutexLocker lock(&mutex_);
    transfers_.clear();
    frames_.clear();
}

int SimCamera::deviceListCalls() const
{
    QMutexLocker lock(&mutex_);
    return device_list_calls_;
}

int SimCamera::openCalls() const
{
    QMutexLocker lock(&mutex_);
    return open_calls_;
}

// While inactive, the camera is missing from deviceList(), and open() and the transfers report
// that there is no device, just as when unplugged.
void SimCamera::setUvcActive(bool active)
{
    QMutexLocker lock(&mutex_);
    uvc_active_ = active;
}

// The handler is called from takeSwitch() on the thread doing the transfer, while mutex_ is held
// and before the answer to the switch frame is queued.
void SimCamera::setSwitchHandler(std::function<void(const SimSwitchRequest&)> handler)
{
    QMutexLocker lock(&mutex_);
    switch_handler_ = std::move(handler);
}

// The call is counted even when it fails, and a failure leaves ids untouched. An absent camera is
// no failure: the result is 0 with an empty list.
int SimCamera::deviceList(QList<QUsbDevice::Id>& ids)
{
    QMutexLocker lock(&mutex_);
    ++device_list_calls_;
    if (config_.faults.fail_device_list) {
        return SIM_ERROR_IO;
    }
    ids.clear();
    if (!config_.faults.unplugged && uvc_active_) {
        ids.append(config_.usb_id);
    }
    return 0;
}

int SimCamera::open(const QUsbDevice::Id& id)
{
    QMutexLocker lock(&mutex_);
    ++open_calls_;
    if (config_.faults.unplugged || !uvc_active_ || id != config_.usb_id) {
        return SIM_ERROR_NO_DEVICE;
    }
    // Absence is checked first, so the configured open error shows only for a camera that is
    // present and asked for by its own id.
    return config_.faults.open_error;
}

int SimCamera::extensionUnitId()
{
    QMutexLocker lock(&mutex_);
    return config_.faults.no_extension_unit ? -1 : config_.extension_unit_id;
}

// Decides, before a transfer does anything, whether it can take place: 0 lets it go on, anything
// else is the result to record and return. Must be called without mutex_, since it takes the lock
// itself.
int SimCamera::transferGate()
{
    int stuck_ms = 0;
    {
        QMutexLocker lock(&mutex_);
        if (config_.faults.unplugged || !uvc_active_) {
            return SIM_ERROR_NO_DEVICE;
        }
        // Copied out so that the sleep below runs without the lock; other threads can still read
        // the state or change the faults meanwhile. A transfer that got stuck times out even if
        // the fault is cleared while it sleeps.
        stuck_ms = config_.faults.stuck_transfer_ms;
    }
    if (stuck_ms > 0) {
        QThread::msleep(static_cast<unsigned long>(stuck_ms));
        return SIM_ERROR_TIMEOUT;
    }
    return 0;
}

// Logs one transfer and hands result back unchanged, so that callers can end with a single return.
// The caller must hold mutex_. Null data or a length of 0 or less logs no bytes.
int SimCamera::record(uint8_t request, uint8_t entity, uint8_t selector, const uint8_t* data,
                      int len, int result)
{
    SimTransfer transfer;
    transfer.request = request;
    transfer.entity = entity;
    transfer.selector = selector;
    if (data != nullptr && len > 0) {
        transfer.data = QByteArray(reinterpret_cast<const char*>(data), len);
    }
    transfer.result = result;
    transfer.at_us = clock_.nsecsElapsed() / 1000;
    if (transfers_.size() >= kMaxRecords) {
        transfers_.removeFirst();
    }
    transfers_.append(transfer);
    return result;
}

// Moves the attitude by the time since the last call, so it has to run before anything changes
// speed, target or lock. Speeds are hundredths of a degree per second: 3000 over 0.5 s makes a
// step of 1500.
void SimCamera::advance()
{
    const qint64 now = clock_.elapsed();
    const double dt = static_cast<double>(now - last_advance_ms_) / 1000.0;
    // Updated before the early return, so that time spent locked is dropped and the gimbal does
    // not jump when it is unlocked.
    last_advance_ms_ = now;
    if (dt <= 0.0 || state_.gimbal_locked) {
        return;
    }
    if (state_.moving_to_target) {
        bool arrived = true;
        for (int axis = 0; axis < 3; ++axis) {
            const double remaining = state_.target[axis] - state_.attitude[axis];
            const double step = std::abs(state_.speed[axis]) * dt;
            // Landing exactly on the target when the step would reach or pass it prevents swinging
            // around it: with 1000 left and a step of 1500 the axis stops at the target. An axis
            // with speed 0 arrives only if it is already there.
            if (std::abs(remaining) <= step) {
                state_.attitude[axis] = state_.target[axis];
            } else {
                state_.attitude[axis] += std::copysign(step, remaining);
                arrived = false;
            }
        }
        // Axes may finish at different times; the move ends once all three are in place. The
        // speeds must then be cleared, or the free movement below would carry on with them.
        if (arrived) {
            state_.moving_to_target = false;
            std::fill(std::begin(state_.speed), std::end(state_.speed), 0.0);
        }
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        state_.attitude[axis] = std::clamp(state_.attitude[axis] + state_.speed[axis] * dt,
                                           -double(kAttitudeLimit), double(kAttitudeLimit));
    }
}

// Begins a move that advance() carries out. Only the size of a speed counts, since the direction
// follows from the distance left. The target is held to the same limit as free movement, so it can
// be reached.
void SimCamera::startMove(const int16_t target[3], const double speed[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        state_.target[axis] = std::clamp<int16_t>(target[axis], -kAttitudeLimit, kAttitudeLimit);
        state_.speed[axis] = std::abs(speed[axis]);
    }
    state_.moving_to_target = true;
}

int SimCamera::xuSetCur(uint8_t unit, uint8_t selector, const uint8_t* data, int len)
{
    // The gate comes before the lock because it may sleep. A transfer stopped here is still
    // logged, with the bytes the host tried to send.
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(CameraLink::SET_CUR, unit, selector, data, len, gate);
    }
    QMutexLocker lock(&mutex_);
    advance();
    // The result for whatever is not handled below: a wrong unit, an unknown selector or a block
    // of the wrong length. Selector 2 checks its length in frameWrite(), while the blocks must be
    // exactly kBlockLen.
    int result = SIM_ERROR_PIPE;
    if (unit == config_.extension_unit_id && !config_.faults.no_extension_unit) {
        if (selector == 2) {
            result = frameWrite(data, len);
        } else if (selector >= 3 && selector <= 7 && len == kBlockLen
                   && !config_.faults.fail_block_transfers) {
            result = blockSet(selector, data);
        }
    }
    return record(CameraLink::SET_CUR, unit, selector, data, len, result);
}

int SimCamera::xuGet(uint8_t unit, uint8_t selector, uint8_t* data, int len, uint8_t req)
{
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(req, unit, selector, nullptr, 0, gate);
    }
    QMutexLocker lock(&mutex_);
    advance();
    int result = SIM_ERROR_PIPE;
    if (unit == config_.extension_unit_id && !config_.faults.no_extension_unit) {
        // Length and info queries are answered even when block transfers are set to fail; only the
        // blocks themselves are refused then.
        if (selector >= 2 && selector <= 7 && req == kGetLen && len == 2) {
            qToLittleEndian(static_cast<uint16_t>(kBlockLen), data);
            result = 2;
        } else if (selector >= 2 && selector <= 7 && req == kGetInfo && len == 1) {
            data[0] = kInfoGetSet;
            result = 1;
        } else if (selector == 2 && req == CameraLink::GET_RES) {
            // Takes the oldest answer off the queue, so reading twice gives two different answers
            // or a block of zeros.
            result = frameRead(data, len);
        } else if (selector >= 3 && selector <= 7 && req == CameraLink::GET_CUR && len == kBlockLen
                   && !config_.faults.fail_block_transfers) {
            result = blockGet(selector, data);
        }
    }
    // A positive result is also the number of bytes read, so it serves as the length to log; a
    // negative one logs no data.
    return record(req, unit, selector, result > 0 ? data : nullptr, result, result);
}

// A frame is taken as a USB transfer whatever it holds; one that fails the frame check is
// ignored, as a camera drops a corrupted command.
int SimCamera::frameWrite(const uint8_t* data, int len)
{
    if (config_.faults.fail_frame_writes) {
        return SIM_ERROR_PIPE;
    }
    if (len < ProtocolMsg::kHeaderLen || len > kBlockLen) {
        return SIM_ERROR_PIPE;
    }
    // Zeroed first, so that bytes beyond a short frame read as 0. The copy is also what the check
    // works on, leaving the caller's buffer alone; it relies on FrmPacket spanning at least
    // kBlockLen bytes.
    ProtocolMsg::FrmPacket request{};
    std::memcpy(&request, data, static_cast<size_t>(len));
    if (codec_.frmCheckAndParseForRecv(reinterpret_cast<uint8_t*>(&request), len) == 0) {
        if (config_.faults.refuse_frame) {
            // A negative value becomes the result of the transfer, and the frame is neither
            // executed nor listed in frames_. Any other value lets it through.
            if (const int refusal = config_.faults.refuse_frame(request); refusal < 0) {
                return refusal;
            }
        }
        handleFrame(request);
    }
    return len;
}

int SimCamera::frameRead(uint8_t* data, int len)
{
    if (len != kBlockLen) {
        return SIM_ERROR_PIPE;
    }
    // Nothing to say reads as a block of zeros, which fails the frame check.
    std::memset(data, 0, static_cast<size_t>(len));
    if (!answers_.empty()) {
        const QByteArray& block = answers_.front();
        std::memcpy(data, block.constData(), static_cast<size_t>(std::min<int>(block.size(), len)));
        answers_.pop_front();
    }
    return len;
}

void SimCamera::handleFrame(const ProtocolMsg::FrmPacket& request)
{
    if (frames_.size() >= kMaxRecords) {
        frames_.removeFirst();
    }
    frames_.append(request);

    QByteArray data;
    // Executed before any decision about answering, so a command takes effect even when its answer
    // is withheld, and again when the host resends it.
    const uint8_t status = execute(request, data);
    if ((request.flags & ProtocolMsg::kFlagWantResponse) == 0) {
        return;
    }
    const SimCameraFaults& faults = config_.faults;
    // The override wins over the two faults below. It may supply several blocks, each fetched by
    // its own read, or none at all.
    if (faults.answer_override) {
        for (const QByteArray& block : faults.answer_override(request)) {
            queueAnswer(block);
        }
        return;
    }
    if (faults.never_answer) {
        return;
    }
    // The first frame with a given sequence number gets no answer, a repeat does: 7 is remembered
    // in silence, the second 7 is answered. Only the last 64 numbers are kept, so one pushed out
    // counts as new again.
    if (faults.answer_only_resend) {
        const bool resend
            = std::find(seen_seqs_.begin(), seen_seqs_.end(), request.seq) != seen_seqs_.end();
        if (!resend) {
            seen_seqs_.push_back(request.seq);
            if (seen_seqs_.size() > 64) {
                seen_seqs_.pop_front();
            }
            return;
        }
    }
    queueAnswer(
        buildAnswer(request, faults.answer_status != 0 ? faults.answer_status : status, data));
}

// Keeps each entry exactly kBlockLen long by cutting or zero-padding it. An empty block is
// skipped, and a full queue loses its oldest answer.
void SimCamera::queueAnswer(const QByteArray& block)
{
    if (block.isEmpty()) {
        return;
    }
    if (static_cast<int>(answers_.size()) >= kMaxPendingAnswers) {
        answers_.pop_front();
    }
    answers_.push_back(block.left(kBlockLen).leftJustified(kBlockLen, '\0'));
}

QByteArray SimCamera::buildAnswer(const ProtocolMsg::FrmPacket& request, uint8_t status,
                                  const QByteArray& data)
{
    const SimCameraFaults& faults = config_.faults;
    ProtocolMsg::FrmPacket answer{};
    // The status byte takes the first payload position, so data is cut to what the block still
    // holds after header and status.
    const int data_len = std::min<int>(data.size(), kBlockLen - ProtocolMsg::kHeaderLen - 1);
    answer.sof = ProtocolMsg::kSof;
    answer.ver = faults.version2_headers ? 2 : 0;
    answer.len = static_cast<uint16_t>(ProtocolMsg::kHeaderLen + 1 + data_len);
    answer.flags = faults.no_response_flag ? 0 : ProtocolMsg::kFlagResponse;
    answer.seq = request.seq;
    answer.sender = request.receiver;
    answer.receiver = faults.answer_receiver;
    answer.cmd_set = request.cmd_set;
    answer.cmd_id = request.cmd_id;
    answer.payload[0] = status;
    std::memcpy(answer.payload + 1, data.constData(), static_cast<size_t>(data_len));
    // Has to come last: the receiver's check accepts the frame only as this step leaves it, so a
    // field changed afterwards would make it fail.
    codec_.frmHeaderProcessForSend(answer);
    return QByteArray(reinterpret_cast<const char*>(&answer), kBlockLen);
}

// Applies a command to state_ and returns the status byte, with any further answer data in answer.
// Commands are grouped by receiver, so the same command sent to another receiver is unknown. The
// caller has already run advance().
uint8_t SimCamera::execute(const ProtocolMsg::FrmPacket& request, QByteArray& answer)
{
    const uint8_t* p = request.payload;
    const int n = request.len - ProtocolMsg::kHeaderLen;
    // Guards the fixed offsets read below; n counts payload bytes only, taken from the frame's own
    // length.
    auto needs = [n](int bytes) { return n >= bytes; };
    const uint16_t cmd = command(request.cmd_set, request.cmd_id);

    switch (request.receiver) {
    case 1:
        if (cmd == command(1, 0x283) && needs(6)) {
            state_.zoom_frame_v = readI16(p);
            state_.zoom_frame_ratio = qFromLittleEndian<int32_t>(p + 2);
            const double span = config_.zoom_max - config_.zoom_min;
            // The ratio is in thousandths, with 1000 meaning zoom_min and 2000 zoom_max. For a
            // range of 100 to 400, 1500 gives 100 + 0.5 * 300 = 250. Clamping comes before the
            // cast, because converting a double outside the 16-bit range is undefined.
            const double target
                = config_.zoom_min + (state_.zoom_frame_ratio / 1000.0 - 1.0) * span;
            state_.zoom = static_cast<uint16_t>(
                std::clamp(std::round(target), double(config_.zoom_min), double(config_.zoom_max)));
            return 0;
        }
        if (cmd == command(8, 0x001) && needs(1)) {
            ++state_.upgrade_indications;
            answer.append(char(0));
            return 0;
        }
        break;
    case 2:
        if (cmd == command(2, 0x001)) {
            for (const double angle : state_.attitude) {
                appendI16(answer, static_cast<int16_t>(std::lround(angle)));
            }
            return 0;
        }
        if (cmd == command(2, 0x004) && needs(6)) {
            // Ends a move in progress; otherwise advance() would use the new speeds to go on
            // towards the old target.
            state_.moving_to_target = false;
            state_.speed[0] = boundedSpeed(readI16(p));
            state_.speed[1] = boundedSpeed(readI16(p + 2));
            state_.speed[2] = boundedSpeed(readI16(p + 4));
            return 0;
        }
        if (cmd == command(2, 0x006) && needs(12)) {
            // Three speeds come first, then three targets, each a 16-bit value.
            const double speed[3]
                = {double(readI16(p)), double(readI16(p + 2)), double(readI16(p + 4))};
            const int16_t target[3] = {readI16(p + 6), readI16(p + 8), readI16(p + 10)};
            startMove(target, speed);
            return 0;
        }
        if (cmd == command(2, 0x022) && needs(3)) {
            // Locks only if all three bytes are nonzero; 1, 1, 0 unlocks. Speeds and target
            // survive the lock, so an interrupted movement resumes afterwards.
            state_.gimbal_locked = p[0] != 0 && p[1] != 0 && p[2] != 0;
            return 0;
        }
        break;
    case 3:
        if (cmd == command(3, 0x051) && needs(2)) {
            state_.ai_enabled = p[1] != 0;
            return 0;
        }
        if (cmd == command(3, 0x023) && needs(13)) {
            state_.moving_to_target = false;
            state_.speed[0] = 0.0;
            // The floats are scaled by 100 to the model's unit, so 1.5 becomes 150. The first axis
            // is stopped, as this command carries no speed for it here.
            state_.speed[1] = boundedSpeed(double(readF32(p + 5)) * 100.0);
            state_.speed[2] = boundedSpeed(double(readF32(p + 9)) * 100.0);
            return 0;
        }
        break;
    case 8:
        switch (cmd) {
        case command(8, 0x010):
            appendU32(answer, config_.version);
            return 0;
        case command(8, 0x060):
            answer = config_.unique_id;
            return 0;
        case command(8, 0x063):
            answer = config_.serial_number;
            return 0;
        case command(8, 0x065):
            answer = config_.device_info;
            return 0;
        case command(8, 0x066):
            if (!needs(1)) {
                return kStatusBadPayload;
            }
            state_.ug_mode = p[0];
            answer.append(char(0));
            return 0;
        case command(8, 0x061):
        case command(8, 0x064):
            // Four address bytes and a mode make 5; command 0x061 has a two-byte port in between,
            // which makes 7.
            if (!needs(request.cmd_id == 0x061 ? 7 : 5)) {
                return kStatusBadPayload;
            }
            takeSwitch(request);
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return kStatusUnknownCommand;
}

void SimCamera::takeSwitch(const ProtocolMsg::FrmPacket& request)
{
    const uint8_t* p = request.payload;
    // Little-endian, so the last of the four bytes becomes the first number of the dotted text.
    const uint32_t named = qFromLittleEndian<uint32_t>(p);
    const QString segment = QStringLiteral("%1.%2.%3")
                                .arg((named >> 24) & 0xFF)
                                .arg((named >> 16) & 0xFF)
                                .arg((named >> 8) & 0xFF);
    const QString named_text = segment + QLatin1Char('.') + QString::number(named & 0xFF);
    SimSwitchRequest taken;
    taken.cmd_id = request.cmd_id;
    if (request.cmd_id == 0x061) {
        // The frame names the PC's side of the link; the camera takes ".10" beside it.
        taken.address = segment + QStringLiteral(".10");
        taken.server_ip = named_text;
        taken.server_port = qFromLittleEndian<uint16_t>(p + 4);
        taken.mode = p[6];
    } else {
        taken.address = named_text;
        taken.mode = p[4];
    }
    if (switch_handler_) {
        switch_handler_(taken);
    }
}

// Writes one block; the caller has checked that data holds kBlockLen bytes. Returns that length,
// or an error with the state unchanged.
int SimCamera::blockSet(uint8_t selector, const uint8_t* data)
{
    switch (selector) {
    case 3:
        state_.target_select = data[0] != 0;
        break;
    case 4:
        state_.gesture = data[0] != 0;
        break;
    case 5:
        state_.ai_gimbal_lock = data[0] != 0;
        break;
    case 6: {
        const int16_t home[3] = {0, 0, 0};
        // Configured in whole degrees per second and scaled to hundredths; startMove() does not
        // apply the limit of boundedSpeed().
        const double speed = config_.own_move_speed * 100.0;
        const double speeds[3] = {speed, speed, speed};
        startMove(home, speeds);
        break;
    }
    case 7: {
        const uint8_t id = data[1];
        auto it = std::find_if(state_.presets.begin(), state_.presets.end(),
                               [id](const SimPreset& preset) { return preset.id == id; });
        // The first byte picks the action: 0 stores, 1 deletes, 3 moves to the preset. Storing
        // under a known id replaces it even when the list is full. Deleting an unknown id
        // succeeds, while moving to one fails.
        if (data[0] == 0) {
            SimPreset preset;
            preset.id = id;
            preset.x = readI16(data + 2);
            preset.y = readI16(data + 4);
            preset.z = readI16(data + 6);
            if (it != state_.presets.end()) {
                *it = preset;
            } else if (state_.presets.size() < kMaxPresets) {
                state_.presets.append(preset);
            } else {
                return SIM_ERROR_PIPE;
            }
        } else if (data[0] == 1) {
            if (it != state_.presets.end()) {
                state_.presets.erase(it);
            }
        } else if (data[0] == 3) {
            if (it == state_.presets.end()) {
                return SIM_ERROR_PIPE;
            }
            const int16_t target[3] = {it->x, it->y, it->z};
            const double speed = config_.own_move_speed * 100.0;
            const double speeds[3] = {speed, speed, speed};
            startMove(target, speeds);
        } else {
            return SIM_ERROR_PIPE;
        }
        break;
    }
    default:
        return SIM_ERROR_PIPE;
    }
    return kBlockLen;
}

int SimCamera::blockGet(uint8_t selector, uint8_t* data)
{
    // Bytes not set below stay 0, such as byte 2 of selector 6. The buffer must hold kBlockLen
    // bytes, which xuGet() has checked.
    std::memset(data, 0, kBlockLen);
    switch (selector) {
    case 3:
        data[0] = state_.target_select ? 1 : 0;
        break;
    case 4:
        data[0] = state_.gesture ? 1 : 0;
        break;
    case 5:
        data[0] = state_.ai_gimbal_lock ? 1 : 0;
        break;
    case 6:
        data[0] = state_.target_select ? 1 : 0;
        data[1] = state_.gesture ? 1 : 0;
        data[3] = state_.anti_flicker;
        qToLittleEndian(state_.zoom, data + 4);
        break;
    case 7:
        // The count says what the camera holds; a block has room for six entries.
        data[0] = static_cast<uint8_t>(std::min<int>(state_.presets.size(), 255));
        // An entry is nine bytes, an id and four 16-bit values, so entry 1 starts at byte 10. The
        // loop needs its own limit because setState() can bring in more presets than blockSet()
        // would store.
        for (int i = 0; i < std::min<int>(state_.presets.size(), kMaxPresets); ++i) {
            uint8_t* entry = data + 1 + i * 9;
            const SimPreset& preset = state_.presets.at(i);
            entry[0] = preset.id;
            qToLittleEndian(preset.x, entry + 1);
            qToLittleEndian(preset.y, entry + 3);
            qToLittleEndian(preset.z, entry + 5);
            qToLittleEndian(preset.param, entry + 7);
        }
        break;
    default:
        return SIM_ERROR_PIPE;
    }
    return kBlockLen;
}

// Returns 0 on success, not a byte count as the extension unit calls do. The range fault affects
// only the minimum and maximum; the current value stays readable.
int SimCamera::zoomAbsoluteGet(uint16_t& value, uint8_t req)
{
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(req, kCameraTerminalId, kZoomAbsoluteSelector, nullptr, 0, gate);
    }
    QMutexLocker lock(&mutex_);
    int result = 0;
    if (req == CameraLink::GET_CUR) {
        value = state_.zoom;
    } else if ((req == CameraLink::GET_MIN || req == CameraLink::GET_MAX)
               && !config_.faults.fail_zoom_range) {
        value = req == CameraLink::GET_MIN ? config_.zoom_min : config_.zoom_max;
    } else {
        result = SIM_ERROR_PIPE;
    }
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    return record(req, kCameraTerminalId, kZoomAbsoluteSelector, result == 0 ? bytes : nullptr,
                  result == 0 ? 2 : 0, result);
}

int SimCamera::zoomAbsoluteSet(uint16_t value)
{
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(CameraLink::SET_CUR, kCameraTerminalId, kZoomAbsoluteSelector, bytes, 2,
                      gate);
    }
    QMutexLocker lock(&mutex_);
    int result = SIM_ERROR_PIPE;
    // Both ends are allowed. A value outside is refused and the zoom kept, unlike the zoom frame
    // in execute(), which clamps.
    if (value >= config_.zoom_min && value <= config_.zoom_max) {
        state_.zoom = value;
        result = 0;
    }
    return record(CameraLink::SET_CUR, kCameraTerminalId, kZoomAbsoluteSelector, bytes, 2, result);
}

int SimCamera::powerLineFrequencyGet(uint8_t& value)
{
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(CameraLink::GET_CUR, kProcessingUnitId, kPowerLineSelector, nullptr, 0, gate);
    }
    QMutexLocker lock(&mutex_);
    value = state_.anti_flicker;
    return record(CameraLink::GET_CUR, kProcessingUnitId, kPowerLineSelector, &value, 1, 0);
}

int SimCamera::powerLineFrequencySet(uint8_t value)
{
    if (const int gate = transferGate(); gate != 0) {
        QMutexLocker lock(&mutex_);
        return record(CameraLink::SET_CUR, kProcessingUnitId, kPowerLineSelector, &value, 1, gate);
    }
    QMutexLocker lock(&mutex_);
    int result = SIM_ERROR_PIPE;
    // Accepts 0 to 2; 3 is refused and the old setting stays. The value also appears in byte 3 of
    // the selector 6 block.
    if (value <= 2) {
        state_.anti_flicker = value;
        result = 0;
    }
    return record(CameraLink::SET_CUR, kProcessingUnitId, kPowerLineSelector, &value, 1, result);
}

} // namespace kalo::pc
