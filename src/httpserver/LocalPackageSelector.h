#pragma once

#include <QString>

namespace kalo::pc {

class FirmwareDir;

// Which local package a camera gets, by the camera's release status: a camera on "release"
// takes only release packages, one on "test" release or test packages, and one on any
// other status every package.
class LocalPackageSelector
{
public:
    struct DownloadChoice
    {
        bool found = false;
        // The chosen package and its per-device companion, when found.
        QString fw;
        QString ug;
        // The last path looked at, for the answer when nothing fits.
        QString last_tried;
    };

    struct LatestChoice
    {
        // Empty when no package fits or the best one has version 0.
        QString name;
        unsigned int ver = 0;
    };

    // The package of one version: `stem` is product_branch_platform_version_ and only the
    // status field that follows is varied, release first, then test, then debug.
    static DownloadChoice chooseForDownload(const FirmwareDir& dir, const QString& stem,
                                            const QString& camera_status);

    // The newest package whose name starts with `prefix` (product_branch_platform_); among
    // equal versions release beats test and test beats debug.
    static LatestChoice chooseLatest(const FirmwareDir& dir, const QString& prefix,
                                     const QString& camera_status);

    // "release", "test" or "debug" by the words a package name contains.
    static QString statusOfName(const QString& name);
};

} // namespace kalo::pc
