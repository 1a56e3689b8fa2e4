#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// What the benchmarks that print figures share: their quiet log, their timing and the data
// no digest shortcut can exploit.
namespace BenchFigures {

// Keeps warnings and worse on standard error; debug lines would drown the figures.
inline void dropDebug(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Median wall time of `runs` calls, in milliseconds; ok turns false when a call fails.
inline double medianMs(int runs, const std::function<bool()>& call, bool& ok)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        ok = call() && ok;
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A file of `bytes` whose every block differs from the others, written in 1 MiB blocks, so
// that neither compression nor a cache keyed by content flatters a transfer of it.
inline bool writeVaryingFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0, n = 0; done < bytes; done += block.size(), ++n) {
        for (int i = 0; i < block.size(); i += 64)
            block[i] = static_cast<char>(n + i);
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - done)) < 0)
            return false;
    }
    return true;
}

// A xorshift stream, the same for the same start value.
class Noise
{
public:
    explicit Noise(uint64_t start)
        : x_(start * 0x9E3779B97F4A7C15ull + 1)
    {
    }

    uint64_t next()
    {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }

private:
    uint64_t x_;
};

} // namespace BenchFigures
