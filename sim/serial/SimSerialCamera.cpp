/*
 * Plays a camera on the master side of a pseudo-terminal. plug() makes the pair and starts a
 * thread; its loop in run() passes what it reads through takeBytes and scan, which cut out whole
 * frames, and handleFrame records each one, carries it out and answers it. mutex_ guards what
 * other threads set or read: faults, state, records, port name and the flood count. The
 * descriptors are changed only while the thread is not running, so the thread uses them without
 * the lock. pending_ is the thread's own and is reset before the thread starts.
 */
#include "sim/serial/SimSerialCamera.h"

#include "comm/Util.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kalo::pc {

namespace {

// Status byte of an answer to a request this camera does not know.
constexpr uint8_t kStatusUnknownCommand = 3;
constexpr int kFloodChunk = 1024;
// How long an answer may wait for room on the line before it is dropped.
constexpr int kSendTimeoutMs = 200;

// Joins set and id into one number to compare: set 8 with id 0x060 gives 0x8060. The id must stay
// below 0x1000, or it would run into the set's bits.
constexpr uint16_t command(uint8_t cmd_set, uint16_t cmd_id)
{
    return static_cast<uint16_t>((cmd_set << 12) | cmd_id);
}

} // namespace

SimSerialCamera::SimSerialCamera(const SimCameraConfig& camera, const SimSerialFaults& faults)
    : camera_(camera)
    , faults_(faults)
{
}

SimSerialCamera::~SimSerialCamera()
{
    // A std::thread that is still joinable when destroyed ends the process, so the thread is
    // joined here first.
    unplug();
}

bool SimSerialCamera::plug()
{
    if (isPlugged()) {
        return false;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        qWarning() << "posix_openpt failed:" << std::strerror(errno);
        return false;
    }
    char path[128] = {};
    // The slave can be opened only after the grant and the unlock, so these come before the open
    // below.
    if (grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, path, sizeof(path)) != 0) {
        qWarning() << "Pseudo-terminal setup failed:" << std::strerror(errno);
        ::close(master);
        return false;
    }
    const int slave = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        qWarning() << "Open" << path << "failed:" << std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw from the start: the line discipline must neither echo requests back to the camera
    // nor rewrite the bytes of a frame.
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // A non-blocking master lets send() keep its time limit and lets the thread notice stop_; a
    // blocking write could hold up unplug() for as long as the host does not read.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    const QString location = QString::fromLocal8Bit(path);
    {
        QMutexLocker lock(&mutex_);
        // "/dev/pts/7" becomes "pts/7"; the 5 is the length of "/dev/".
        port_name_ = location.startsWith("/dev/") ? location.mid(5) : location;
        master_fd_ = master;
        slave_fd_ = slave;
    }
    // Needs no lock, as no thread is running yet. Bytes left from an earlier plug must not join up
    // with the first frame of this one.
    pending_.clear();
    stop_ = false;
    thread_ = std::thread(&SimSerialCamera::run, this);
    return true;
}

// Joins before closing, because the thread still polls and writes master_fd_ until it ends. The
// lock is taken only after the join: the thread needs it too, and holding it here would leave both
// waiting. Must not be called from the network switch callback, which runs on the very thread
// being joined.
void SimSerialCamera::unplug()
{
    if (!thread_.joinable()) {
        return;
    }
    stop_ = true;
    thread_.join();
    QMutexLocker lock(&mutex_);
    ::close(master_fd_);
    ::close(slave_fd_);
    master_fd_ = -1;
    slave_fd_ = -1;
}

bool SimSerialCamera::isPlugged() const
{
    QMutexLocker lock(&mutex_);
    return master_fd_ >= 0;
}

QString SimSerialCamera::portName() const
{
    QMutexLocker lock(&mutex_);
    return port_name_;
}

void SimSerialCamera::setFaults(const SimSerialFaults& faults)
{
    QMutexLocker lock(&mutex_);
    faults_ = faults;
}

void SimSerialCamera::setNetworkSwitch(std::function<void(const QString&)> network_switch)
{
    QMutexLocker lock(&mutex_);
    network_switch_ = std::move(network_switch);
}

QList<SimSerialFrame> SimSerialCamera::frames() const
{
    QMutexLocker lock(&mutex_);
    return frames_;
}

void SimSerialCamera::clearFrames()
{
    QMutexLocker lock(&mutex_);
    frames_.clear();
}

SimSerialState SimSerialCamera::state() const
{
    QMutexLocker lock(&mutex_);
    return state_;
}

qint64 SimSerialCamera::floodBytesWritten() const
{
    QMutexLocker lock(&mutex_);
    return flood_written_;
}

std::function<QStringList()>
SimSerialCamera::portLister(const QList<std::shared_ptr<SimSerialCamera>>& cameras)
{
    // The lambda holds shared pointers, so the cameras live as long as the lister does. It looks
    // at them afresh on every call, so plugging and unplugging show up in the next listing.
    return [cameras] {
        QStringList names;
        for (const auto& camera : cameras) {
            if (camera->isPlugged()) {
                names << camera->portName();
            }
        }
        return names;
    };
}

void SimSerialCamera::run()
{
    while (!stop_) {
        bool flood = false;
        {
            QMutexLocker lock(&mutex_);
            flood = faults_.flood;
        }
        // POLLOUT is asked for only during a flood. An idle line is nearly always writable, so
        // asking for it otherwise would make poll return at once and the loop spin.
        pollfd pfd{master_fd_, static_cast<short>(POLLIN | (flood ? POLLOUT : 0)), 0};
        const int ready = ::poll(&pfd, 1, kIdleMs);
        if (ready < 0 && errno != EINTR) {
            qWarning() << "poll on the master side failed:" << std::strerror(errno);
            return;
        }
        // Nothing happened for kIdleMs, which is what ends a partial frame. An interrupted poll
        // leaves revents at 0 and simply goes round again.
        if (ready == 0) {
            dropPartial();
            continue;
        }
        if ((pfd.revents & POLLIN) != 0) {
            char buf[512];
            const ssize_t n = ::read(master_fd_, buf, sizeof(buf));
            if (n > 0) {
                takeBytes(buf, static_cast<int>(n));
            }
        }
        if (flood && (pfd.revents & POLLOUT) != 0) {
            floodLine();
        }
    }
}

void SimSerialCamera::takeBytes(const char* data, int len)
{
    pending_.append(data, len);
    // The oldest bytes go first: 4000 held and 512 new make 4512, so 416 are dropped from the
    // front.
    if (pending_.size() > kMaxPending) {
        pending_.remove(0, pending_.size() - kMaxPending);
    }
    scan();
}

// Takes every whole frame off the front of what arrived. A start byte whose header cannot be
// a frame, or whose frame fails the check, is noise: the search goes on one byte later.
void SimSerialCamera::scan()
{
    for (;;) {
        const int sof = pending_.indexOf(static_cast<char>(ProtocolMsg::kSof));
        if (sof < 0) {
            pending_.clear();
            return;
        }
        pending_.remove(0, sof);
        if (pending_.size() < ProtocolMsg::kHeaderLen) {
            return;
        }
        const auto* b = reinterpret_cast<const uint8_t*>(pending_.constData());
        // The length has 12 bits and counts the header: the low half of byte 1 is the high part,
        // so 0x01 and 0x20 give 288. The upper half of byte 1 is masked off.
        const int len = ((b[1] & 0x0F) << 8) | b[2];
        if (len < ProtocolMsg::kHeaderLen
            || len > static_cast<int>(sizeof(ProtocolMsg::FrmPacket))) {
            pending_.remove(0, 1);
            continue;
        }
        if (pending_.size() < len) {
            return;
        }
        const QByteArray wire = pending_.left(len);
        // The codec works on a copy, so wire keeps the bytes as they arrived for the record.
        ProtocolMsg::FrmPacket request{};
        std::memcpy(&request, wire.constData(), static_cast<size_t>(len));
        if (codec_.frmCheckAndParseForRecv(reinterpret_cast<uint8_t*>(&request), len) != 0) {
            pending_.remove(0, 1);
            continue;
        }
        pending_.remove(0, len);
        handleFrame(wire, request);
    }
}

// The line went quiet with part of a frame held: the frame will not be completed, but a whole
// one may start inside what is held.
void SimSerialCamera::dropPartial()
{
    // Each turn removes at least one byte, so the loop ends with nothing held, even when scan()
    // stops at another partial frame.
    while (!pending_.isEmpty()) {
        pending_.remove(0, 1);
        scan();
    }
}

void SimSerialCamera::handleFrame(const QByteArray& wire, const ProtocolMsg::FrmPacket& request)
{
    SimSerialFaults faults;
    QByteArray answer;
    QString switch_to;
    std::function<void(const QString&)> network_switch;
    bool answers = false;
    {
        // Recording and execution share one lock, so a reader that sees the frame afterwards also
        // sees its effect on state_. Sending and the callbacks come after the lock is released:
        // sending may wait, and a callback that asked for state() would block on this
        // non-recursive mutex.
        QMutexLocker lock(&mutex_);
        if (frames_.size() >= kMaxRecords) {
            frames_.removeFirst();
        }
        frames_.append({wire, request});
        faults = faults_;
        network_switch = network_switch_;
        QByteArray data;
        // Carried out even when no answer will follow, so never_answer still lets the state change
        // and the network switch happen.
        const uint8_t status = execute(request, data, switch_to);
        answers = (request.flags & ProtocolMsg::kFlagWantResponse) != 0 && !faults.never_answer;
        if (answers) {
            answer = buildAnswer(request, faults.answer_status != 0 ? faults.answer_status : status,
                                 data);
        }
    }
    if (answers) {
        if (faults.answer_override) {
            answer = faults.answer_override(request, answer);
        }
        send(faults.garbage + answer);
    }
    // Answered first: a camera that reconfigured before it answered would leave the PC's
    // request to run into its time-out.
    if (!switch_to.isEmpty() && network_switch) {
        network_switch(switch_to);
    }
}

uint8_t SimSerialCamera::execute(const ProtocolMsg::FrmPacket& request, QByteArray& data,
                                 QString& switch_to)
{
    // Runs with mutex_ held by handleFrame, since it changes state_. A payload too short for its
    // command falls through to the unknown-command status: an address change with 4 bytes instead
    // of 5 returns 3 and alters nothing.
    const uint8_t* p = request.payload;
    const int n = request.len - ProtocolMsg::kHeaderLen;
    const uint16_t cmd = command(request.cmd_set, request.cmd_id);
    if (request.receiver == 1 && cmd == command(8, 0x001) && n >= 1) {
        ++state_.upgrade_indications;
        data.append(char(0));
        return 0;
    }
    if (request.receiver != 8) {
        return kStatusUnknownCommand;
    }
    if (cmd == command(8, 0x060)) {
        // One byte of the payload is left for the status that buildAnswer puts in front.
        data = camera_.unique_id.left(ProtocolMsg::kPayloadCapacity - 1);
        return 0;
    }
    if (cmd == command(8, 0x066) && n >= 1) {
        state_.ug_mode = p[0];
        data.append(char(0));
        return 0;
    }
    if (cmd == command(8, 0x064) && n >= 5) {
        state_.ip = Util::verUintToStr(qFromLittleEndian<uint32_t>(p));
        state_.ip_param = p[4];
        // Only a camera put into upgrade mode brings its network side up for an address.
        if (state_.ug_mode == 1) {
            switch_to = state_.ip;
        }
        return 0;
    }
    return kStatusUnknownCommand;
}

QByteArray SimSerialCamera::buildAnswer(const ProtocolMsg::FrmPacket& request, uint8_t status,
                                        const QByteArray& data)
{
    ProtocolMsg::FrmPacket answer{};
    const int data_len = std::min<int>(data.size(), ProtocolMsg::kPayloadCapacity - 1);
    const int len = ProtocolMsg::kHeaderLen + 1 + data_len;
    answer.sof = ProtocolMsg::kSof;
    answer.ver = 0;
    answer.len = static_cast<uint16_t>(len);
    answer.flags = ProtocolMsg::kFlagResponse;
    // Sequence number and command are echoed and the two ends swapped, so the requester can match
    // the answer to its request.
    answer.seq = request.seq;
    answer.sender = request.receiver;
    answer.receiver = request.sender;
    answer.cmd_set = request.cmd_set;
    answer.cmd_id = request.cmd_id;
    answer.payload[0] = status;
    std::memcpy(answer.payload + 1, data.constData(), static_cast<size_t>(data_len));
    // Comes last, once the header fields and the payload are in place.
    codec_.frmHeaderProcessForSend(answer);
    return QByteArray(reinterpret_cast<const char*>(&answer), len);
}

// The host may not be reading: what does not fit on the line within a short time is lost, as
// on a real line, rather than holding up the camera.
void SimSerialCamera::send(const QByteArray& bytes)
{
    QElapsedTimer timer;
    timer.start();
    // Counts what the line has taken, so a partial write resumes at the right byte. The time limit
    // covers the whole answer, not each write, and stop_ ends the wait early for unplug().
    int done = 0;
    while (done < bytes.size() && !stop_ && timer.elapsed() < kSendTimeoutMs) {
        const ssize_t n = ::write(master_fd_, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        pollfd pfd{master_fd_, POLLOUT, 0};
        ::poll(&pfd, 1, kIdleMs);
    }
}

void SimSerialCamera::floodLine()
{
    char chunk[kFloodChunk];
    // The counter wraps at 256, so a chunk holds each byte value four times, the start byte of a
    // frame among them.
    for (char& c : chunk) {
        c = static_cast<char>(flood_next_++);
    }
    const ssize_t n = ::write(master_fd_, chunk, sizeof(chunk));
    if (n > 0) {
        QMutexLocker lock(&mutex_);
        // Adds only what the line took: 300 of 1024 bytes written count as 300.
        flood_written_ += n;
    }
}

} // namespace kalo::pc
