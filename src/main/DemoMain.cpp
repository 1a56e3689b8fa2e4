#include "main/ApplicationShell.h"
#include "main/DemoNamespace.h"
#include "main/DemoWorld.h"
#include "user/MainUserUi.h"
#include "uvc/UvcDevices.h"

#include <QCoreApplication>

// The application's own start-up and windows on a simulated USB bus with one simulated
// camera and the cloud stand-in.
int main(int argc, char** argv)
{
    kalo::pc::enterDemoNamespace(argc, argv);
    return kalo::pc::runApplication(argc, argv, [] {
        auto* world = new kalo::pc::DemoWorld(QCoreApplication::instance());
        return std::make_unique<MainUserUi>([world] { return world->makeRegistry(); }, nullptr);
    });
}
