#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Packages for the tests, made with pravix-fwtool the way a firmware engineer makes them.
class FwToolFixture
{
public:
    static constexpr const char* kProduct = "Pravix_kivu_2P";
    static constexpr const char* kBranch = "OA_E";
    static constexpr const char* kPlatform = "Hi3516DV300";

    struct Recipe
    {
        QString version = "1.0.2.3";
        QString status = "release";
        // With false the package has only a device-2 module, so nothing can be derived.
        bool camera = true;
        // Varies the module contents between packages.
        int seed = 1;
        // Size of the device-2 module, which makes the package as large as a test needs.
        int payload = 1500;
        QString product = kProduct;
        QString branch = kBranch;
        QString platform = kPlatform;
    };

    static QString fileName(const Recipe& recipe, const QString& ext = ".bin")
    {
        return recipe.product + "_" + recipe.branch + "_" + recipe.platform + "_" + recipe.version
               + "_" + recipe.status + ext;
    }

    static QByteArray pattern(int seed, int size)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 131 + seed * 17) ^ (i >> 5));
        return data;
    }

    // Writes the package into `dir` under its store name; returns its path, or an empty
    // string with the tool's complaint in `error`.
    static QString build(const QString& dir, const Recipe& recipe, QString* error = nullptr)
    {
        const QString scratch = dir + "/.modules-" + QString::number(recipe.seed);
        QDir().mkpath(scratch);
        QStringList args{
            "build",       dir,          "--product",     recipe.product, "--branch",
            recipe.branch, "--platform", recipe.platform, "--version",    recipe.version,
            "--status",    recipe.status};
        if (recipe.camera) {
            for (int id : {0, 3, 7}) {
                const QString path = scratch + "/packet" + QString::number(id);
                write(path, pattern(recipe.seed * 10 + id, 3000 + 700 * id));
                args << "--camera-module" << QString("id=%1,file=%2").arg(id).arg(path);
            }
        }
        const QString other = scratch + "/device2";
        write(other, pattern(recipe.seed * 10 + 9, recipe.payload));
        args << "--module"
             << "dev=2,file=" + other;
        const QString out = run(args, error);
        QDir(scratch).removeRecursively();
        return out;
    }

    // The per-device package as the tool derives it, with packets 0 and 7.
    static QByteArray derived(const QString& package, const QString& scratch_dir)
    {
        const QString out = scratch_dir + "/derived.bin";
        if (run({"derive", package, out, "--devices", "1", "--camera-modules", "0,7"}).isEmpty())
            return QByteArray();
        const QByteArray bytes = readAll(out);
        QFile::remove(out);
        return bytes;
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

private:
    // The path the tool printed, or empty.
    static QString run(const QStringList& args, QString* error = nullptr)
    {
        QProcess p;
        p.start(qEnvironmentVariable("PRAVIX_FWTOOL"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            if (error)
                *error = QString::fromLocal8Bit(p.readAllStandardError());
            return QString();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
};
