#include "main/ApplicationShell.h"
#include "main/CommandLine.h"
#include "sim/demo/DemoNamespace.h"
#include "sim/demo/DemoWorld.h"
#include "user/MainUserUi.h"
#include "uvc/UvcDevices.h"

// The application's own start-up and windows on a simulated USB bus with one simulated
// camera and the cloud stand-in.
int main(int argc, char** argv)
{
    kalo::pc::CommandLine command_line(
        QStringLiteral("pravix-kivucam-demo"),
        QStringLiteral("The application on a simulated USB bus, with one simulated camera\n"
                       "and a stand-in for the cloud."));
    command_line.addFlag(QStringLiteral("in-place"),
                         QStringLiteral("Stay in the caller's network namespace (made by a "
                                        "script or test)."));
    command_line.addSingleInstanceNote();
    const int exit_code = command_line.process(argc, argv);
    if (exit_code != kalo::pc::CommandLine::kGoOn)
        return exit_code;
    if (!command_line.isSet(QStringLiteral("in-place")))
        kalo::pc::enterDemoNamespace();
    return kalo::pc::runApplication(argc, argv, QStringLiteral("pravix-kivucam-demo"), [] {
        auto* world = new kalo::pc::DemoWorld(nullptr);
        auto window
            = std::make_unique<MainUserUi>([world] { return world->makeRegistry(); }, nullptr);
        // The window's child, so it goes right after the window has dropped its registry and
        // while the application still runs: the simulated camera's thread can only wind down
        // with a live application.
        world->setParent(window.get());
        window->startControlApi();
        return window;
    });
}
