#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <mutex>

namespace kalo::pc {

// MD5 digests of whole files, kept for the few files asked about last. A camera's query
// names the digest of a package that may be hundreds of megabytes; reading it again for
// every query would hold the PC-side service's only thread for most of a second. An entry
// holds while the file keeps its path, size and modification time: a package rewritten in
// place gets a new time, and one moved onto its name (how packages arrive) does too.
class FileDigestCache
{
public:
    static constexpr int kEntries = 8;

    explicit FileDigestCache(int capacity = kEntries);

    // The cache of the PC-side service.
    static FileDigestCache& get();

    // The digest of the file at `path`, or an empty array, logged, when it cannot be read.
    // A file that changes while it is read is digested but not kept.
    QByteArray md5(const QString& path);

private:
    struct Entry
    {
        QString path;
        qint64 size = 0;
        qint64 modified_ms = 0;
        QByteArray md5;
    };

    // With mutex_ held.
    void forget(const QString& path);

    const size_t capacity_;
    std::mutex mutex_;
    // Newest first.
    std::deque<Entry> entries_;
};

} // namespace kalo::pc
