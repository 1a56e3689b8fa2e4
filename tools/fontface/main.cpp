// pravix-fontface <collection.ttc> <face> <out.ttc>: writes one face of a font collection as
// a collection of its own. Exit 0 on success, 1 with one line on standard error otherwise.

#include "FontCollection.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool numeric = false;
    const int face = args.size() == 4 ? args.at(2).toInt(&numeric) : -1;
    if (!numeric) {
        std::fprintf(stderr, "usage: pravix-fontface <collection.ttc> <face> <out.ttc>\n");
        return 1;
    }
    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pravix-fontface: %s: %s\n", qPrintable(args.at(1)),
                     qPrintable(in.errorString()));
        return 1;
    }
    QString error;
    const QByteArray one = FontCollection(in.readAll()).extract(face, error);
    if (one.isEmpty()) {
        std::fprintf(stderr, "pravix-fontface: %s: %s\n", qPrintable(args.at(1)),
                     qPrintable(error));
        return 1;
    }
    // Written whole or not at all: a build stopped half-way leaves no half font behind.
    QSaveFile out(args.at(3));
    if (!out.open(QIODevice::WriteOnly) || out.write(one) != one.size() || !out.commit()) {
        std::fprintf(stderr, "pravix-fontface: %s: %s\n", qPrintable(args.at(3)),
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
