// What a 256 MiB firmware download costs beyond the transfer: the package written in the
// chunks a download brings, then its MD5 and verification, once read back from the file
// as the downloader used to, once from digests taken while the chunks arrive. The per-device
// derivation, the same in both, is left out. Prints figures; never fails on them.
#include "BenchFigures.h"
#include "PackageImage.h"
#include "comm/Util.h"
#include "package/FirmwarePackage.h"
#include "package/IncomingPackage.h"
#include "package/PackageBuilder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using kalo::pc::FirmwarePackage;
using kalo::pc::IncomingPackage;
using kalo::pc::PackageBuilder;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kChunk = 256 * 1024;
// An odd count gives a true median: medianMs sorts the five times and takes index 5 / 2 = 2, with
// two runs on either side.
constexpr int kRuns = 5;

// Fills the buffer eight bytes at a time from one Noise stream, so the same start gives the same
// bytes. The size must be a multiple of 8, as the tail of any other would stay uninitialized, and
// must fit an int.
QByteArray noise(qint64 size, uint64_t start)
{
    QByteArray out(static_cast<int>(size), Qt::Uninitialized);
    BenchFigures::Noise stream(start);
    for (int i = 0; i + 8 <= out.size(); i += 8) {
        const uint64_t x = stream.next();
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

// Writes the package as a download does, chunk by chunk, handing each to `incoming`.
bool arrive(const QByteArray& bytes, const QString& path, IncomingPackage* incoming)
{
    QFile file(path);
    // Truncate lets every run reuse the same path from an empty file. Unbuffered hands each chunk
    // straight to the system, so the timed writes are not gathered in QFile's own buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    for (int pos = 0; pos < bytes.size(); pos += kChunk) {
        // Wraps the chunk without copying, so no copy is timed; the piece is valid only while
        // `bytes` lives. The last one may be short: 600 KiB would arrive as 256, 256 and 88 KiB.
        const QByteArray piece = QByteArray::fromRawData(bytes.constData() + pos,
                                                         std::min(kChunk, bytes.size() - pos));
        if (file.write(piece) != piece.size())
            return false;
        if (incoming)
            incoming->append(piece);
    }
    // Comes after the last chunk and before the caller reads md5() or digests().
    if (incoming)
        incoming->finish();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(BenchFigures::dropDebug);
    QTemporaryDir dir;
    // Eight camera packets of 28 MiB and two further modules of 16 MiB: 256 MiB in all.
    PackageBuilder b;
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.version = 0x01000203;
    PackageBuilder::Module camera;
    camera.device_id = 1;
    for (uint32_t id = 0; id < 8; ++id) {
        PackageBuilder::CameraModule c;
        c.packet_id = id;
        // 28 MiB less 1 KiB is 29359104 bytes, a multiple of 8, so noise() fills it to the end.
        // Starts 1 to 8 here, and 102 and 103 below, give each module its own stream.
        c.data = noise(28 * kMiB - 1024, id + 1);
        camera.camera_modules.append(c);
    }
    b.modules.append(camera);
    for (uint32_t dev : {2u, 3u}) {
        PackageBuilder::Module m;
        m.device_id = dev;
        m.data = noise(16 * kMiB - 1024, 100 + dev);
        b.modules.append(m);
    }
    const QString built = dir.filePath("built.bin");
    QString error;
    if (!b.build(built, &error)) {
        std::printf("bench_download_digests: %s\n", qPrintable(error));
        return 1;
    }
    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = source.readAll();
    // The reference digest is taken from memory, outside the timed calls.
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    const QString path = dir.filePath("Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin");

    // Shared by all three measurements: medianMs still makes its remaining calls after a failure,
    // but one failed call keeps this false.
    bool ok = true;
    const double write_ms = BenchFigures::medianMs(
        kRuns, [&] { return arrive(bytes, path, nullptr); }, ok);
    const double read_back_ms = BenchFigures::medianMs(
        kRuns,
        [&] {
            // Writes the package again inside the timed call, so that subtracting write_ms leaves
            // the cost of the checks.
            if (!arrive(bytes, path, nullptr))
                return false;
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && kalo::pc::Util::md5ForFile(&file, 0) == md5
                   && FirmwarePackage(path, PackageImage::standardInfo()).verifyFirmware();
        },
        ok);
    const double streamed_ms = BenchFigures::medianMs(
        kRuns,
        [&] {
            // A fresh object for each run, built inside the timed call so that its setup counts
            // too.
            IncomingPackage incoming(path, bytes.size(), true, PackageImage::standardInfo());
            return arrive(bytes, path, &incoming) && incoming.md5() == md5
                   && FirmwarePackage(path, PackageImage::standardInfo())
                          .verifyFirmware(incoming.digests());
        },
        ok);
    // A failed run may have stopped early and look fast, so no figures are printed.
    if (!ok) {
        std::printf("bench_download_digests: a run failed\n");
        return 1;
    }
    const double mib = bytes.size() / double(kMiB);
    std::printf("\n%.1f MiB firmware package arriving in %d KiB chunks, %d cores, median of %d "
                "runs\n",
                mib, kChunk / 1024, QThread::idealThreadCount(), kRuns);
    std::printf("  chunks written, nothing else         %8.1f ms\n", write_ms);
    // The bracketed figure is the difference of two medians, not a median of paired differences,
    // so a small one can be noise or even negative.
    std::printf("  then MD5 and verify read back        %8.1f ms   (+%.1f ms)\n", read_back_ms,
                read_back_ms - write_ms);
    std::printf("  digests taken as the chunks arrive   %8.1f ms   (+%.1f ms)\n", streamed_ms,
                streamed_ms - write_ms);
    return 0;
}
