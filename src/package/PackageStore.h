#pragma once

#include "PackageName.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kalo::pc {

class RegionDigests;

// The firmware directory: which of its names count as present, which package of a product
// is the newest, and the per-device companion of each package, derived when missing. A name
// counts as present only when it is a regular file that really lies inside the directory,
// so that a link placed there cannot hand out, digest or overwrite a file from elsewhere on
// this machine. An existing companion is later sent to cameras without any check, which is
// why a derived one appears under its name only once complete.
class PackageStore
{
public:
    enum Derivation { Present, Derived, SourceInvalid, GenerateFailed };

    struct DownloadChoice
    {
        bool found = false;
        // The chosen package, when found.
        QString name;
        // The last path looked at, for the answer when nothing fits.
        QString last_tried;
    };

    // A slash is appended to `path` when it lacks one.
    explicit PackageStore(QString path);

    // The application's store, see AppDirs::firmwareDir().
    static QString applicationDir();

    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + name; }
    bool holds(const QString& name) const;
    // The present names that start with `prefix` (case-sensitive), in directory order.
    QStringList names(const QString& prefix) const;
    // The present names of `prefix` that follow the package-name grammar.
    QList<PackageName> packages(const QString& prefix) const;

    // True when `part` of a file name can neither leave the directory nor name a different
    // one: no slash, no backslash, no two dots in a row, no NUL (where the system would end
    // the name).
    static bool isSafeNamePart(const QString& part);

    // The newest package of `prefix` that a camera on `camera_status` may take: a camera on
    // "release" takes only release packages, one on "test" all but debug packages, any other
    // (or none) every package. Among equal versions release beats test and test beats
    // debug. Version 0 ranks below every other, and of version 0 only a release package is
    // chosen; not valid when nothing fits.
    PackageName newest(const QString& prefix, const QString& camera_status) const;

    // The package of one version that a camera on `camera_status` gets: release first,
    // then test (not for a release camera), then debug (for a debug camera only). A variant
    // that is present but does not suit the camera ends the search.
    DownloadChoice chooseForDownload(const QString& prefix, const QString& version,
                                     const QString& camera_status) const;

    // The companion of the package `name`: kept when present, otherwise derived after
    // verifying the package against `product_info`, in one read of the package.
    Derivation ensureCompanion(const QString& name, const QJsonObject& product_info) const;
    // Derives the companion whether or not one is present, verifying with `digests` taken
    // beforehand (while the package arrived, say): only what they lack is read.
    Derivation deriveCompanion(const QString& name, const QJsonObject& product_info,
                               RegionDigests& digests) const;

    // Removes the package `name` and its companion; a name that could leave the directory
    // is refused.
    void removeWithCompanion(const QString& name) const;
    void remove(const QString& name) const;
    // Removes the hidden partial files ("." names ending in ".part" or ".cam_temp") that a
    // run ended forcibly left behind, with one log line when there were any; packages and
    // everything else stay. Meant for start-up, before anything writes into the directory.
    // Returns how many were removed.
    int removeLeftovers() const;

private:
    QString path_;
};

} // namespace kalo::pc
