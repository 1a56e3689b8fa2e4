/*
 * Turns one fuzz input into a package file on disk, has it verified, and derives smaller packages
 * from it that must verify in turn. When the low bit of the first byte is set, the bytes are
 * repaired before they are written. Repair works from the inside out, camera package, then module
 * header, then file header, because each outer digest covers bytes the inner steps change. All
 * runs in a process share one temporary directory, and a run that gets to its end removes its own
 * two files.
 */
#include "PackageFuzzHarness.h"

#include "comm/Util.h"
#include "package/FirmwarePackage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace PackageFuzz {

namespace {

using kalo::pc::CameraPackage;
using kalo::pc::FirmwarePackage;

// These go into the repaired header, the file name and the product info, so the three agree. Each
// must fit the 16-byte field that putText() fills.
constexpr char kProduct[] = "Pravix_kivu_2P";
constexpr char kBranch[] = "OA_E";
constexpr char kPlatform[] = "Hi3516DV300";
// Repairs stop after this many headers per table; a longer table fails verification there.
constexpr uint32_t kMaxRepairs = 64;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Workspace
{
    Workspace()
    {
        qInstallMessageHandler(quiet);
        QDir(dir.path()).mkpath("in");
        QDir(dir.path()).mkpath("out");
    }
    QTemporaryDir dir;
};

// Built on first use and kept until exit, so the directories are made and the message handler
// installed once, not per input.
Workspace& workspace()
{
    static Workspace w;
    return w;
}

// The caller must have checked that four bytes exist at pos. Callers that add offsets widen the
// result to qint64 first, so sums of file values do not wrap.
uint32_t get32(const QByteArray& b, qint64 pos)
{
    return qFromLittleEndian<uint32_t>(b.constData() + pos);
}

void put32(QByteArray& b, qint64 pos, uint32_t v)
{
    char le[4];
    qToLittleEndian<uint32_t>(v, le);
    b.replace(static_cast<int>(pos), 4, le, 4);
}

// Compares with end - offset rather than adding, so large values cannot overflow. With end 1000,
// offset 900 and length 200, 200 <= 100 fails. An empty range at the very end passes.
bool inside(qint64 offset, qint64 length, qint64 end)
{
    return offset >= 0 && length >= 0 && offset <= end && length <= end - offset;
}

// The hash reads the buffer in place and is finished before the replace writes to it. Sixteen
// bytes replace sixteen, so later offsets stay valid.
void putMd5(QByteArray& b, qint64 pos, qint64 from, qint64 length)
{
    const QByteArray md5 = QCryptographicHash::hash(
        QByteArray::fromRawData(b.constData() + from, static_cast<int>(length)),
        QCryptographicHash::Md5);
    b.replace(static_cast<int>(pos), 16, md5);
}

// The CRC covers the 252 bytes before it in the 256-byte header, so this must be the last write to
// a header.
void sealHeader(QByteArray& b, qint64 pos)
{
    put32(b, pos + 0xFC,
          static_cast<uint32_t>(
              crc32(0L, reinterpret_cast<const Bytef*>(b.constData() + pos), 0xFC)));
}

// Zero padding overwrites the whole field, leaving no input bytes after the text.
void putText(QByteArray& b, qint64 pos, const char* text)
{
    QByteArray field(16, '\0');
    field.replace(0, static_cast<int>(qstrlen(text)), text);
    b.replace(static_cast<int>(pos), 16, field);
}

void repairCamera(QByteArray& b, qint64 base, qint64 length)
{
    const qint64 end = base + length;
    if (!inside(base, 256, end))
        return;
    // The base header takes one 256-byte slot, so a length of 1024 leaves room for 3 more,
    // whatever count the input claims. The check above guarantees at least 256, so the subtraction
    // cannot go below zero.
    const uint32_t count = std::min<uint32_t>(
        {get32(b, base + 0x0C), static_cast<uint32_t>(length / 256 - 1), kMaxRepairs});
    for (uint32_t i = 0; i < count; ++i) {
        const qint64 h = base + 256 * qint64(i + 1);
        // Data offsets count from the start of the camera package, not of the file.
        const qint64 data = base + get32(b, h + 0x08);
        const qint64 size = get32(b, h + 0x04);
        if (inside(data, size, end))
            putMd5(b, h + 0x44, data, size);
        sealHeader(b, h);
    }
    // Done after the table is sealed, since the range from head to unite may include those
    // headers. Both values come from unsigned fields, so two comparisons bound the range.
    const qint64 head = get32(b, base + 0x04);
    const qint64 unite = get32(b, base + 0x08);
    if (head <= unite && unite <= length)
        putMd5(b, base + 0x14, base + head, unite - head);
    sealHeader(b, base);
}

void repair(QByteArray& b)
{
    const qint64 size = b.size();
    if (size < 256)
        return;
    putText(b, 0x10, kProduct);
    putText(b, 0x20, kBranch);
    putText(b, 0x48, kPlatform);
    put32(b, 0x08, static_cast<uint32_t>(size));
    const uint32_t count
        = std::min<uint32_t>({get32(b, 0x0C), static_cast<uint32_t>(size / 256 - 1), kMaxRepairs});
    for (uint32_t k = 0; k < count; ++k) {
        const qint64 h = 256 * qint64(k + 1);
        const qint64 offset = get32(b, h + 0x08);
        const qint64 length = get32(b, h + 0x04);
        if (inside(offset, length, size)) {
            // Must precede the CRC and MD5 below, which cover the bytes this call rewrites.
            if (get32(b, h) == 1)
                repairCamera(b, offset, length);
            put32(b, h + 0x44,
                  static_cast<uint32_t>(
                      crc32_z(0L, reinterpret_cast<const Bytef*>(b.constData() + offset),
                              static_cast<z_size_t>(length))));
            putMd5(b, h + 0x48, offset, length);
        }
        sealHeader(b, h);
    }
    // This digest runs from head to the end of the file, so it waits until the modules and their
    // headers are final.
    const qint64 head = get32(b, 0x04);
    if (head <= size)
        putMd5(b, 0x38, head, size - head);
    sealHeader(b, 0);
}

// Truncating keeps the tail of a longer file of the same name out of this input; a short write
// counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QJsonObject productInfo()
{
    QJsonObject info;
    info.insert("product", kProduct);
    info.insert("branch", kBranch);
    info.insert("platform", kPlatform);
    return info;
}

} // namespace

Outcome run(const uint8_t* data, size_t size)
{
    Outcome outcome;
    if (size == 0)
        return outcome;
    Workspace& ws = workspace();
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (data[0] & 1)
        repair(bytes);

    // Input too short for a header still gets a well-formed name, from a fixed version.
    const uint32_t version = bytes.size() >= 256 ? get32(bytes, 0x30) : 0x01000203;
    const QString name
        = QString("%1_%2_%3_%4_release.bin")
              .arg(kProduct, kBranch, kPlatform, kalo::pc::Util::verUintToStr(version));
    const QString in = ws.dir.filePath("in/" + name);
    const QString out = ws.dir.filePath("out/" + name);
    if (!writeFile(in, bytes))
        return outcome;

    FirmwarePackage pkg(in, productInfo());
    outcome.verified = pkg.verifyFirmware();
    if (outcome.verified) {
        QList<FirmwarePackage::DEV_ID> all_devices;
        for (const auto& h : pkg.mdlHeaders())
            all_devices.append(h.device_id);
        const struct
        {
            QList<FirmwarePackage::DEV_ID> devices;
            QList<CameraPackage::CAM_MDL_ID> packets;
        } requests[] = {{{1}, {0, 7}}, {{1}, {}}, {all_devices, {7}}};
        for (const auto& r : requests) {
            // Fresh copies per request, so changes a derivation makes to them cannot reach the
            // next one.
            QList<FirmwarePackage::DEV_ID> devices = r.devices;
            QList<CameraPackage::CAM_MDL_ID> packets = r.packets;
            QString out_path = out;
            if (!pkg.generateFirmwarePackage(devices, packets, out_path))
                continue;
            // What derivation writes must pass the same checks as its source.
            FirmwarePackage derived(out, productInfo());
            // Aborting makes a mismatch show up as a crash. A refused request is merely skipped,
            // so derived ends between 0 and 3.
            if (!derived.verifyFirmware())
                std::abort();
            ++outcome.derived;
        }
    }
    // Names vary with the version in the input, so files left behind would pile up over a long
    // run.
    QFile::remove(in);
    QFile::remove(out);
    return outcome;
}

} // namespace PackageFuzz
