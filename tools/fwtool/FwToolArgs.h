#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// The arguments of one command: positional words and "--name value" options in the order
// given (repeated options such as --module keep their order).
class FwToolArgs
{
public:
    // `valued` options take a value ("--name value" or "--name=value"), `flags` take none.
    // False with a message in `error` for an unknown option or a missing value.
    bool parse(const QStringList& args, const QSet<QString>& valued, const QSet<QString>& flags,
               QString* error);

    const QStringList& positional() const { return positional_; }
    bool has(const QString& name) const;
    QString value(const QString& name) const;
    QStringList values(const QString& name) const;

private:
    QStringList positional_;
    QList<QPair<QString, QString>> options_;
};

// A decimal or 0x-prefixed hexadecimal 32-bit number.
bool parseNumber(const QString& text, uint32_t& out);
// a.b.c.d with each part 0..255, or a 32-bit number as parseNumber reads it.
bool parseVersion(const QString& text, uint32_t& out);
// Comma-separated numbers; the empty text is the empty list.
bool parseIdList(const QString& text, QList<uint32_t>& out);
// "key=value,key=value" into a map; false on an entry without "=" or a repeated key.
bool parseFields(const QString& text, QMap<QString, QString>& out);
