#pragma once

#include <QByteArray>
#include <QString>

// The readable form of the API's answers, for a person at a terminal; --json bypasses it.
class CtlPrinter
{
public:
    // The camera list as a table with a header line, or a line saying there is none.
    static QString cameraTable(const QByteArray& json);
    // An object's members as "name: value" lines, nested members as "outer.inner", array
    // elements as "name[i]", in the order of the names.
    static QString stateLines(const QByteArray& json);
    // The "error" text of an error answer, or the body itself when it has none.
    static QString errorText(const QByteArray& json);
    // One event as a single compact JSON line; text that is not JSON is passed on as it is.
    static QByteArray eventLine(const QByteArray& message);
};
