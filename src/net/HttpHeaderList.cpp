/*
 * Stores header fields as a list of name and value pairs and writes them out in list order.
 * Lookups share one linear, case-insensitive search. set() checks both parts before it stores
 * them, so appendTo() can write without checking again.
 */
#include "net/HttpHeaderList.h"

#include "net/NetLog.h"

#include <QDebug>

namespace qhttp {

bool HttpHeaderList::isValidName(const QByteArray& name)
{
    if (name.isEmpty()) {
        return false;
    }
    static const QByteArray separators("()<>@,;:\\\"/[]?={} \t");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Controls, space, DEL and bytes from 0x80 up fail along with the separators, so "X Y" and
        // "X:" are both refused.
        if (u <= 0x20 || u >= 0x7f || separators.contains(c)) {
            return false;
        }
    }
    return true;
}

bool HttpHeaderList::isValidValue(const QByteArray& value)
{
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

int HttpHeaderList::indexOf(const QByteArray& name) const
{
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

bool HttpHeaderList::set(const QByteArray& name, const QByteArray& value)
{
    if (!isValidName(name) || !isValidValue(value)) {
        qCWarning(lcNet) << "Refused header field" << name;
        return false;
    }
    // The check ran on the untrimmed value, so a trailing CR LF is refused, not stripped.
    const QByteArray trimmed = value.trimmed();
    const int i = indexOf(name);
    if (i >= 0) {
        // The name keeps the case it was first added with.
        fields_[i].second = trimmed;
    } else {
        fields_.append(qMakePair(name, trimmed));
    }
    return true;
}

void HttpHeaderList::remove(const QByteArray& name)
{
    const int i = indexOf(name);
    if (i >= 0) {
        fields_.removeAt(i);
    }
}

bool HttpHeaderList::contains(const QByteArray& name) const
{
    return indexOf(name) >= 0;
}

QByteArray HttpHeaderList::value(const QByteArray& name) const
{
    const int i = indexOf(name);
    // An absent field and an empty one read alike here; contains() tells them apart.
    return i >= 0 ? fields_.at(i).second : QByteArray();
}

void HttpHeaderList::appendTo(QByteArray& out) const
{
    for (const auto& field : fields_) {
        out += field.first;
        out += ": ";
        out += field.second;
        out += "\r\n";
    }
}

} // namespace qhttp
