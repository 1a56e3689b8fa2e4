#include "PackageIo.h"

#include "package/PackageLog.h"

#include <QDebug>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kalo::pc::PackageIo {

namespace {

// A device may deliver fewer bytes than asked for at a time; only running dry ends the read.
bool readFully(QIODevice* dev, char* data, qint64 length)
{
    qint64 got = 0;
    while (got < length) {
        const qint64 n = dev->read(data + got, length - got);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

} // namespace

bool regionInside(qint64 offset, qint64 length, qint64 size)
{
    // Subtracting avoids overflow in offset + length, and testing offset <= size first keeps the
    // difference non-negative: size 100, offset 90, length 20 fails as 20 > 10.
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
    return readFully(dev, out.data(), length);
}

bool streamRegion(QIODevice* src, qint64 offset, qint64 length, QIODevice* dst, const Tap& tap)
{
    // An empty region succeeds before src is looked at, so src may be null here.
    if (length == 0)
        return true;
    if (!src || !src->isOpen() || !regionInside(offset, length, src->size()) || !src->seek(offset))
        return false;
    std::vector<char> buf(static_cast<size_t>(std::min(length, kChunkSize)));
    while (length > 0) {
        // A region of 2.5 chunks goes out as 1, 1 and 0.5.
        const qint64 want = std::min<qint64>(length, static_cast<qint64>(buf.size()));
        if (!readFully(src, buf.data(), want))
            return false;
        // The tap runs before the write, so it has also seen a block whose write fails.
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

bool replaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCCritical(lcPackage).noquote() << "Rename file failed:" << from << "->" << to;
    return false;
}

} // namespace kalo::pc::PackageIo
