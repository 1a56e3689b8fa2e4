/*
 * Picks a firmware package out of a FirmwareDir for a camera of a given release status.
 * chooseForDownload knows the version and probes for one file per status word, while chooseLatest
 * walks all names with a prefix and keeps the highest version. Both work on file names alone and
 * never open a package.
 */
#include "LocalPackageSelector.h"

#include "FirmwareDir.h"
#include "comm/Util.h"

#include <QStringList>

namespace kalo::pc {

LocalPackageSelector::DownloadChoice
LocalPackageSelector::chooseForDownload(const FirmwareDir& dir, const QString& stem,
                                        const QString& camera_status)
{
    DownloadChoice choice;
    // Returns whether the file exists, not whether it was chosen: for a camera on "release", an
    // existing test package returns true and leaves `found` false.
    const auto tryVariant = [&](const QString& variant, bool acceptable) {
        const QString name = stem + variant + ".bin";
        choice.last_tried = dir.filePath(name);
        if (!dir.holds(name))
            return false;
        if (acceptable) {
            choice.found = true;
            choice.fw = dir.filePath(name);
            choice.ug = dir.filePath("Ugsys_" + name);
        }
        return true;
    };
    // A variant that exists but does not suit the camera ends the search.
    if (tryVariant("release", true))
        return choice;
    if (tryVariant("test", camera_status != "release"))
        return choice;
    tryVariant("debug", camera_status == "debug");
    return choice;
}

LocalPackageSelector::LatestChoice LocalPackageSelector::chooseLatest(const FirmwareDir& dir,
                                                                      const QString& prefix,
                                                                      const QString& camera_status)
{
    LatestChoice best;
    for (const QString& name : dir.list(prefix)) {
        if (camera_status == "release" && !name.contains("release"))
            continue;
        if (camera_status == "test" && name.contains("debug"))
            continue;
        // The version is the text between the prefix and the next underscore: with prefix
        // "a_b_c_", the name "a_b_c_1.2.3_release.bin" gives "1.2.3".
        const QString version = name.mid(prefix.size()).split('_').front();
        const unsigned int ver = Util::verStrToUint(version);
        if (ver > best.ver) {
            best.name = name;
            best.ver = ver;
        } else if (ver == best.ver) {
            if (name.contains("release"))
                best.name = name;
            else if (name.contains("test") && best.name.contains("debug"))
                best.name = name;
        }
    }
    // A package of version 0 never beats the initial 0, but it can still set the name through the
    // tie branch, so the name is cleared here.
    if (best.ver == 0)
        best.name.clear();
    return best;
}

// The first match in this order wins when a name contains several of the words; a name with
// neither "release" nor "test" counts as "debug".
QString LocalPackageSelector::statusOfName(const QString& name)
{
    if (name.contains("release"))
        return QStringLiteral("release");
    if (name.contains("test"))
        return QStringLiteral("test");
    return QStringLiteral("debug");
}

} // namespace kalo::pc
