#pragma once

#include "comm/GlobalParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The parameters on a settings file of the test's choosing; like the application's, they
// write the file back when they go.
class FileParams : public kalo::pc::GlobalParams
{
public:
    explicit FileParams(const QString& path)
        : GlobalParams(path, [] { return QList<QString>(); })
    {
    }
};

// A settings file that starts with the given text and can be read as the application reads
// it at start, as often as a test needs: each open() ends the previous parameters first,
// which writes them back as an exit would.
struct SettingsFile
{
    explicit SettingsFile(const QByteArray& text)
    {
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QString path() const { return dir.filePath(QStringLiteral("pravix_macos.ini")); }

    FileParams& open()
    {
        params.reset();
        params = std::make_unique<FileParams>(path());
        return *params;
    }

    void close() { params.reset(); }

    QTemporaryDir dir;
    std::unique_ptr<FileParams> params;
};
