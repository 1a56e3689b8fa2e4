#include "sim/demo/DemoNamespace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalo::pc {

namespace {

// Lets the simulated camera bring its link addresses up with `ip`: only ever inside the
// namespace made here.
constexpr const char* kSimNamespaceFlag = "PRAVIX_SIM_NETNS";

bool writeProcFile(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(text);
    const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return written;
}

// This user and group stay themselves to the kernel and appear as root inside the namespace,
// which is what lets `ip` change the namespace's own links; as unshare -r maps them.
bool mapSelfToRoot(uid_t uid, gid_t gid)
{
    char uid_map[64];
    char gid_map[64];
    std::snprintf(uid_map, sizeof(uid_map), "0 %u 1\n", static_cast<unsigned>(uid));
    std::snprintf(gid_map, sizeof(gid_map), "0 %u 1\n", static_cast<unsigned>(gid));
    // An unprivileged process may map its group only once it has given up setgroups.
    return writeProcFile("/proc/self/setgroups", "deny")
           && writeProcFile("/proc/self/uid_map", uid_map)
           && writeProcFile("/proc/self/gid_map", gid_map);
}

bool bringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return up;
}

} // namespace

void enterDemoNamespace()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr,
                     "pravix-kivucam-demo: no private network namespace here (%s): firmware "
                     "update, manual upgrade and log export of the simulated camera will fail; "
                     "everything else works.\n",
                     std::strerror(errno));
        return;
    }
    if (!mapSelfToRoot(uid, gid))
        std::fprintf(stderr, "pravix-kivucam-demo: user mapping of the namespace failed (%s)\n",
                     std::strerror(errno));
    if (!bringLoopbackUp())
        std::fprintf(stderr, "pravix-kivucam-demo: loopback of the namespace not up (%s)\n",
                     std::strerror(errno));
    setenv(kSimNamespaceFlag, "1", 1);
}

} // namespace kalo::pc
