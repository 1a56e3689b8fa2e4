#include "uvc/UvcDevice.h"

#include "comm/GlobalSignals.h"
#include "uvc/UvcLog.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kalo::pc {

UvcDevice::UvcDevice(const QUsbDevice::Id& id, std::unique_ptr<CameraLink> link,
                     UvcDevice::DevMode mode, QObject* parent)
    : QThread(parent)
    , dev_mode_(mode)
    , usb_id_(id)
    , link_(std::move(link))
{
}

UvcDevice::~UvcDevice()
{
    stopLoop();
    inited_ = false;
    // Callers still waiting for an answer on other threads are released at once rather
    // than after their full time-out, and no new request gets queued from here on.
    {
        QMutexLocker lock(&queue_mutex_);
        closing_ = true;
        for (const auto& item : msg_queue_) {
            if (item->waiter != nullptr) {
                QMutexLocker waiter_lock(&item->waiter->mutex);
                item->waiter->aborted = true;
                item->waiter->cond.wakeAll();
            }
        }
    }
    if (isRunning()) {
        quit();
        wait();
    }
    // A released caller still has to take its item out of the queue; it needs nothing but
    // queue_mutex_ for that, so this wait ends as soon as each has had the lock once.
    {
        QMutexLocker lock(&queue_mutex_);
        while (sync_callers_ > 0) {
            callers_gone_.wait(&queue_mutex_);
        }
    }
    if (dev_mode_ == UVC_MODE && link_) {
        link_->close();
    }
    xu_ = 0;
    msg_queue_.clear();
    qCDebug(lcUvc) << "***[" << Q_FUNC_INFO << "]***";
}

bool UvcDevice::linkOpen() const
{
    return link_ && link_->isOpen();
}

int UvcDevice::open()
{
    if (dev_mode_ == NET_MODE) {
        return 0;
    }
    if (linkOpen()) {
        qCWarning(lcUvc) << usb_id_ << " already opened";
        return 0;
    }
    if (usb_id_ == QUsbDevice::Id()) {
        qCWarning(lcUvc) << "No device IDs or classes are defined. Aborting.";
        return -1;
    }
    QList<QUsbDevice::Id> ids;
    if (!link_ || link_->deviceList(ids) != 0) {
        qCCritical(lcUvc) << "uvc_get_device_list fail";
        return -1;
    }
    if (!ids.contains(usb_id_)) {
        qCCritical(lcUvc) << "system can't find" << usb_id_;
        return -1;
    }
    if (const int res = link_->open(usb_id_); res != 0) {
        qCCritical(lcUvc) << "uvc_open failed:" << qPrintable(link_->errorText(res)) << res;
        return -1;
    }
    const int unit = link_->extensionUnitId();
    if (unit < 0) {
        qCCritical(lcUvc) << "get uvc xu info fail";
        link_->close();
        return -1;
    }
    xu_ = static_cast<uint8_t>(unit);
    start();
    return 0;
}

void UvcDevice::close()
{
    stopLoop();
    if (isRunning()) {
        quit();
        wait();
    }
}

// Under the cycle lock, so that the thread cannot miss the wake between its look at the flag
// and its wait.
void UvcDevice::stopLoop()
{
    {
        std::lock_guard<std::mutex> lock(cycle_mutex_);
        running_ = false;
    }
    cycle_wake_.notify_all();
}

void UvcDevice::wakeForFrame()
{
    {
        std::lock_guard<std::mutex> lock(cycle_mutex_);
        frame_queued_ = true;
    }
    cycle_wake_.notify_all();
}

size_t UvcDevice::queuedFrames()
{
    QMutexLocker lock(&queue_mutex_);
    return msg_queue_.size();
}

std::list<std::unique_ptr<MsgQueueItem>>::iterator UvcDevice::findItem(const MsgQueueItem* item,
                                                                       uint16_t seq)
{
    // The pointer is only compared, never followed, as the item may already be freed. The sequence
    // number is checked too, since a new item can be allocated at the same address. The caller
    // holds queue_mutex_.
    return std::find_if(msg_queue_.begin(), msg_queue_.end(), [item, seq](const auto& entry) {
        return entry.get() == item && entry->seq == seq;
    });
}

// The flag is tested under the waiter's mutex before every wait, so an answer that arrives
// before the caller starts waiting is not lost; the deadline survives spurious wake-ups.
bool UvcDevice::waitForAnswer(SyncWaiter& waiter, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    QMutexLocker lock(&waiter.mutex);
    while (!waiter.signalled && !waiter.aborted) {
        if (!waiter.cond.wait(&waiter.mutex, deadline)) {
            break;
        }
    }
    // The flags are tested once more, so an answer that lands right at the deadline still counts.
    // An abort returns true as well, which spares a closing device the resend.
    return waiter.signalled || waiter.aborted;
}

UvcDevice::ErrorType UvcDevice::sendMsgSync(ProtocolMsg::FrmPacket& frame, QByteArray& resp)
{
    if (dev_mode_ == NET_MODE) {
        qCWarning(lcUvc) << "This function is only supported in uvc mode";
        return ERR_WRONG_MODE;
    }
    if (!linkOpen()) {
        qCWarning(lcUvc) << "uvc device" << usb_id_ << "not open yet!";
        return ERR_NOT_OPEN;
    }
    const int len = frame.len;
    if (len > kMaxFrameLen) {
        qCWarning(lcUvc, "Data len %d > uvc max payload len %d", len, kMaxFrameLen);
        return ERR_TOO_LONG;
    }
    qCDebug(lcUvc) << "sendMsgSync, cmd_id =" << frame.cmd_id << "; cmd_set =" << frame.cmd_set;

    SyncWaiter waiter;
    MsgQueueItem* item = nullptr;
    uint16_t seq = 0;
    {
        QMutexLocker lock(&queue_mutex_);
        if (closing_) {
            qCWarning(lcUvc) << "uvc device" << usb_id_ << "is closing";
            return ERR_NOT_OPEN;
        }
        seq = protocol_msg_.takeSeq();
        frame.seq = seq;
        protocol_msg_.frmHeaderProcessForSend(frame);
        auto entry = std::make_unique<MsgQueueItem>();
        entry->frame = reinterpret_cast<const uint8_t*>(&frame);
        entry->len = len;
        entry->seq = seq;
        entry->resp = &resp;
        entry->waiter = &waiter;
        item = entry.get();
        msg_queue_.push_back(std::move(entry));
        ++sync_callers_;
    }
    wakeForFrame();

    if (!waitForAnswer(waiter, kAnswerWaitMs)) {
        QMutexLocker lock(&queue_mutex_);
        const auto it = findItem(item, seq);
        if (it != msg_queue_.end()) {
            qCDebug(lcUvc) << "Try to resend packet: seq =" << seq << ", flag =" << (*it)->sent;
            QMutexLocker waiter_lock(&waiter.mutex);
            if (!waiter.signalled && !waiter.aborted) {
                (*it)->sent = false;
                (*it)->given_up = false;
                (*it)->write_failures = 0;
            }
        }
    }
    waitForAnswer(waiter, kAnswerWaitMs);

    int status = 0;
    bool signalled = false;
    {
        QMutexLocker lock(&queue_mutex_);
        const auto it = findItem(item, seq);
        if (it != msg_queue_.end()) {
            msg_queue_.erase(it);
        }
        {
            QMutexLocker waiter_lock(&waiter.mutex);
            signalled = waiter.signalled;
            status = waiter.result;
        }
        // Past this point the object may be gone: nothing below touches a member.
        if (--sync_callers_ == 0) {
            callers_gone_.wakeAll();
        }
    }
    if (!signalled) {
        return ERR_TIMEOUT;
    }
    if (status == 0) {
        return ERR_NONE;
    }
    return status == 5 ? ERR_TIMEOUT : ERR_DEVICE;
}

UvcDevice::ErrorType UvcDevice::sendMsgAsync(ProtocolMsg::FrmPacket& frame)
{
    if (dev_mode_ == NET_MODE) {
        qCWarning(lcUvc) << "This function is only supported in uvc mode";
        return ERR_WRONG_MODE;
    }
    if (!linkOpen()) {
        qCWarning(lcUvc) << "uvc device" << usb_id_ << "not open yet!";
        return ERR_NOT_OPEN;
    }
    const int len = frame.len;
    if (len > kMaxFrameLen) {
        qCWarning(lcUvc, "Data len %d > uvc max payload len %d", len, kMaxFrameLen);
        return ERR_TOO_LONG;
    }
    QMutexLocker lock(&queue_mutex_);
    if (closing_) {
        qCWarning(lcUvc) << "uvc device" << usb_id_ << "is closing";
        return ERR_NOT_OPEN;
    }
    const uint16_t seq = protocol_msg_.takeSeq();
    frame.seq = seq;
    frame.flags &= static_cast<uint8_t>(~ProtocolMsg::kFlagWantResponse);
    qCDebug(lcUvc) << "sendMsgAsync, cmd_id =" << frame.cmd_id << "; cmd_set =" << frame.cmd_set
                   << "; seq =" << seq;
    protocol_msg_.frmHeaderProcessForSend(frame);
    auto entry = std::make_unique<MsgQueueItem>();
    entry->copy = QByteArray(reinterpret_cast<const char*>(&frame), len);
    entry->frame = reinterpret_cast<const uint8_t*>(entry->copy.constData());
    entry->len = len;
    entry->seq = seq;
    msg_queue_.push_back(std::move(entry));
    lock.unlock();
    wakeForFrame();
    return ERR_NONE;
}

void UvcDevice::run()
{
    if (dev_mode_ == NET_MODE) {
        qCWarning(lcUvc) << "This function is only supported in uvc mode";
        return;
    }
    qCDebug(lcUvc) << "Thread =" << QThread::currentThreadId();
    // Cycles start on a fixed 20 ms grid, so the time a cycle spends working does not stretch
    // the period; after a cycle slower than that, the grid restarts instead of catching up
    // with a burst of writes. A frame queued while the channel has been idle for a period
    // starts a cycle at once, and the grid from there: waiting for the grid would add up to
    // a whole cycle to every command that follows a pause, such as the first move of a stick.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kCycleMs);
    auto next = Clock::now();
    auto last_write = next - period;
    while (running_) {
        next += period;
        const auto now = Clock::now();
        if (next > now) {
            // A stop cuts the pause short: whoever destroys the camera waits for this thread.
            std::unique_lock<std::mutex> lock(cycle_mutex_);
            const auto idle_from = last_write + period;
            cycle_wake_.wait_until(lock, next, [this, idle_from] {
                return !running_ || (frame_queued_ && Clock::now() >= idle_from);
            });
            if (!running_) {
                break;
            }
            if (frame_queued_ && Clock::now() < next) {
                next = Clock::now();
            }
            frame_queued_ = false;
        } else {
            next = now;
        }
        rx_msg();
        if (writeNextFrame()) {
            last_write = Clock::now();
        }
        pollStatus();
    }
}

// The queue lock is never held across a transfer: a slow or stuck camera then delays only
// this thread, never a caller queueing a frame.
bool UvcDevice::writeNextFrame()
{
    uint8_t bytes[kMaxFrameLen];
    int len = 0;
    uint16_t seq = 0;
    const MsgQueueItem* item = nullptr;
    {
        QMutexLocker lock(&queue_mutex_);
        const auto it = std::find_if(msg_queue_.begin(), msg_queue_.end(), [](const auto& entry) {
            return !entry->sent && !entry->given_up;
        });
        if (it == msg_queue_.end()) {
            return false;
        }
        item = it->get();
        len = item->len;
        seq = item->seq;
        std::memcpy(bytes, item->frame, static_cast<size_t>(len));
    }
    const int res = link_->xuSetCur(xu_, kFrameSelector, bytes, len);
    QMutexLocker lock(&queue_mutex_);
    if (res != len) {
        qCWarning(lcUvc, "uvc_set_ctrl failed, expected len %d != sended len %d", len, res);
    }
    // The item is gone when its caller gave up while the write was under way.
    const auto it = findItem(item, seq);
    if (it == msg_queue_.end()) {
        return true;
    }
    if (res != len) {
        giveUpOnRefusal(it, res);
        return true;
    }
    (*it)->sent = true;
    if ((*it)->waiter == nullptr) {
        msg_queue_.erase(it);
    }
    return true;
}

// A synchronous frame given up on stays queued for its caller, who asks for the one resend
// and otherwise times out as if the camera had not answered.
void UvcDevice::giveUpOnRefusal(std::list<std::unique_ptr<MsgQueueItem>>::iterator it, int res)
{
    MsgQueueItem& item = **it;
    ++item.write_failures;
    if (res != CameraLink::kStalled && item.write_failures < kMaxWriteFailures) {
        return;
    }
    qCWarning(lcUvc) << "Frame given up after" << item.write_failures
                     << "failed writes, seq =" << item.seq << ", result =" << res;
    if (item.waiter == nullptr) {
        msg_queue_.erase(it);
    } else {
        item.given_up = true;
    }
}

void UvcDevice::pollStatus()
{
    if (!selected_) {
        return;
    }
    // Only cycles with selected_ set are counted, and the count is kept while it is clear.
    if (++poll_count_ < kStatusPollCycles) {
        return;
    }
    poll_count_ = 0;
    int ai_lock = 0;
    int gesture_lock = 0;
    int anti_flick = 0;
    int zoom_ratio = 0;
    if (getCameraStatus(ai_lock, gesture_lock, anti_flick, zoom_ratio)) {
        emit GlobalSignals::get().devStateUpdate(ai_lock, gesture_lock, anti_flick, zoom_ratio);
    }
}

void UvcDevice::rx_msg()
{
    {
        QMutexLocker lock(&queue_mutex_);
        const bool pending = std::any_of(msg_queue_.begin(), msg_queue_.end(),
                                         [](const auto& entry) { return entry->resp != nullptr; });
        if (!pending) {
            return;
        }
    }
    // A whole packet, so that header fields can be read from it whatever the block held.
    ProtocolMsg::FrmPacket block{};
    auto* bytes = reinterpret_cast<uint8_t*>(&block);
    const int res = link_->xuGet(xu_, kFrameSelector, bytes, kBlockLen, CameraLink::GET_RES);
    // A camera that left the bus fails every read until its caller gives up: one line for
    // the run of failures, not one per cycle.
    if (res < 0) {
        if (res != last_read_error_) {
            qCWarning(lcUvc) << "uvc_get_ctrl failed:" << res;
        }
        last_read_error_ = res;
        return;
    }
    last_read_error_ = 0;
    qCDebug(lcUvc) << "recv_len =" << res;
    const int count = std::min(res, kBlockLen);
    if (const int check = protocol_msg_.frmCheckAndParseForRecv(bytes, count); check != 0) {
        qCDebug(lcUvc) << "Msg check failed, ret_val =" << check;
        return;
    }
    if (block.receiver != kAppAddress) {
        qCWarning(lcUvc) << "Invalid receiver:" << block.receiver;
        return;
    }
    if ((block.flags & ProtocolMsg::kFlagResponse) == 0) {
        qCWarning(lcUvc) << "Req frame is not supported at present";
        return;
    }
    const int frame_len = block.len;
    if (frame_len < ProtocolMsg::kHeaderLen + 1) {
        qCDebug(lcUvc) << "Answer without status byte dropped, len =" << frame_len;
        return;
    }
    const uint8_t status = block.payload[0];
    const QByteArray data(reinterpret_cast<const char*>(block.payload + 1),
                          frame_len - ProtocolMsg::kHeaderLen - 1);
    QMutexLocker lock(&queue_mutex_);
    for (const auto& item : msg_queue_) {
        // The first answer counts; a repeat must not change what the caller already got.
        if (item->waiter == nullptr || item->seq != block.seq || item->answered) {
            continue;
        }
        item->answered = true;
        *item->resp = data;
        QMutexLocker waiter_lock(&item->waiter->mutex);
        item->waiter->result = status;
        item->waiter->signalled = true;
        item->waiter->cond.wakeAll();
    }
}

} // namespace kalo::pc
