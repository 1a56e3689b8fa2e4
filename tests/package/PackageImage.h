#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

// An upgrade package held in memory and addressed by raw field offsets, independent of the
// library's header structures, so that a test can break one field and re-seal exactly the
// checksums that guard the fields it did not mean to break.
struct PackageImage
{
    // Field offsets inside the four 256-byte headers.
    enum PkgField : int {
        kMagic = 0x00,
        kHeadSize = 0x04,
        kTotalSize = 0x08,
        kModuleNumber = 0x0C,
        kProduct = 0x10,
        kBranch = 0x20,
        kVersion = 0x30,
        kPkgMd5 = 0x38,
        kPlatform = 0x48,
        kInfoCrc = 0xFC,
    };
    enum MdlField : int {
        kDevId = 0x00,
        kSize = 0x04,
        kOffset = 0x08,
        kCrc = 0x44,
        kMdlMd5 = 0x48
    };
    enum CamField : int {
        kCamMagic = 0x00,
        kCamHeadSize = 0x04,
        kUniteSize = 0x08,
        kCamModuleNumber = 0x0C,
        kCamMd5 = 0x14,
    };
    enum CamMdlField : int {
        kPacketId = 0x00,
        kPacketSize = 0x04,
        kPacketOffset = 0x08,
        kPacketMd5 = 0x44,
    };

    QByteArray bytes;

    // Camera package with packets 0, 3 and 7 as module 0 (device id 1), then device ids 2
    // and 3, built with the library's builder. Packet i holds packetData(id).
    static PackageImage standard();
    static QByteArray packetData(uint32_t id);
    static QByteArray moduleData(uint32_t device_id);
    // The product, branch and platform the standard package is for.
    static QJsonObject standardInfo()
    {
        return {{"product", "Pravix_kivu_2P"}, {"branch", "OA_E"}, {"platform", "Hi3516DV300"}};
    }
    static QString standardName() { return "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin"; }

    uint32_t u32(qint64 pos) const;
    void setU32(qint64 pos, uint32_t value);
    void setText(qint64 pos, int width, const QByteArray& text);
    void flip(qint64 pos);

    static qint64 moduleHeader(int k) { return 256 * (k + 1); }
    qint64 cameraBase() const { return u32(moduleHeader(0) + kOffset); }
    qint64 camModuleHeader(int i) const { return cameraBase() + 256 * (i + 1); }
    qint64 packetPos(int i) const { return cameraBase() + u32(camModuleHeader(i) + kPacketOffset); }
    qint64 moduleDataPos(int k) const { return u32(moduleHeader(k) + kOffset); }

    // Re-seal after a change; each recomputes one checksum from the current bytes.
    void sealInfoCrc(qint64 header_pos);
    void sealModuleData(int k);
    void sealCamMd5();
    void sealPackageMd5();
    // Everything above the camera package, after a change inside it.
    void sealAboveCamera();
    // Everything above module k's data, after a change to it.
    void sealAboveModule(int k);

    bool write(const QString& path) const;

    // What a derivation must produce from this image, worked out on the raw bytes: the
    // camera package reduced to `packet_ids` (0 already appended when the caller lacks it),
    // and the per-device package of `device_ids` (camera reduced when `packet_ids` is not
    // empty).
    QByteArray referenceCamera(const QList<uint32_t>& packet_ids) const;
    QByteArray referenceDerived(const QList<uint32_t>& device_ids,
                                const QList<uint32_t>& packet_ids) const;
};

// Independent digests for expectations.
uint32_t zlibCrc(const QByteArray& data);
QByteArray md5Of(const QByteArray& data);
