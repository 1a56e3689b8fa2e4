#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace kalo::pc {

// The packages of the cloud stand-in: the files of one directory named by the store's
// rule, product_branch_platform_version_status followed by ".bin" (camera firmware) or
// ".dmg" (the PC software image).
class SimCloudCatalog
{
public:
    struct Entry
    {
        QString name;
        QString version;
        QString status;
        qint64 size = 0;
        // Lower-case hex.
        QString md5;
    };

    explicit SimCloudCatalog(QString root);

    // The newest package of a product that a querier on `status` may take: "release" takes
    // only release packages, "test" release and test ones, anything else all three. Among
    // equal versions release beats test and test beats debug. An empty name when none fits.
    Entry latest(const QString& product, const QString& branch, const QString& platform,
                 const QString& status) const;

    // Path of a file served by name, or an empty string when the name is not a plain file of
    // the directory (no separators, no "..", no link leading out of it).
    QString servedPath(const QString& name) const;

private:
    struct Digest
    {
        qint64 size = 0;
        QDateTime modified;
        QString md5;
    };

    // Hex MD5 of a served file; a file is hashed again only when its size or time changed, so
    // a query does not read a large package through on the thread that answers it.
    QString md5Of(const QString& path) const;

    QString root_;
    mutable QHash<QString, Digest> digests_;
};

} // namespace kalo::pc
