#pragma once

#include "RegionDigests.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace kalo::pc {

class FirmwarePackage;

// The digests of a package taken while it is downloaded, so that neither its MD5 nor its
// verification reads the file back. Each chunk is handed over once it is on disk under
// `path`; for firmware, the headers are read back from there as they arrive (a few hundred
// bytes each), to name the regions that verification checks before their bytes pass by.
class IncomingPackage
{
public:
    // `size` is the size the package is announced with; `product_info` is what a firmware
    // package is checked against. A package that is not firmware gets its MD5 only.
    IncomingPackage(const QString& path, qint64 size, bool firmware,
                    const QJsonObject& product_info = QJsonObject());
    ~IncomingPackage();

    IncomingPackage(const IncomingPackage&) = delete;
    IncomingPackage& operator=(const IncomingPackage&) = delete;

    // The next bytes of the file, already written to it.
    void append(const QByteArray& chunk);
    // Waits for the digests of everything appended.
    void finish();

    qint64 received() const { return received_; }
    // The MD5 of the whole file once it arrived at its announced size, else empty.
    QByteArray md5() const;
    // What FirmwarePackage::verifyFirmware(RegionDigests&) of the finished file takes.
    RegionDigests& digests() { return digests_; }

    // Headers read back beyond this many plans (a package of very many modules) leave the
    // rest of its regions to be read from the file in verification.
    static constexpr int kMaxPlans = 16;

private:
    class ArrivedBytes;

    void plan();

    qint64 size_;
    qint64 received_ = 0;
    RegionDigests digests_;
    ArrivedBytes* view_ = nullptr;
    // Reads its headers through view_, which it owns.
    std::unique_ptr<FirmwarePackage> planner_;
    qint64 plan_at_ = 1;
    int plans_ = 0;
    bool finished_ = false;
};

} // namespace kalo::pc
