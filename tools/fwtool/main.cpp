/*
 * Runs one command per process: the first argument picks a run function, the rest go to it, and
 * its return value becomes the exit status.
 */
#include "FwToolCommands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installToolMessageHandler();

    QStringList args = app.arguments().mid(1);
    // The emptiness test comes first because front() needs an element. --help counts in any
    // position, so "verify a.bin --help" prints the text and exits with 0.
    if (args.isEmpty() || args.front() == "--help" || args.front() == "-h" || args.front() == "help"
        || args.contains("--help")) {
        const QByteArray text = usageText().toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()),
                    args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString command = args.takeFirst();
    if (command == "info")
        return runInfo(args);
    if (command == "verify")
        return runVerify(args);
    if (command == "derive")
        return runDerive(args);
    if (command == "build")
        return runBuild(args);
    std::fprintf(stderr, "pravix-fwtool: unknown command %s (see --help)\n",
                 command.toLocal8Bit().constData());
    return kExitUsage;
}
