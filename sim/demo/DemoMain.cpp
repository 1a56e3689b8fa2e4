#include "main/ApplicationShell.h"
#include "sim/demo/DemoNamespace.h"
#include "sim/demo/DemoWorld.h"
#include "user/MainUserUi.h"
#include "uvc/UvcDevices.h"

// The application's own start-up and windows on a simulated USB bus with one simulated
// camera and the cloud stand-in.
int main(int argc, char** argv)
{
    kalo::pc::enterDemoNamespace();
    return kalo::pc::runApplication(argc, argv, [] {
        auto* world = new kalo::pc::DemoWorld(nullptr);
        auto window
            = std::make_unique<MainUserUi>([world] { return world->makeRegistry(); }, nullptr);
        // The window's child, so it goes right after the window has dropped its registry and
        // while the application still runs: the simulated camera's thread can only wind down
        // with a live application.
        world->setParent(window.get());
        return window;
    });
}
