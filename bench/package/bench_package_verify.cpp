/*
 * Builds a large package in a temporary directory, then times checking it and deriving smaller
 * packages from it, each as a median set against md5sum on the same file. The timed steps are
 * lambdas that open the package anew on each run. The per-device variants read through a
 * CountingFile into one shared counter, which has to be copied out before the next variant starts.
 * A single ok flag collects the outcome of the timings and is checked before the figures are
 * printed. The untimed md5sum run has to come first, as it warms the page cache for the rest.
 */
#include "BenchFigures.h"
#include "CountingFile.h"
#include "PackageImage.h"
#include "package/FirmwarePackage.h"
#include "package/PackageBuilder.h"
#include "package/RegionDigests.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using kalo::pc::CameraPackage;
using kalo::pc::FirmwarePackage;
using kalo::pc::PackageBuilder;
using kalo::pc::RegionDigests;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kRuns = 5;

// Data that no digest shortcut can exploit, written in large blocks.
bool writeNoise(const QString& path, qint64 size, uint64_t start)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // 1 MiB of 64-bit words, 131072 of them, refilled for each write.
    std::vector<uint64_t> block(static_cast<size_t>(kMiB / 8));
    BenchFigures::Noise stream(start);
    for (qint64 left = size; left > 0;) {
        for (uint64_t& w : block)
            w = stream.next();
        // The last write may be shorter: 28 MiB - 1024 bytes takes 27 full blocks and one of
        // 1047552 bytes. A size of 0 leaves an empty file.
        const qint64 n = std::min<qint64>(left, kMiB);
        if (f.write(reinterpret_cast<const char*>(block.data()), n) != n)
            return false;
        left -= n;
    }
    return true;
}

} // namespace

// Verification and derivation of a 256 MB package beside md5sum of the same file, all from
// the page cache. Targets: verification at most 1.5x md5sum, verification plus derivation
// at most 3x. The per-device rows also say how much of the package each way reads. For the
// figures on two cores, run it as `taskset -c 0,1 bench_package_verify`: the one-read
// per-device derivation aims at 2x md5sum there.
class BenchPackageVerify : public QObject
{
    Q_OBJECT

private slots:
    void verifyAndDerive();
};

void BenchPackageVerify::verifyAndDerive()
{
    const QString md5sum = QStandardPaths::findExecutable("md5sum");
    if (md5sum.isEmpty())
        QSKIP("md5sum not found");
    qInstallMessageHandler(BenchFigures::dropDebug);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Eight camera packets of 28 MiB and two further modules of 16 MiB: 256 MiB in all.
    PackageBuilder b;
    // These fields repeat the parts of the file name below, with the version packed one byte to a
    // part: 0x01000203 is 1.0.2.3.
    b.product = "Pravix_kivu_2P";
    b.branch = "OA_E";
    b.platform = "Hi3516DV300";
    b.version = 0x01000203;
    PackageBuilder::Module camera;
    camera.device_id = 1;
    for (uint32_t id = 0; id < 8; ++id) {
        PackageBuilder::CameraModule c;
        c.packet_id = id;
        c.file = dir.filePath(QString("packet%1.bin").arg(id));
        // Each file gets its own start value for the noise, 1 to 8 for the packets and 102 and 103
        // for the modules, so no two share one.
        QVERIFY(writeNoise(c.file, 28 * kMiB - 1024, id + 1));
        camera.camera_modules.append(c);
    }
    b.modules.append(camera);
    for (uint32_t dev : {2u, 3u}) {
        PackageBuilder::Module m;
        m.device_id = dev;
        m.file = dir.filePath(QString("module%1.bin").arg(dev));
        QVERIFY(writeNoise(m.file, 16 * kMiB - 1024, 100 + dev));
        b.modules.append(m);
    }
    const QString path = dir.filePath("Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.2.3_release.bin");
    QString error;
    QVERIFY2(b.build(path, &error), qPrintable(error));
    // The packets are inside the package by now, and removing them frees about 224 MiB of disk
    // space before the timing.
    for (const auto& c : camera.camera_modules)
        QFile::remove(c.file);
    const qint64 size = QFileInfo(path).size();

    bool ok = true;
    // The time includes starting the process; a timeout of two minutes or a non-zero exit code
    // counts as a failure.
    const auto runMd5sum = [&] {
        QProcess p;
        p.start(md5sum, {path});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    };
    runMd5sum(); // bring the file into the page cache
    const double md5_ms = BenchFigures::medianMs(kRuns, runMd5sum, ok);
    const double verify_ms = BenchFigures::medianMs(
        kRuns, [&] { return FirmwarePackage(path, PackageImage::standardInfo()).verifyFirmware(); },
        ok);

    // Returns the step to be timed. The inner lambda copies packets, because the outer parameter
    // is gone by the time it runs; path and dir are taken by reference and live until the end of
    // the test.
    const auto verifyAndDerive = [&](QList<CameraPackage::CAM_MDL_ID> packets) {
        return [&, packets] {
            FirmwarePackage pkg(path, PackageImage::standardInfo());
            // The arguments are made afresh in each run, so whatever the call does to them cannot
            // reach the next one.
            QList<FirmwarePackage::DEV_ID> devs{1};
            QList<CameraPackage::CAM_MDL_ID> ids = packets;
            QString out = dir.filePath("Ugsys_out.bin");
            const bool done = pkg.verifyFirmware() && pkg.generateFirmwarePackage(devs, ids, out);
            // Removing the output belongs to the timed run; each run thus writes a new file
            // instead of replacing one.
            QFile::remove(out);
            return done;
        };
    };
    // Two packets of 28 MiB, the 56 MiB named in the printed row.
    const double derive_ms = BenchFigures::medianMs(kRuns, verifyAndDerive({0, 7}), ok);
    const double derive_all_ms
        = BenchFigures::medianMs(kRuns, verifyAndDerive({0, 1, 2, 3, 4, 5, 6, 7}), ok);

    // The per-device package three ways: the general derivation of packets 0 and 7 (camera
    // packets digested, copied to a temporary camera file, copied again), verification
    // followed by generatePerDevicePackage(), and both in one read.
    qint64 read = 0;
    // Sets the counter back to zero on each call, so after several runs read holds the bytes of
    // the last run and not their sum. The file is opened unbuffered, which keeps QFile's own
    // read-ahead out of the count, and its ownership passes to the package.
    const auto counted = [&] {
        read = 0;
        auto file = std::make_unique<CountingFile>(path, &read);
        file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return std::make_unique<FirmwarePackage>(std::move(file), PackageImage::standardInfo());
    };
    const QString out = dir.filePath("Ugsys_out.bin");
    const auto general = [&] {
        auto pkg = counted();
        QList<FirmwarePackage::DEV_ID> devs{1};
        QList<CameraPackage::CAM_MDL_ID> ids{0, 7};
        // A copy, so that the removal below uses the original path whatever the call does to its
        // argument.
        QString target = out;
        const bool done = pkg->verifyFirmware() && pkg->generateFirmwarePackage(devs, ids, target);
        QFile::remove(out);
        return done;
    };
    const auto separate = [&] {
        auto pkg = counted();
        const bool done = pkg->verifyFirmware() && pkg->generatePerDevicePackage(out);
        QFile::remove(out);
        return done;
    };
    const auto single = [&] {
        auto pkg = counted();
        RegionDigests digests;
        // Any result other than Derived counts as a failed run.
        const bool done = pkg->derivePerDevicePackage(out, digests) == FirmwarePackage::Derived;
        QFile::remove(out);
        return done;
    };
    const double general_ms = BenchFigures::medianMs(kRuns, general, ok);
    // Has to be copied here, as the next variant resets the counter.
    const qint64 general_read = read;
    const double separate_ms = BenchFigures::medianMs(kRuns, separate, ok);
    const qint64 separate_read = read;
    const double single_ms = BenchFigures::medianMs(kRuns, single, ok);
    const qint64 single_read = read;
    // If a step failed, the test ends here without printing figures that would mean nothing.
    QVERIFY(ok);

    printf("\npackage: %.1f MiB, camera package of 8 packets (28 MiB each) + 2 modules, %d "
           "cores, median of %d runs, page cache warm\n",
           size / double(kMiB), QThread::idealThreadCount(), kRuns);
    // Throughput from milliseconds: 256 MiB in 400 ms is 640 MiB/s.
    printf("  md5sum                                 %8.1f ms   %6.0f MiB/s\n", md5_ms,
           size / double(kMiB) / (md5_ms / 1000));
    printf("  verifyFirmware                         %8.1f ms   %5.2fx md5sum (target <= 1.5x)\n",
           verify_ms, verify_ms / md5_ms);
    printf("  verify + derive, packets 0,7 (56 MiB)  %8.1f ms   %5.2fx md5sum (target <= 3x)\n",
           derive_ms, derive_ms / md5_ms);
    printf("  verify + derive, all 8 packets         %8.1f ms   %5.2fx md5sum\n", derive_all_ms,
           derive_all_ms / md5_ms);
    printf("per-device package (packets 0,7), unbuffered reads counted:\n");
    // The last column compares bytes read with the package size: 512 MiB read for a 256 MiB
    // package shows as 2.00x, two full passes' worth.
    const auto row = [&](const char* label, double ms, qint64 bytes) {
        printf("  %-37s  %8.1f ms   %5.2fx md5sum   read %7.1f MiB (%.2fx the package)\n", label,
               ms, ms / md5_ms, bytes / double(kMiB), bytes / double(size));
    };
    row("general derivation", general_ms, general_read);
    row("verify, then generatePerDevicePackage", separate_ms, separate_read);
    row("derivePerDevicePackage, one read", single_ms, single_read);
    fflush(stdout);
}

// Runs on a QCoreApplication, so the benchmark needs no display.
QTEST_GUILESS_MAIN(BenchPackageVerify)
#include "bench_package_verify.moc"
