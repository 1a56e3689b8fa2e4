#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QFile;

namespace kalo::pc {

// The camera's own reading of the per-device package it downloaded, made without the
// application's package classes so that a fault there cannot pass its own output: the
// package header and every module header with their CRC-32s, the package MD5, each
// module's CRC-32 and MD5, and inside the camera's module the camera package with its
// header CRC-32, its MD5 and every packet's header CRC-32 and MD5. Every size and offset is
// checked against the file before anything is read through it.
class SimPackageChecker
{
public:
    static constexpr int kHeaderBytes = 256;
    static constexpr uint32_t kPackageMagic = 0xAB20EC98;
    static constexpr uint32_t kCameraMagic = 0x43414D41;
    static constexpr uint32_t kCameraDeviceId = 1;
    // More headers than this are taken for garbage: a camera has a handful of parts.
    static constexpr uint32_t kMaxModules = 64;

    // Who the package must be for.
    struct Identity
    {
        QString product;
        QString branch;
        QString platform;
    };

    // One packet of the camera package, as the camera would write it to flash.
    struct Packet
    {
        uint32_t id = 0;
        QString name;
        qint64 offset = 0;
        qint64 size = 0;
    };

    struct Result
    {
        bool ok = false;
        QString error;
        uint32_t version = 0;
        QList<Packet> packets;
    };

    static Result check(const QString& path, const Identity& identity);

private:
    static bool checkCameraPackage(QFile& file, qint64 base, qint64 size, Result& result);
    static bool readHeader(QFile& file, qint64 at, QByteArray& header);
    // CRC-32 and MD5 of size bytes from at, read in pieces.
    static bool digest(QFile& file, qint64 at, qint64 size, uint32_t& crc, QByteArray& md5);
};

} // namespace kalo::pc
