/*
 * Builds a gzip-compressed tar archive entirely in memory, plus filler data to put in it. Members
 * pass through tar(), which lays out a header, the content and padding for each one, and the
 * finished tar is then compressed in a single zlib call. Timestamps, owners and modes are fixed,
 * so the tar depends only on the members' names and content. An empty result stands for failure at
 * either stage.
 */
#include "sim/camera/SimLogArchive.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace kalo::pc {

namespace {

constexpr int kBlock = 512;

// Writes width - 1 zero-padded octal digits and a NUL: 0644 in a field of 8 becomes "0000644" and
// the NUL. The value must fit in those digits, since just the leading width - 1 are copied.
void putOctal(char* field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), static_cast<size_t>(width - 1));
    field[width - 1] = '\0';
}

} // namespace

QByteArray SimLogArchive::build(const QList<Member>& members)
{
    const QByteArray archive = tar(members);
    // Even without members tar() returns its 1024 closing bytes, so an empty array can mean
    // nothing but failure.
    return archive.isEmpty() ? QByteArray() : gzip(archive);
}

QByteArray SimLogArchive::noise(qint64 size)
{
    QByteArray out(static_cast<int>(size), '\0');
    // The start value must not be zero: shifts and XORs would keep a zero state at zero forever.
    uint32_t state = 0x2545F491u;
    for (char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return out;
}

QByteArray SimLogArchive::tar(const QList<Member>& members)
{
    QByteArray out;
    for (const Member& member : members) {
        const QByteArray name = member.first.toUtf8();
        // The limit counts UTF-8 bytes, not characters; at most 99 of the field's 100 are used,
        // which leaves a terminating NUL from the zeroed header.
        if (name.isEmpty() || name.size() >= 100) {
            return {};
        }
        char header[kBlock] = {};
        std::memcpy(header, name.constData(), static_cast<size_t>(name.size()));
        putOctal(header + 100, 8, 0644);
        putOctal(header + 108, 8, 0);
        putOctal(header + 116, 8, 0);
        putOctal(header + 124, 12, member.second.size());
        putOctal(header + 136, 12, 1700000000);
        header[156] = '0';
        // Six bytes take the terminating NUL of "ustar" along, while the version "00" after it has
        // none.
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memcpy(header + 265, "root", 4);
        std::memcpy(header + 297, "root", 4);
        // The checksum counts its own field as eight blanks.
        std::memset(header + 148, ' ', 8);
        unsigned int sum = 0;
        for (const char byte : header) {
            // Summed as unsigned bytes, because a non-ASCII name would otherwise add negative
            // values where char is signed.
            sum += static_cast<unsigned char>(byte);
        }
        // The checksum field has its own form: six digits, a NUL, then a blank. Width 7 writes the
        // first seven bytes and the next line the last.
        putOctal(header + 148, 7, sum);
        header[155] = ' ';
        out.append(header, kBlock);
        out.append(member.second);
        // Fills the content up to a whole block: 700 bytes leave 188 in the last block and get 324
        // of padding. The outer remainder turns 512 into 0 when the content already ends on a
        // block.
        const int pad = (kBlock - member.second.size() % kBlock) % kBlock;
        out.append(QByteArray(pad, '\0'));
    }
    // Two zero blocks mark the end of a tar.
    out.append(QByteArray(2 * kBlock, '\0'));
    return out;
}

QByteArray SimLogArchive::gzip(const QByteArray& data)
{
    z_stream stream{};
    // 15 window bits plus 16 ask zlib for the gzip wrapper instead of the zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY)
        != Z_OK) {
        return {};
    }
    // deflateBound() needs the initialised stream to account for the gzip wrapper. With room for
    // the worst case, one deflate() call with Z_FINISH can complete the stream.
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int res = deflate(&stream, Z_FINISH);
    const auto produced = static_cast<int>(stream.total_out);
    deflateEnd(&stream);
    if (res != Z_STREAM_END) {
        return {};
    }
    out.truncate(produced);
    return out;
}

} // namespace kalo::pc
