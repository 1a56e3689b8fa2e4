#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace kalo::pc {

// Digests of many regions of one file, computed in a single sequential read. Verification
// first names every region it will check, then reads the file once while one thread per
// overlapping digest stream consumes each block, and finally compares in its own order.
class RegionDigests
{
public:
    enum Kind { Md5, Crc32 };
    // Regions as offset and length.
    using Parts = std::vector<std::pair<qint64, qint64>>;

    RegionDigests();
    ~RegionDigests();

    // Regions must lie inside the device that compute() reads; a repeated request is
    // computed once.
    void request(Kind kind, qint64 offset, qint64 length);
    // One digest over several regions, their bytes taken one after the other as if they
    // were one run, so that a copy that joins parts of the file gets its digest from the
    // same read. Empty parts are left out. The parts must come in file order without
    // overlapping, since each digest is fed in file order; false, and nothing requested,
    // when they do not.
    bool requestJoined(Kind kind, const Parts& parts);

    // Streaming: the device's bytes handed over in file order, from offset 0, as they
    // arrive, and digested on threads of their own while the caller goes on receiving. A
    // region requested while streaming is digested from the stream when none of its bytes
    // has been handed over yet; any other is left to compute(), which reads it from the
    // device. Nothing but the handed-over blocks in flight is held, whatever the file's size.
    void beginStream();
    void feed(const char* data, qint64 length);
    // Waits for the digests of everything fed; a region fed whole is done from then on.
    void endStream();

    // Takes the bytes of its regions as compute() reads them, so that a copy of part of the
    // file costs no read of its own. Every byte of the regions is handed over once, in file
    // order, on the thread that called compute(), while the digests run on theirs.
    struct Sink
    {
        std::vector<std::pair<qint64, qint64>> regions; // offset, length
        // A block of the file at `pos`; it may reach beyond the sink's regions.
        std::function<void(qint64 pos, const char* data, qint64 length)> take;
    };

    // False when the device could not deliver the requested bytes. With a sink, its regions
    // are read too, digested or not.
    bool compute(QIODevice* dev, const Sink* sink = nullptr);

    // The MD5 digest of a requested region, or an empty array when it was not computed.
    QByteArray md5(qint64 offset, qint64 length) const;
    std::optional<uint32_t> crc32(qint64 offset, qint64 length) const;
    QByteArray md5(const Parts& parts) const;
    std::optional<uint32_t> crc32(const Parts& parts) const;

private:
    struct Region
    {
        Kind kind;
        Parts parts;
        qint64 start() const { return parts.front().first; }
        qint64 end() const { return parts.back().first + parts.back().second; }
        qint64 total() const;
    };
    struct Result
    {
        QByteArray md5;
        uint32_t crc32 = 0;
        bool done = false;
    };
    using Key = std::pair<int, Parts>;
    class LiveStream;

    void add(Kind kind, Parts parts);
    const Result* find(Kind kind, const Parts& parts) const;

    std::vector<Region> regions_;
    std::vector<Result> results_;
    std::map<Key, size_t> index_;
    std::unique_ptr<LiveStream> live_;
};

// Data regions of the modules of one package. Regions may repeat exactly (two headers naming
// the same data) but must not overlap otherwise: overlapping regions let a small file demand
// digests over far more bytes than it holds.
class DisjointRegions
{
public:
    // False when [offset, offset + length) overlaps a region added before without being
    // identical to it. Empty regions never overlap.
    bool add(qint64 offset, qint64 length);

private:
    std::map<qint64, qint64> ends_by_start_;
};

} // namespace kalo::pc
