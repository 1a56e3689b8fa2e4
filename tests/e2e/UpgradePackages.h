#pragma once

#include "comm/Util.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

// Upgrade packages for the end-to-end tests, made with pravix-fwtool the way a firmware
// engineer makes them, and the ways the tests break a per-device package: a byte changed
// with all, some or none of the digests above it made to agree again, so that each check
// of the camera is reached on its own.
class UpgradePackages
{
public:
    static constexpr const char* kProduct = "Pravix_kivu_2P";
    static constexpr const char* kBranch = "OA_E";
    static constexpr const char* kPlatform = "Hi3516DV300";
    static constexpr int kHeader = 256;

    static QString fileName(const QString& version)
    {
        return QStringLiteral("%1_%2_%3_%4_release.bin").arg(kProduct, kBranch, kPlatform, version);
    }

    // A package with camera packets 0, 3 and 7 and one more module; packet 0 has
    // packet0_bytes, which sets the size of the per-device package. Its path, or empty with
    // the tool's complaint in error.
    static QString build(const QString& dir, const QString& version, int packet0_bytes,
                         QString* error)
    {
        const QString scratch = dir + QStringLiteral("/.modules");
        QDir().mkpath(scratch);
        QStringList args{"build", dir,          "--product", kProduct,    "--branch",
                         kBranch, "--platform", kPlatform,   "--version", version};
        for (int id : {0, 3, 7}) {
            const QString path = scratch + "/packet" + QString::number(id);
            write(path, pattern(id, id == 0 ? packet0_bytes : 2000 + 500 * id));
            args << "--camera-module"
                 << QStringLiteral("id=%1,file=%2,name=part%1").arg(id).arg(path);
        }
        const QString other = scratch + "/device2";
        write(other, pattern(9, 1500));
        args << "--module"
             << "dev=2,file=" + other;
        const QString out = run(args, error);
        QDir(scratch).removeRecursively();
        return out;
    }

    // The per-device package the service would derive, written beside the source under its
    // "Ugsys_" name so that the service sends it as it is.
    static QString derive(const QString& source, QString* error)
    {
        const QString out = QFileInfo(source).path() + "/Ugsys_" + QFileInfo(source).fileName();
        return run({"derive", source, out, "--devices", "1", "--camera-modules", "0,7"}, error);
    }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static bool write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }

    static quint32 u32(const QByteArray& bytes, int at)
    {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
    }
    static void setU32(QByteArray& bytes, int at, quint32 value)
    {
        uchar raw[4];
        qToLittleEndian(value, raw);
        bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
    }
    // Where the camera module and its packet headers lie in a per-device package, whose
    // first module is the camera's.
    static int cameraBase(const QByteArray& pkg) { return int(u32(pkg, kHeader + 0x08)); }
    static int cameraSize(const QByteArray& pkg) { return int(u32(pkg, kHeader + 0x04)); }
    static int packetHeader(const QByteArray& pkg, int index)
    {
        return cameraBase(pkg) + kHeader * (index + 1);
    }

    // The digests of each level, innermost first; a test reseals the levels it wants to
    // agree with a changed byte.
    static void resealPackets(QByteArray& pkg)
    {
        const int base = cameraBase(pkg);
        const int count = int(u32(pkg, base + 0x0C));
        for (int i = 0; i < count; ++i) {
            const int header = packetHeader(pkg, i);
            const QByteArray data
                = pkg.mid(base + int(u32(pkg, header + 0x08)), int(u32(pkg, header + 0x04)));
            pkg.replace(header + 0x44, 16, md5(data));
            sealHeader(pkg, header);
        }
    }
    static void resealCameraHeader(QByteArray& pkg)
    {
        const int base = cameraBase(pkg);
        const int head = int(u32(pkg, base + 0x04));
        const int unite = int(u32(pkg, base + 0x08));
        pkg.replace(base + 0x14, 16, md5(pkg.mid(base + head, unite - head)));
        sealHeader(pkg, base);
    }
    static void resealModule(QByteArray& pkg)
    {
        const QByteArray data = pkg.mid(cameraBase(pkg), cameraSize(pkg));
        setU32(pkg, kHeader + 0x44, kalo::pc::Util::crc32ForBuf(data.constData(), data.size()));
        pkg.replace(kHeader + 0x48, 16, md5(data));
        sealHeader(pkg, kHeader);
    }
    static void resealPackage(QByteArray& pkg)
    {
        const int head = int(u32(pkg, 0x04));
        pkg.replace(0x38, 16, md5(pkg.mid(head)));
        sealHeader(pkg, 0);
    }

private:
    static QByteArray pattern(int seed, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i) {
            const auto n = static_cast<quint32>(i);
            data[i] = static_cast<char>((n * 131u + quint32(seed) * 17u) ^ (n >> 5));
        }
        return data;
    }
    static QByteArray md5(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Md5);
    }
    static void sealHeader(QByteArray& pkg, int at)
    {
        setU32(pkg, at + 0xFC, kalo::pc::Util::crc32ForBuf(pkg.constData() + at, 0xFC));
    }
    // The path the tool printed, or empty.
    static QString run(const QStringList& args, QString* error)
    {
        QProcess p;
        p.start(qEnvironmentVariable("PRAVIX_FWTOOL"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            if (error != nullptr) {
                *error = QString::fromLocal8Bit(p.readAllStandardError());
            }
            return QString();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
};
