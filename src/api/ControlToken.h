#pragma once

#include <QByteArray>
#include <QString>

namespace kalo::pc {

// The secret a local client presents to the control API: 128 random bits as 32 lower-case
// hex digits, kept in a file only its owner may read. Whoever can read the file may steer the
// camera; whoever cannot gets 401.
class ControlToken
{
public:
    static constexpr int kHexDigits = 32;

    // Where the application keeps its token: control_token in the configuration directory.
    static QString defaultPath();

    // The token in the file at path, made first when there is none. The file is created
    // exclusively with mode 0600 and never opened through a symbolic link, so another local
    // user cannot plant one for us to fill or read; an existing file that others may read,
    // that is not a regular file or that does not hold a token is refused. Empty on failure,
    // with one log line.
    static QByteArray loadOrCreate(const QString& path);

    // Compares in time that depends only on the lengths, so the answer's timing tells a
    // guesser nothing about how many leading digits were right.
    static bool matches(const QByteArray& presented, const QByteArray& token);

    static bool isWellFormed(const QByteArray& token);
};

} // namespace kalo::pc
