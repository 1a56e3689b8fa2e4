// A launch of a program built on SingleInstance, for the test that starts it several times:
// prints how its claim went, then as the running instance one line per request to show
// its window, until its standard input closes.
#include "main/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

const char* claimName(kalo::pc::SingleInstance::Claim claim)
{
    using Claim = kalo::pc::SingleInstance::Claim;
    switch (claim) {
    case Claim::Primary:
        return "primary";
    case Claim::Handed:
        return "handed";
    case Claim::Unanswered:
        return "unanswered";
    case Claim::Unguarded:
        return "unguarded";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: instance_probe DIRECTORY NAME\n");
        return 2;
    }
    kalo::pc::SingleInstance instance(QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argv[2]), nullptr);
    const kalo::pc::SingleInstance::Claim claim = instance.claim();
    printLine(claimName(claim));
    if (claim != kalo::pc::SingleInstance::Claim::Primary)
        return 0;
    QObject::connect(&instance, &kalo::pc::SingleInstance::raiseRequested,
                     [] { printLine("raise"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
