#include "PackageIo.h"

#include <QIODevice>

#include <algorithm>
#include <vector>

namespace kalo::pc::PackageIo {

bool regionInside(qint64 offset, qint64 length, qint64 size)
{
    return offset >= 0 && length >= 0 && size >= 0 && offset <= size && length <= size - offset;
}

bool readExact(QIODevice* dev, qint64 offset, qint64 length, QByteArray& out)
{
    out.clear();
    if (!dev || !dev->isOpen() || !regionInside(offset, length, dev->size()))
        return false;
    if (!dev->seek(offset))
        return false;
    out.resize(static_cast<int>(length));
    qint64 got = 0;
    while (got < length) {
        const qint64 n = dev->read(out.data() + got, length - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool streamRegion(QIODevice* src, qint64 offset, qint64 length, QIODevice* dst, const Tap& tap)
{
    if (length == 0)
        return true;
    if (!src || !src->isOpen() || !regionInside(offset, length, src->size()) || !src->seek(offset))
        return false;
    std::vector<char> buf(static_cast<size_t>(std::min(length, kChunkSize)));
    while (length > 0) {
        const qint64 want = std::min<qint64>(length, static_cast<qint64>(buf.size()));
        qint64 got = 0;
        while (got < want) {
            const qint64 n = src->read(buf.data() + got, want - got);
            if (n <= 0)
                return false;
            got += n;
        }
        if (tap)
            tap(buf.data(), want);
        if (dst && dst->write(buf.data(), want) != want)
            return false;
        length -= want;
    }
    return true;
}

bool writeAll(QIODevice* dst, const QByteArray& data, const Tap& tap)
{
    if (tap)
        tap(data.constData(), data.size());
    return dst->write(data) == data.size();
}

} // namespace kalo::pc::PackageIo
