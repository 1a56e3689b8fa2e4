#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kalo::pc {

// The four 256-byte headers of the upgrade and camera package formats. All integers are
// little-endian in the file; bytes the formats do not interpret are kept so that a header
// read and written back is byte-for-byte the same.
constexpr int kPkgHeaderSize = 256;
// Every header carries a CRC-32 of its bytes before the last word.
constexpr int kPkgInfoCrcSpan = 0xFC;

struct UgFwPkgHeader
{
    static constexpr uint32_t MAGIC = 0xAB20EC98u;

    uint32_t magic = 0;
    uint32_t head_size = 0;
    uint32_t total_size = 0;
    uint32_t module_number = 0;
    char product_type[16] = {};
    char firmware_type[16] = {};
    uint32_t package_version = 0;
    uint32_t fallback_version = 0;
    unsigned char package_md5[16] = {};
    char platform_type[16] = {};
    char device_type[164] = {};
    uint32_t info_crc32 = 0;

    static UgFwPkgHeader fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;
    uint32_t computeInfoCrc() const;
    void printInfo() const;
};

struct UgMdlPkgInfoHeader
{
    uint32_t device_id = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    unsigned char reserved[48] = {};
    uint32_t version = 0;
    uint32_t force_flag = 0;
    uint32_t crc32 = 0;
    unsigned char package_md5[16] = {};
    char name[164] = {};
    uint32_t info_crc32 = 0;

    static UgMdlPkgInfoHeader fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;
    uint32_t computeInfoCrc() const;
    void printInfo() const;
};

struct UgCamPkgInfoHeader
{
    static constexpr uint32_t MAGIC = 0x43414D41u;

    uint32_t magic = 0;
    uint32_t head_size = 0;
    uint32_t unite_size = 0;
    uint32_t module_number = 0;
    uint32_t unite_version = 0;
    unsigned char package_md5[16] = {};
    unsigned char reserved[216] = {};
    uint32_t info_crc32 = 0;

    static UgCamPkgInfoHeader fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;
    uint32_t computeInfoCrc() const;
    void printInfo() const;
};

struct UgCamMdlInfoHeader
{
    uint32_t packet_id = 0;
    uint32_t module_size = 0;
    uint32_t module_offset = 0;
    uint32_t flash_start = 0;
    uint32_t flash_size = 0;
    uint32_t ram_start = 0;
    uint32_t ram_size = 0;
    char module_name[32] = {};
    uint32_t module_version = 0;
    uint32_t control_flag = 0;
    unsigned char module_md5[16] = {};
    unsigned char reserved[168] = {};
    uint32_t info_crc32 = 0;

    static UgCamMdlInfoHeader fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;
    uint32_t computeInfoCrc() const;
    void printInfo() const;
};

// A text field up to its first NUL, never past the field's width.
QString headerText(const char* field, int width);
// Stores `text` truncated so that at least one NUL ends it inside the field.
void setHeaderText(char* field, int width, const QString& text);
// A raw digest field as its 16 bytes, and as 32 lower-case hex digits.
QByteArray headerMd5(const unsigned char* md5);
QString headerMd5Hex(const unsigned char* md5);
// Stores the first 16 bytes of `md5`.
void setHeaderMd5(unsigned char* field, const QByteArray& md5);
// True when `computed` is the digest that `field` holds; a mismatch is logged.
bool headerMd5Matches(const unsigned char* field, const QByteArray& computed);
// True when `size` fits the 32-bit size and offset fields; logged when it does not.
bool fitsHeaderSize(qint64 size);

} // namespace kalo::pc
