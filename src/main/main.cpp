/*
 * Runs the shared start-up sequence with a MainUserUi built without a simulated registry.
 */
#include "main/ApplicationShell.h"
#include "user/MainUserUi.h"

int main(int argc, char** argv)
{
    return kalo::pc::runApplication(argc, argv,
                                    [] { return std::make_unique<MainUserUi>(nullptr); });
}
