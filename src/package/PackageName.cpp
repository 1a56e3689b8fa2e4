#include "PackageName.h"

#include "comm/Util.h"

#include <QStringList>

namespace kalo::pc {

namespace {

const QString kCompanionPrefix = QStringLiteral("Ugsys_");

bool isVersion(const QString& text)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < '0' || c > '9')
                return false;
        }
        // verStrToUint packs each part into one byte; a larger one would spill into the next.
        if (part.toUInt() > 255)
            return false;
    }
    return true;
}

bool isStatus(const QString& text)
{
    return text == QLatin1String("release") || text == QLatin1String("test")
           || text == QLatin1String("debug");
}

} // namespace

PackageName PackageName::parse(const QString& name, const QString& prefix)
{
    PackageName parsed;
    if (prefix.isEmpty() || !name.startsWith(prefix))
        return parsed;
    const int version_end = name.indexOf('_', prefix.size());
    if (version_end < 0)
        return parsed;
    const QString version = name.mid(prefix.size(), version_end - prefix.size());
    if (!isVersion(version))
        return parsed;
    int status_end = version_end + 1;
    while (status_end < name.size() && name[status_end] != '.' && name[status_end] != '_')
        ++status_end;
    const QString status = name.mid(version_end + 1, status_end - version_end - 1);
    if (!isStatus(status))
        return parsed;
    parsed.name_ = name;
    parsed.version_ = version;
    parsed.version_number_ = Util::verStrToUint(version);
    parsed.status_ = status;
    return parsed;
}

QString PackageName::prefix(const QString& product, const QString& branch, const QString& platform)
{
    return product + "_" + branch + "_" + platform + "_";
}

QString PackageName::prefixOf(const QJsonObject& product_info)
{
    return prefix(product_info.value("product").toString(), product_info.value("branch").toString(),
                  product_info.value("platform").toString());
}

QString PackageName::fileName(const QString& prefix, const QString& version, const QString& status,
                              const QString& extension)
{
    return prefix + version + "_" + status + extension;
}

QString PackageName::companionOf(const QString& name)
{
    return kCompanionPrefix + name;
}

} // namespace kalo::pc
