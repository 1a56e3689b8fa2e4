#pragma once

#include <QJsonObject>
#include <QString>

namespace kalo::pc {

// The name of a package file: product_branch_platform_version_status followed by its
// extension (".bin" for camera firmware), where product, branch and platform may hold
// underscores themselves, so a name is only read against the prefix of a known product.
// The version is four numbers of 0 to 255 joined by dots, the status "release", "test" or
// "debug". Beside each firmware package the store keeps its per-device companion, the same
// name behind "Ugsys_".
class PackageName
{
public:
    // No package.
    PackageName() = default;

    // `name` read as a package of the product whose names begin with `prefix`; not valid
    // when it does not follow the grammar.
    static PackageName parse(const QString& name, const QString& prefix);

    // product_branch_platform_
    static QString prefix(const QString& product, const QString& branch, const QString& platform);
    // The prefix of the product that `product_info` ("product", "branch", "platform")
    // describes.
    static QString prefixOf(const QJsonObject& product_info);
    static QString fileName(const QString& prefix, const QString& version, const QString& status,
                            const QString& extension = QStringLiteral(".bin"));
    static QString companionOf(const QString& name);

    bool isValid() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; }
    QString companion() const { return companionOf(name_); }
    // Null when not valid.
    const QString& version() const { return version_; }
    unsigned int versionNumber() const { return version_number_; }
    const QString& status() const { return status_; }

private:
    QString name_;
    QString version_;
    unsigned int version_number_ = 0;
    QString status_;
};

} // namespace kalo::pc
