#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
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

// What a wrk run printed: its request rate, and as errors every socket error and every
// answer that was not 2xx or 3xx. ok is false when the output holds no rate.
struct WrkFigures
{
    bool ok = false;
    double requests_per_second = 0;
    qint64 errors = 0;
};

inline WrkFigures readWrkOutput(const QString& out)
{
    WrkFigures figures;
    const QRegularExpressionMatch rate
        = QRegularExpression(R"(Requests/sec:\s+([0-9.]+))").match(out);
    if (!rate.hasMatch())
        return figures;
    figures.ok = true;
    figures.requests_per_second = rate.captured(1).toDouble();
    const QRegularExpressionMatch socket_errors
        = QRegularExpression(R"(connect (\d+), read (\d+), write (\d+), timeout (\d+))").match(out);
    for (int i = 1; socket_errors.hasMatch() && i <= 4; ++i)
        figures.errors += socket_errors.captured(i).toLongLong();
    const QRegularExpressionMatch non_2xx
        = QRegularExpression(R"(Non-2xx or 3xx responses:\s+(\d+))").match(out);
    if (non_2xx.hasMatch())
        figures.errors += non_2xx.captured(1).toLongLong();
    return figures;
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
