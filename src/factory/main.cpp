/*
 * Starts the factory upgrade window, unless the command line already settles the run with an exit
 * code.
 */
#include "factory/UpgradePcUi.h"
#include "main/ApplicationShell.h"
#include "main/CommandLine.h"

int main(int argc, char** argv)
{
    kalo::pc::CommandLine command_line(
        QStringLiteral("pravix-upgrade-station"),
        QStringLiteral("The factory window: updates the firmware of the PRAVIX KivuCam cameras "
                       "attached to this station."));
    const int exit_code = command_line.process(argc, argv);
    if (exit_code != kalo::pc::CommandLine::kGoOn)
        return exit_code;
    // Passes a factory, not a window, because a QWidget needs the application object to exist
    // first.
    return kalo::pc::runApplication(argc, argv, [] { return std::make_unique<UpgradePcUI>(); });
}
