#pragma once

#include "PackageHeaders.h"
#include "PackageIo.h"
#include "RegionDigests.h"
#include "StagedFile.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace kalo::pc {

class CameraPackage;

// Writes the per-device ("Ugsys_") package of an upgrade package: its camera module alone,
// the camera package reduced to packets 0 and 7. The packets' bytes come from the read that
// verifies the source, through a RegionDigests sink, and go straight to their place in the
// output. The digest and checksum of the joined packets come from that read as well, on the
// verification's threads; the module's digest, which covers headers known only once those
// are, is then taken from the output. So the source is read once whatever the packets'
// size, holding one block at a time. The output appears under its name only once complete.
class PerDeviceWriter
{
public:
    // `source` is the upgrade package's path, which the output must not replace.
    PerDeviceWriter(QString out_path, const QString& source);
    ~PerDeviceWriter();

    PerDeviceWriter(const PerDeviceWriter&) = delete;
    PerDeviceWriter& operator=(const PerDeviceWriter&) = delete;

    // Lays the output out from headers read before verification and opens it, and asks
    // `digests` for the joined packets' digests; the sink takes the packets' bytes, or is
    // null when the headers lack what the output needs (finish() then tells why) or the
    // output cannot be opened.
    const RegionDigests::Sink* plan(const QList<UgMdlPkgInfoHeader>& modules,
                                    const CameraPackage* camera, RegionDigests& digests);

    // Once the source is verified, with its verified headers and the digests computed in
    // that read: writes the headers and moves the output onto its name. False, logged, when
    // the package lacks the camera module or a packet, or when writing fails.
    bool finish(const UgFwPkgHeader& pkg_header, const QList<UgMdlPkgInfoHeader>& modules,
                const CameraPackage* camera, const RegionDigests& digests);

private:
    struct Packet
    {
        int index = -1;
        qint64 source = 0;
        qint64 size = 0;
        qint64 out = 0;
    };
    struct Layout
    {
        int module = -1;
        std::vector<Packet> packets;
        qint64 camera_head = 0;
        qint64 camera_size = 0;
    };

    static bool layOut(const QList<UgMdlPkgInfoHeader>& modules, const CameraPackage* camera,
                       bool log, Layout& layout);
    void take(qint64 pos, const char* data, qint64 length);
    bool digestOutput(qint64 offset, qint64 length, const PackageIo::Tap& tap);

    StagedFile out_;
    const QString source_;
    bool is_source_ = false;
    bool opened_ = false;
    Layout planned_;
    RegionDigests::Sink sink_;
    // The packets' source regions in output order. When the source holds them in that
    // order, the verification's read digests them joined.
    RegionDigests::Parts joined_;
    bool in_order_ = false;
    qint64 taken_ = 0;
    bool write_failed_ = false;
};

} // namespace kalo::pc
