#pragma once

#include <QFile>
#include <QString>

// Counts what the package reads of its file. Unbuffered, so the count is what was asked
// for, not what a buffer fetched ahead.
class CountingFile : public QFile
{
public:
    CountingFile(const QString& path, qint64* count)
        : QFile(path)
        , count_(count)
    {
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = QFile::readData(data, max);
        if (n > 0)
            *count_ += n;
        return n;
    }

private:
    qint64* count_;
};
