#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// A stand-in for a program the application starts (an opener, an installer tool): a script
// that writes each argument it was given, NUL-terminated, to <script>.args, so a test sees
// exactly how the arguments were split, whatever characters they hold.
namespace ArgumentRecorder {

// The script's path inside dir, or empty when it could not be written.
inline QString write(const QString& dir)
{
    const QString path = dir + QStringLiteral("/recorder.sh");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\n"
                 "out=\"$0.args\"\n"
                 ": > \"$out.tmp\"\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                 "mv \"$out.tmp\" \"$out\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The arguments of the script's last run; empty before it has run.
inline QStringList recorded(const QString& script)
{
    QFile file(script + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> fields = file.readAll().split('\0');
    fields.removeLast();
    QStringList args;
    for (const QByteArray& field : fields)
        args << QString::fromUtf8(field);
    return args;
}

} // namespace ArgumentRecorder
