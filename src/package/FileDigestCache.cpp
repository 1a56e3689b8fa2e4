#include "FileDigestCache.h"

#include "PackageIo.h"
#include "package/PackageLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kalo::pc {

namespace {

struct Stamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ms = 0;

    bool operator==(const Stamp& o) const
    {
        return exists == o.exists && size == o.size && modified_ms == o.modified_ms;
    }
};

// A fresh look each time: QFileInfo keeps what it saw once.
Stamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    Stamp s;
    s.exists = info.isFile();
    if (s.exists) {
        s.size = info.size();
        s.modified_ms = info.lastModified().toMSecsSinceEpoch();
    }
    return s;
}

} // namespace

FileDigestCache::FileDigestCache(int capacity)
    : capacity_(static_cast<size_t>(std::max(1, capacity)))
{
}

FileDigestCache& FileDigestCache::get()
{
    static FileDigestCache cache;
    return cache;
}

QByteArray FileDigestCache::md5(const QString& path)
{
    const Stamp before = stampOf(path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!before.exists) {
            // A file made again under the name within the same millisecond and with the same
            // size must not inherit the digest of the one that went.
            forget(path);
            qCWarning(lcPackage).noquote() << "Open file failed:" << path;
            return QByteArray();
        }
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.path == path; });
        if (it != entries_.end()) {
            if (it->size == before.size && it->modified_ms == before.modified_ms) {
                Entry hit = *it;
                entries_.erase(it);
                entries_.push_front(hit);
                return hit.md5;
            }
            entries_.erase(it);
        }
    }

    // Read without the lock, so that another caller's hit does not wait for a long read.
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly)
        || !PackageIo::streamRegion(
            &file, 0, before.size, nullptr,
            [&hash](const char* p, qint64 n) { hash.addData(p, static_cast<int>(n)); })) {
        qCWarning(lcPackage).noquote() << "Read file failed:" << path;
        return QByteArray();
    }
    const QByteArray digest = hash.result();
    if (!(stampOf(path) == before))
        return digest;

    std::lock_guard<std::mutex> lock(mutex_);
    forget(path);
    entries_.push_front(Entry{path, before.size, before.modified_ms, digest});
    if (entries_.size() > capacity_)
        entries_.pop_back();
    return digest;
}

void FileDigestCache::forget(const QString& path)
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.path == path; }),
                   entries_.end());
}

} // namespace kalo::pc
