/*
 * Finds the newest package for a device among the files of one directory and decides which of its
 * files may be served. latest() reads product, version and status from the file names alone,
 * keeping just those that servedPath() accepts. Only the winner is opened, for its MD5, which is
 * cached. The directory is listed anew on each call, so added or removed files take effect at
 * once.
 */
#include "SimCloudCatalog.h"

#include "comm/Util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kalo::pc {

namespace {

// Breaks ties between files of the same version; anything other than release or test ranks lowest.
int statusRank(const QString& status)
{
    if (status == "release")
        return 3;
    if (status == "test")
        return 2;
    return 1;
}

// Accepts the wanted status or a more mature one: "test" also takes a release, and any value
// besides "release" and "test" takes everything.
bool acceptable(const QString& wanted, const QString& offered)
{
    if (wanted == "release")
        return offered == "release";
    if (wanted == "test")
        return offered == "release" || offered == "test";
    return true;
}

} // namespace

SimCloudCatalog::SimCloudCatalog(QString root)
    : root_(QDir(root).absolutePath())
{
}

SimCloudCatalog::Entry SimCloudCatalog::latest(const QString& product, const QString& branch,
                                               const QString& platform, const QString& status) const
{
    static const QRegularExpression tail(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+(?:\\.[0-9]+){3})_(release|test|debug)\\.(bin|dmg)")));
    const QString prefix = product + "_" + branch + "_" + platform + "_";
    Entry best;
    unsigned int best_ver = 0;
    const QStringList names = QDir(root_).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || servedPath(name).isEmpty())
            continue;
        const QRegularExpressionMatch m = tail.match(name.mid(prefix.size()));
        if (!m.hasMatch() || !acceptable(status, m.captured(2)))
            continue;
        const unsigned int ver = Util::verStrToUint(m.captured(1));
        const bool better
            = best.name.isEmpty() || ver > best_ver
              || (ver == best_ver && statusRank(m.captured(2)) > statusRank(best.status));
        if (!better)
            continue;
        best.name = name;
        best.version = m.captured(1);
        best.status = m.captured(2);
        best_ver = ver;
    }
    if (!best.name.isEmpty()) {
        best.size = QFileInfo(root_ + "/" + best.name).size();
        best.md5 = md5Of(root_ + "/" + best.name);
    }
    return best;
}

QString SimCloudCatalog::md5Of(const QString& path) const
{
    const QFileInfo info(path);
    const auto known = digests_.constFind(path);
    // A cached digest holds only while size and modification time are unchanged, so a replaced
    // file is hashed again.
    if (known != digests_.constEnd() && known->size == info.size()
        && known->modified == info.lastModified())
        return known->md5;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    const QString md5 = QString::fromLatin1(hash.result().toHex());
    digests_.insert(path, {info.size(), info.lastModified(), md5});
    return md5;
}

QString SimCloudCatalog::servedPath(const QString& name) const
{
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains(".."))
        return QString();
    const QFileInfo info(root_ + "/" + name);
    const QString root = QFileInfo(root_).canonicalFilePath();
    // Canonical paths resolve symbolic links, so a link that leads out of the root is refused. The
    // added slash keeps a sibling such as /srv/pkg2 from matching the root /srv/pkg.
    if (!info.isFile() || root.isEmpty() || !info.canonicalFilePath().startsWith(root + "/"))
        return QString();
    return info.absoluteFilePath();
}

} // namespace kalo::pc
