/*
 * Starts the application shell with a factory that creates the station's window.
 */
#include "factory/UpgradePcUi.h"
#include "main/ApplicationShell.h"

int main(int argc, char** argv)
{
    return kalo::pc::runApplication(argc, argv, [] { return std::make_unique<UpgradePcUI>(); });
}
