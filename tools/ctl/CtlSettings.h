#pragma once

#include <QByteArray>
#include <QString>

// What the tool reads of the application's settings: the API's port and the access token.
// Read only: the tool never writes the settings or makes a token.
class CtlSettings
{
public:
    static constexpr quint16 kDefaultPort = 10087;

    // The application's settings directory, decided the same way the application decides
    // it for an executable in this one's directory.
    static QString configDir();
    // api_port of the [control] group, or kDefaultPort when it is missing or not a port.
    static quint16 configuredPort();
    static QString defaultTokenFile();
    // The token in the file; false with a message when it cannot be read or holds no token.
    static bool readToken(const QString& path, QByteArray* token, QString* error);
};
