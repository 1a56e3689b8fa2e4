/*
 * Splits a command line into positional words and options, and turns option texts into numbers,
 * versions, id lists and field maps. parse() has to run first, since the lookups read the lists it
 * appends to; the converters stand alone. parseNumber and parseVersion leave out untouched on
 * failure, while parseIdList and parseFields clear it first and may leave it partly filled.
 */
#include "FwToolArgs.h"

bool FwToolArgs::parse(const QStringList& args, const QSet<QString>& valued,
                       const QSet<QString>& flags, QString* error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A bare "--" counts as a positional word.
        if (!arg.startsWith("--") || arg == "--") {
            positional_.append(arg);
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool has_value = false;
        // Splits at the first "=", so --set=a=b gives the value "a=b", and --set= gives an empty
        // value without taking the next word.
        const int eq = name.indexOf('=');
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            has_value = true;
        }
        if (flags.contains(name)) {
            if (has_value) {
                *error = QString("option --%1 takes no value").arg(name);
                return false;
            }
            options_.append({name, QString()});
            continue;
        }
        if (!valued.contains(name)) {
            *error = QString("unknown option --%1").arg(name);
            return false;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                *error = QString("option --%1 needs a value").arg(name);
                return false;
            }
            // Takes the next word as it is, even if it starts with "--".
            value = args[++i];
        }
        options_.append({name, value});
    }
    return true;
}

bool FwToolArgs::has(const QString& name) const
{
    for (const auto& o : options_)
        if (o.first == name)
            return true;
    return false;
}

// The last occurrence wins; an absent option gives a null string, so has() is needed to tell it
// from an empty value.
QString FwToolArgs::value(const QString& name) const
{
    QString v;
    for (const auto& o : options_)
        if (o.first == name)
            v = o.second;
    return v;
}

QStringList FwToolArgs::values(const QString& name) const
{
    QStringList v;
    for (const auto& o : options_)
        if (o.first == name)
            v.append(o.second);
    return v;
}

bool parseNumber(const QString& text, uint32_t& out)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Parsed in 64 bits so that 4294967296 is seen as too large instead of wrapping to 0.
    const qulonglong v = t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                 : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseVersion(const QString& text, uint32_t& out)
{
    const QStringList parts = text.split('.');
    if (parts.size() == 1)
        return parseNumber(text, out);
    if (parts.size() != 4)
        return false;
    uint32_t v = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint n = p.toUInt(&ok, 10);
        if (!ok || n > 255)
            return false;
        v = (v << 8) | n;
    }
    out = v;
    return true;
}

bool parseIdList(const QString& text, QList<uint32_t>& out)
{
    out.clear();
    if (text.trimmed().isEmpty())
        return true;
    for (const QString& part : text.split(',')) {
        uint32_t id = 0;
        if (!parseNumber(part, id))
            return false;
        out.append(id);
    }
    return true;
}

bool parseFields(const QString& text, QMap<QString, QString>& out)
{
    out.clear();
    for (const QString& entry : text.split(',')) {
        const int eq = entry.indexOf('=');
        // Also rejects an empty key, and with it the empty text, which splits into one empty
        // entry.
        if (eq <= 0)
            return false;
        const QString key = entry.left(eq).trimmed();
        if (out.contains(key))
            return false;
        out.insert(key, entry.mid(eq + 1));
    }
    return true;
}
