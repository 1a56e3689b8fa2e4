#pragma once

#include <QString>
#include <QStringList>

namespace kalo::pc {

// The two ends of a simulated camera's USB network link: x.x.x.20 for the PC and x.x.x.10
// for the camera, both on the loopback device of a private network namespace, where they
// appear among this machine's addresses as a real link's would. The addresses are changed
// only when the environment variable named by kNamespaceFlag is "1", which a test or the
// demo sets for the process it starts inside a namespace of its own; anywhere else nothing
// is touched and up() fails.
class SimLinkAddresses
{
public:
    static constexpr const char* kNamespaceFlag = "PRAVIX_SIM_NETNS";
    static constexpr int kCommandTimeoutMs = 5000;

    static bool available();
    // camera_address is the camera's side, x.x.x.10.
    static bool up(const QString& camera_address);
    static bool down(const QString& camera_address);
    static QString pcAddress(const QString& camera_address);

private:
    static bool run(const QStringList& args);
};

} // namespace kalo::pc
