#include "RegionDigests.h"

#include "PackageIo.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kalo::pc {

namespace {

constexpr qint64 kParallelBytes = 4 * PackageIo::kChunkSize;

struct Block
{
    const char* data = nullptr;
    qint64 pos = 0;
    qint64 length = 0;
};

// One digest in progress. The hash object exists only while its region is being read, so
// a package with many small modules does not hold a hash state per module at once.
struct Stream
{
    RegionDigests::Kind kind = RegionDigests::Md5;
    // Spanned by the parts, which lie inside in file order.
    qint64 start = 0;
    qint64 end = 0;
    RegionDigests::Parts parts;
    qint64 total = 0;
    size_t result = 0;
    std::unique_ptr<QCryptographicHash> md5;
    uLong crc = crc32_z(0, Z_NULL, 0);
    qint64 fed = 0;
    QByteArray digest;
};

// A lane is a run of streams that do not overlap each other, consumed by one thread in
// file order.
struct Lane
{
    std::vector<Stream> streams;
    size_t cursor = 0;

    void feed(const Block& b)
    {
        const qint64 block_end = b.pos + b.length;
        while (cursor < streams.size() && streams[cursor].end <= b.pos)
            ++cursor;
        for (size_t i = cursor; i < streams.size() && streams[i].start < block_end; ++i) {
            Stream& s = streams[i];
            for (const auto& part : s.parts) {
                const qint64 from = std::max(part.first, b.pos);
                const qint64 to = std::min(part.first + part.second, block_end);
                if (from < to)
                    feed(s, b.data + (from - b.pos), to - from);
            }
            if (s.md5 && s.fed == s.total) {
                s.digest = s.md5->result();
                s.md5.reset();
            }
        }
    }

    static void feed(Stream& s, const char* p, qint64 n)
    {
        if (s.kind == RegionDigests::Md5) {
            if (!s.md5)
                s.md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
            s.md5->addData(p, static_cast<int>(n));
        } else {
            s.crc = crc32_z(s.crc, reinterpret_cast<const Bytef*>(p), static_cast<z_size_t>(n));
        }
        s.fed += n;
    }
};

// Sorted, merged spans that cover every stream and the sink's regions: the parts of the
// file that are read.
std::vector<std::pair<qint64, qint64>> coverage(const std::vector<Lane>& lanes,
                                                const RegionDigests::Sink* sink)
{
    std::vector<std::pair<qint64, qint64>> spans;
    for (const Lane& lane : lanes)
        for (const Stream& s : lane.streams)
            for (const auto& part : s.parts)
                spans.emplace_back(part.first, part.first + part.second);
    if (sink) {
        for (const auto& region : sink->regions) {
            if (region.second > 0)
                spans.emplace_back(region.first, region.first + region.second);
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

// Reads the covered spans block by block into buffers the caller supplies.
class BlockReader
{
public:
    BlockReader(QIODevice* dev, std::vector<std::pair<qint64, qint64>> spans)
        : dev_(dev)
        , spans_(std::move(spans))
    {
        if (!spans_.empty())
            pos_ = spans_.front().first;
    }

    // Fills `buf` (kChunkSize bytes) with the next block; false at the end (`failed()`
    // tells whether a read broke off).
    bool next(char* buf, Block& block)
    {
        while (span_ < spans_.size() && pos_ >= spans_[span_].second) {
            ++span_;
            if (span_ < spans_.size())
                pos_ = spans_[span_].first;
        }
        if (span_ >= spans_.size())
            return false;
        const qint64 want = std::min(PackageIo::kChunkSize, spans_[span_].second - pos_);
        if (!dev_->seek(pos_)) {
            failed_ = true;
            return false;
        }
        qint64 got = 0;
        while (got < want) {
            const qint64 n = dev_->read(buf + got, want - got);
            if (n <= 0) {
                failed_ = true;
                return false;
            }
            got += n;
        }
        block = Block{buf, pos_, want};
        pos_ += want;
        return true;
    }
    bool failed() const { return failed_; }

private:
    QIODevice* dev_;
    std::vector<std::pair<qint64, qint64>> spans_;
    size_t span_ = 0;
    qint64 pos_ = 0;
    bool failed_ = false;
};

// Runs every lane on its own thread over the same sequence of blocks, kept in a ring of
// buffers. The reading thread refills a slot once every lane has consumed it, so a lane
// with less work per block can run ahead of a busier one by up to the ring's length.
class LanePipeline
{
public:
    static constexpr size_t kSlots = 8;

    explicit LanePipeline(std::vector<Lane>& lanes)
        : lanes_(lanes)
    {
        for (Slot& slot : slots_)
            slot.buffer.resize(static_cast<size_t>(PackageIo::kChunkSize));
        for (size_t i = 0; i < lanes_.size(); ++i)
            threads_.emplace_back([this, i] { run(i); });
    }
    ~LanePipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        published_cv_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Reads every block with `reader` and hands each to `sink` and to all lanes.
    void pump(BlockReader& reader, const RegionDigests::Sink* sink)
    {
        for (uint64_t seq = 0;; ++seq) {
            Slot& slot = slots_[seq % kSlots];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                freed_cv_.wait(lock, [&] { return slot.pending == 0; });
            }
            Block block;
            if (!reader.next(slot.buffer.data(), block))
                return;
            if (sink)
                sink->take(block.pos, block.data, block.length);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.block = block;
                slot.pending = lanes_.size();
                published_ = seq + 1;
            }
            published_cv_.notify_all();
        }
    }

private:
    struct Slot
    {
        std::vector<char> buffer;
        Block block;
        size_t pending = 0;
    };

    void run(size_t lane)
    {
        for (uint64_t seq = 0;; ++seq) {
            Slot& slot = slots_[seq % kSlots];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                published_cv_.wait(lock, [&] { return closed_ || published_ > seq; });
                if (published_ <= seq)
                    return;
            }
            lanes_[lane].feed(slot.block);
            bool freed = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                freed = --slot.pending == 0;
            }
            if (freed)
                freed_cv_.notify_one();
        }
    }

    std::vector<Lane>& lanes_;
    Slot slots_[kSlots];
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable published_cv_;
    std::condition_variable freed_cv_;
    uint64_t published_ = 0;
    bool closed_ = false;
};

} // namespace

// The streaming counterpart of LanePipeline: blocks come from the caller instead of a
// reader, and lanes and streams are added while the threads run. A new stream starts at or
// after the bytes already handed over, so no block a lane has consumed could have held any
// of it; the lane's lock keeps the insertion and the lane's feeding apart.
class RegionDigests::LiveStream
{
public:
    static constexpr size_t kSlots = 8;

    LiveStream()
        : max_lanes_(static_cast<size_t>(std::max(1, QThread::idealThreadCount())))
    {
    }
    ~LiveStream() { close(); }

    qint64 position() const { return pos_; }

    void add(Stream stream)
    {
        LiveLane* target = nullptr;
        for (const auto& lane : lanes_) {
            if (lane->end <= stream.start) {
                target = lane.get();
                break;
            }
        }
        if (!target && lanes_.size() < max_lanes_) {
            lanes_.push_back(std::make_unique<LiveLane>());
            target = lanes_.back().get();
            uint64_t first = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                first = published_;
            }
            target->thread = std::thread([this, target, first] { run(target, first); });
        }
        if (!target) {
            // More overlapping streams than cores: the least loaded lane takes it.
            target
                = std::min_element(lanes_.begin(), lanes_.end(), [](const auto& a, const auto& b) {
                      return a->end < b->end;
                  })->get();
        }
        target->end = std::max(target->end, stream.end);
        std::lock_guard<std::mutex> lock(target->mutex);
        auto& streams = target->lane.streams;
        const auto at = std::upper_bound(
            streams.begin() + static_cast<std::ptrdiff_t>(target->lane.cursor), streams.end(),
            stream.start, [](qint64 start, const Stream& s) { return start < s.start; });
        streams.insert(at, std::move(stream));
    }

    void feed(const char* data, qint64 length)
    {
        while (length > 0) {
            const qint64 n = std::min(length, PackageIo::kChunkSize);
            if (!lanes_.empty())
                publish(data, n);
            pos_ += n;
            data += n;
            length -= n;
        }
    }

    // Ends the threads once they have consumed every published block.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        published_cv_.notify_all();
        for (const auto& lane : lanes_) {
            if (lane->thread.joinable())
                lane->thread.join();
        }
    }

    template<typename F>
    void forEachStream(F f)
    {
        for (const auto& lane : lanes_)
            for (Stream& s : lane->lane.streams)
                f(s);
    }

private:
    struct LiveLane
    {
        Lane lane;
        qint64 end = 0;
        std::mutex mutex;
        std::thread thread;
    };
    struct Slot
    {
        std::vector<char> buffer;
        Block block;
        size_t pending = 0;
    };

    void publish(const char* data, qint64 n)
    {
        Slot& slot = slots_[next_ % kSlots];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            freed_cv_.wait(lock, [&] { return slot.pending == 0; });
        }
        if (slot.buffer.empty())
            slot.buffer.resize(static_cast<size_t>(PackageIo::kChunkSize));
        std::memcpy(slot.buffer.data(), data, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.block = Block{slot.buffer.data(), pos_, n};
            slot.pending = lanes_.size();
            published_ = ++next_;
        }
        published_cv_.notify_all();
    }

    void run(LiveLane* lane, uint64_t first)
    {
        for (uint64_t seq = first;; ++seq) {
            Slot& slot = slots_[seq % kSlots];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                published_cv_.wait(lock, [&] { return closed_ || published_ > seq; });
                if (published_ <= seq)
                    return;
            }
            {
                std::lock_guard<std::mutex> lock(lane->mutex);
                lane->lane.feed(slot.block);
            }
            bool freed = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                freed = --slot.pending == 0;
            }
            if (freed)
                freed_cv_.notify_one();
        }
    }

    const size_t max_lanes_;
    std::vector<std::unique_ptr<LiveLane>> lanes_;
    Slot slots_[kSlots];
    qint64 pos_ = 0;
    uint64_t next_ = 0;
    std::mutex mutex_;
    std::condition_variable published_cv_;
    std::condition_variable freed_cv_;
    uint64_t published_ = 0;
    bool closed_ = false;
};

RegionDigests::RegionDigests() = default;

RegionDigests::~RegionDigests() = default;

namespace {

// The parts without the empty ones, in `kept`; false when they are out of file order or
// overlap.
bool joinedParts(const RegionDigests::Parts& parts, RegionDigests::Parts& kept)
{
    kept.clear();
    qint64 end = 0;
    for (const auto& part : parts) {
        if (part.second == 0)
            continue;
        if (part.first < end || part.second < 0)
            return false;
        kept.push_back(part);
        end = part.first + part.second;
    }
    return true;
}

Stream streamOf(RegionDigests::Kind kind, const RegionDigests::Parts& parts, size_t result)
{
    Stream stream;
    stream.kind = kind;
    stream.start = parts.front().first;
    stream.end = parts.back().first + parts.back().second;
    stream.parts = parts;
    for (const auto& part : parts)
        stream.total += part.second;
    stream.result = result;
    return stream;
}

} // namespace

qint64 RegionDigests::Region::total() const
{
    qint64 sum = 0;
    for (const auto& part : parts)
        sum += part.second;
    return sum;
}

void RegionDigests::request(Kind kind, qint64 offset, qint64 length)
{
    add(kind, Parts{{offset, length}});
}

bool RegionDigests::requestJoined(Kind kind, const Parts& parts)
{
    Parts kept;
    if (!joinedParts(parts, kept))
        return false;
    if (kept.empty())
        kept.emplace_back(0, 0);
    add(kind, std::move(kept));
    return true;
}

void RegionDigests::add(Kind kind, Parts parts)
{
    Key key{kind, parts};
    if (index_.count(key))
        return;
    index_.emplace(std::move(key), regions_.size());
    regions_.push_back(Region{kind, std::move(parts)});
    results_.emplace_back();
    const Region& reg = regions_.back();
    if (live_ && reg.total() > 0 && reg.start() >= live_->position())
        live_->add(streamOf(kind, reg.parts, results_.size() - 1));
}

void RegionDigests::beginStream()
{
    live_ = std::make_unique<LiveStream>();
}

void RegionDigests::feed(const char* data, qint64 length)
{
    if (live_)
        live_->feed(data, length);
}

void RegionDigests::endStream()
{
    if (!live_)
        return;
    live_->close();
    live_->forEachStream([this](Stream& s) {
        if (s.fed != s.total)
            return;
        Result& r = results_[s.result];
        if (s.kind == Md5)
            r.md5 = s.digest;
        else
            r.crc32 = static_cast<uint32_t>(s.crc);
        r.done = true;
    });
    live_.reset();
}

bool RegionDigests::compute(QIODevice* dev, const Sink* sink)
{
    // Interval partitioning: each region goes to the first lane whose last region ended
    // before it starts, so the number of lanes is the deepest overlap of digest streams
    // (package, module, camera package, camera module: four at most in a sound package).
    // Regions are placed in start order, so every lane's streams stay sorted by start.
    std::vector<size_t> order;
    for (size_t i = 0; i < regions_.size(); ++i) {
        if (results_[i].done)
            continue;
        if (regions_[i].total() == 0) {
            Result& r = results_[i];
            r.md5 = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5);
            r.crc32 = 0;
            r.done = true;
            continue;
        }
        order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return regions_[a].start() < regions_[b].start(); });

    const size_t max_lanes = static_cast<size_t>(std::max(1, QThread::idealThreadCount()));
    std::vector<Lane> lanes;
    std::vector<qint64> lane_end;
    for (size_t i : order) {
        const Region& reg = regions_[i];
        size_t lane = 0;
        while (lane < lanes.size() && lane_end[lane] > reg.start())
            ++lane;
        if (lane == lanes.size()) {
            if (lanes.size() < max_lanes) {
                lanes.emplace_back();
                lane_end.push_back(0);
            } else {
                // More overlapping streams than cores: the least loaded lane takes it and
                // feeds its streams one after the other within each block.
                lane = static_cast<size_t>(std::min_element(lane_end.begin(), lane_end.end())
                                           - lane_end.begin());
            }
        }
        lanes[lane].streams.push_back(streamOf(reg.kind, reg.parts, i));
        lane_end[lane] = std::max(lane_end[lane], reg.end());
    }
    const auto spans = coverage(lanes, sink);
    if (spans.empty())
        return true;
    if (!dev || !dev->isOpen())
        return false;

    qint64 covered = 0;
    for (const auto& span : spans)
        covered += span.second - span.first;
    BlockReader reader(dev, spans);
    // Threads pay off only once there is more to digest than a few blocks.
    if (lanes.size() <= 1 || covered < kParallelBytes) {
        std::vector<char> buffer(static_cast<size_t>(std::min(PackageIo::kChunkSize, covered)));
        Block block;
        while (reader.next(buffer.data(), block)) {
            if (sink)
                sink->take(block.pos, block.data, block.length);
            for (Lane& lane : lanes)
                lane.feed(block);
        }
    } else {
        LanePipeline pipeline(lanes);
        pipeline.pump(reader, sink);
    }
    if (reader.failed())
        return false;

    for (Lane& lane : lanes) {
        for (Stream& s : lane.streams) {
            if (s.fed != s.total)
                return false;
            Result& r = results_[s.result];
            if (s.kind == Md5)
                r.md5 = s.digest;
            else
                r.crc32 = static_cast<uint32_t>(s.crc);
            r.done = true;
        }
    }
    return true;
}

const RegionDigests::Result* RegionDigests::find(Kind kind, const Parts& parts) const
{
    const auto it = index_.find(Key{kind, parts});
    if (it == index_.end() || !results_[it->second].done)
        return nullptr;
    return &results_[it->second];
}

QByteArray RegionDigests::md5(qint64 offset, qint64 length) const
{
    const Result* r = find(Md5, Parts{{offset, length}});
    return r ? r->md5 : QByteArray();
}

std::optional<uint32_t> RegionDigests::crc32(qint64 offset, qint64 length) const
{
    const Result* r = find(Crc32, Parts{{offset, length}});
    if (!r)
        return std::nullopt;
    return r->crc32;
}

QByteArray RegionDigests::md5(const Parts& parts) const
{
    Parts kept;
    if (!joinedParts(parts, kept))
        return QByteArray();
    if (kept.empty())
        kept.emplace_back(0, 0);
    const Result* r = find(Md5, kept);
    return r ? r->md5 : QByteArray();
}

std::optional<uint32_t> RegionDigests::crc32(const Parts& parts) const
{
    Parts kept;
    if (!joinedParts(parts, kept))
        return std::nullopt;
    if (kept.empty())
        kept.emplace_back(0, 0);
    const Result* r = find(Crc32, kept);
    if (!r)
        return std::nullopt;
    return r->crc32;
}

bool DisjointRegions::add(qint64 offset, qint64 length)
{
    if (length <= 0)
        return true;
    const qint64 end = offset + length;
    auto next = ends_by_start_.lower_bound(offset);
    if (next != ends_by_start_.end()) {
        if (next->first == offset)
            return next->second == end;
        if (next->first < end)
            return false;
    }
    if (next != ends_by_start_.begin()) {
        auto prev = std::prev(next);
        if (prev->second > offset)
            return false;
    }
    ends_by_start_.emplace(offset, end);
    return true;
}

} // namespace kalo::pc
