#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kalo::pc {

// Assembles an upgrade package from module data, with every size, offset, CRC-32 and MD5
// filled in. Used by the package tool and by tests that need packages to work on.
class PackageBuilder
{
public:
    // A data source: the file at `file` when it is set, otherwise `data`.
    struct CameraModule
    {
        uint32_t packet_id = 0;
        QString file;
        QByteArray data;
        QString name;
        uint32_t version = 0;
        uint32_t flash_start = 0;
        uint32_t flash_size = 0;
        uint32_t ram_start = 0;
        uint32_t ram_size = 0;
        uint32_t control_flag = 0;
    };

    // With camera modules, the module's data is a camera package built from them and
    // `file`/`data` are not used.
    struct Module
    {
        uint32_t device_id = 0;
        QString file;
        QByteArray data;
        QString name;
        uint32_t version = 0;
        uint32_t force_flag = 0;
        QList<CameraModule> camera_modules;
        uint32_t unite_version = 0;
    };

    QString product;
    QString branch;
    QString platform;
    QString device_type;
    uint32_t version = 0;
    uint32_t fallback_version = 0;
    QList<Module> modules;

    // Writes the package to `out_path`; on failure removes it and describes why in `error`.
    bool build(const QString& out_path, QString* error = nullptr) const;

    // The store's naming rule: product_branch_platform_version_status.bin.
    static QString packageFileName(const QString& product, const QString& branch,
                                   const QString& platform, uint32_t version,
                                   const QString& status);
};

} // namespace kalo::pc
