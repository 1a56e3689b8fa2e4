#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace kalo::pc {

// Bounded reads and copies on package files. Every region is checked against the device's
// size before it is touched, so a header word can neither move a read past the end of the
// file nor size an allocation.
namespace PackageIo {

// Block size of the streaming copies and digests: large enough that the digests, not the
// calls, set the pace.
constexpr qint64 kChunkSize = 1 << 20;

// True when [offset, offset + length) lies inside a device of `size` bytes.
bool regionInside(qint64 offset, qint64 length, qint64 size);

// Reads exactly `length` bytes at `offset` into `out`; false when the region is not inside
// the device or the device delivers fewer bytes.
bool readExact(QIODevice* dev, qint64 offset, qint64 length, QByteArray& out);

using Tap = std::function<void(const char* data, qint64 length)>;

// Streams `length` bytes from `offset` of `src` to `tap` and, when `dst` is given, appends
// them to `dst`. False on a short read or a failed write.
bool streamRegion(QIODevice* src, qint64 offset, qint64 length, QIODevice* dst, const Tap& tap);

// Writes all of `data`, feeding it to `tap` when one is given.
bool writeAll(QIODevice* dst, const QByteArray& data, const Tap& tap = Tap());

// Moves the file `from` onto `to` in one step, so that `to` names either the old file or the
// new one at every moment; a link standing at `to` is replaced, not written through. False,
// logged, when the move fails.
bool replaceFile(const QString& from, const QString& to);

} // namespace PackageIo

} // namespace kalo::pc
