#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace qhttp {

// Header fields of an outgoing message, kept in the order the caller added them (peers such
// as the camera's firmware may expect a given order). Names compare without regard to case;
// setting a name again replaces its value in place. Names and values that would break the
// message framing (CR, LF, NUL, or a name that is not an HTTP token) are refused, so text
// that came from outside cannot inject header lines.
class HttpHeaderList
{
public:
    bool set(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);
    bool contains(const QByteArray& name) const;
    QByteArray value(const QByteArray& name) const;
    bool isEmpty() const { return fields_.isEmpty(); }

    // Appends "Name: value\r\n" for every field.
    void appendTo(QByteArray& out) const;

    static bool isValidName(const QByteArray& name);
    static bool isValidValue(const QByteArray& value);

private:
    int indexOf(const QByteArray& name) const;

    QList<QPair<QByteArray, QByteArray>> fields_;
};

} // namespace qhttp
