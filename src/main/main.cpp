/*
 * Settles the command line first, then hands runApplication a factory that builds the main window
 * and starts its control API before returning it.
 */
#include "main/ApplicationShell.h"
#include "main/CommandLine.h"
#include "user/MainUserUi.h"

int main(int argc, char** argv)
{
    kalo::pc::CommandLine command_line(
        QStringLiteral("pravix-kivucam"),
        QStringLiteral("Steers a PRAVIX KivuCam camera on USB and updates its firmware."));
    command_line.addSingleInstanceNote();
    const int exit_code = command_line.process(argc, argv);
    // Any value but kGoOn is the process's exit code.
    if (exit_code != kalo::pc::CommandLine::kGoOn)
        return exit_code;
    return kalo::pc::runApplication(argc, argv, QStringLiteral("pravix-kivucam"), [] {
        auto window = std::make_unique<MainUserUi>(nullptr);
        window->startControlApi();
        return window;
    });
}
