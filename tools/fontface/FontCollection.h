#pragma once

#include <QByteArray>
#include <QString>

// One face of a font collection (an OpenType ".ttc" file) as a collection of its own. The
// application uses one face of the CJK collection it ships; registering all ten costs the
// start-up ten times what one does, so the build stages the face alone, under the file name
// the settings already carry.
class FontCollection
{
public:
    // The collection's bytes; nothing is read from them before extract().
    explicit FontCollection(QByteArray bytes);

    int faceCount() const;
    // A one-face collection holding face `index` with every table it lists, byte for byte;
    // empty, with error set, when the collection or the face's table directory does not
    // fit in the bytes.
    QByteArray extract(int index, QString& error) const;

private:
    const QByteArray bytes_;
};
