#pragma once

#include <QByteArray>
#include <QIODevice>

namespace qhttp {

// Bytes read from a socket and not yet parsed. The storage is kept from one read to the
// next: a fresh buffer per read costs page faults that show at gigabytes per second. When
// a body piece shared the storage and is still referenced, the next read gets a new one.
class ReadBuffer
{
public:
    explicit ReadBuffer(int capacity)
        : capacity_(capacity)
    {
        bytes_.reserve(capacity);
    }

    // Reads what the device has, up to the capacity, once everything before was parsed.
    bool fill(QIODevice* device)
    {
        if (pos_ < bytes_.size()) {
            return true;
        }
        clear();
        const qint64 available = device ? device->bytesAvailable() : 0;
        if (available <= 0) {
            return false;
        }
        bytes_.resize(static_cast<int>(qMin<qint64>(available, capacity_)));
        const qint64 n = device->read(bytes_.data(), bytes_.size());
        bytes_.resize(static_cast<int>(qMax<qint64>(n, 0)));
        return n > 0;
    }

    void clear()
    {
        bytes_.resize(0);
        pos_ = 0;
    }

    bool hasUnparsed() const { return pos_ < bytes_.size(); }
    const QByteArray& bytes() const { return bytes_; }
    int pos() const { return pos_; }
    void consume(size_t n) { pos_ += static_cast<int>(n); }

private:
    int capacity_;
    QByteArray bytes_;
    int pos_ = 0;
};

} // namespace qhttp
