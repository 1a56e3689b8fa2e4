#include "CtlSettings.h"

#include "comm/AppDirs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cctype>

namespace {

// A token is 32 hex digits; a file much larger than that is not a token file.
constexpr qint64 kMaxTokenFileBytes = 256;

bool isHex(const QByteArray& text)
{
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !text.isEmpty();
}

} // namespace

QString CtlSettings::configDir()
{
    // resolve(), not configDir(): that one also makes and seeds the per-user directories,
    // which is the application's business, not a client's.
    return kalo::pc::AppDirs::resolve(QCoreApplication::applicationDirPath(),
                                      QProcessEnvironment::systemEnvironment())
        .config;
}

quint16 CtlSettings::configuredPort()
{
    const QSettings ini(configDir() + QStringLiteral("/pravix_macos.ini"), QSettings::IniFormat);
    bool ok = false;
    const int port = ini.value(QStringLiteral("control/api_port")).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : kDefaultPort;
}

QString CtlSettings::defaultTokenFile()
{
    return configDir() + QStringLiteral("/control_token");
}

bool CtlSettings::readToken(const QString& path, QByteArray* token, QString* error)
{
    // Only a regular file: opening a pipe put in its place would wait for a writer forever.
    const QFileInfo info(path);
    QFile file(path);
    QString reason;
    if (!info.exists())
        reason = QStringLiteral("no such file (has the application been started once?)");
    else if (!info.isFile())
        reason = QStringLiteral("not a regular file");
    else if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    if (!reason.isEmpty()) {
        *error = QStringLiteral("cannot read the access token %1: %2").arg(path, reason);
        return false;
    }
    const QByteArray text = file.read(kMaxTokenFileBytes + 1).trimmed();
    if (text.size() > kMaxTokenFileBytes || !isHex(text)) {
        *error = QStringLiteral("%1 holds no access token").arg(path);
        return false;
    }
    *token = text;
    return true;
}
