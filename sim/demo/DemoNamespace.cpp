#include "sim/demo/DemoNamespace.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kalo::pc {

namespace {

constexpr const char* kInsideFlag = "PRAVIX_DEMO_NETNS";
// Lets the simulated camera bring its link addresses up with `ip`: only ever inside the
// namespace made here.
constexpr const char* kSimNamespaceFlag = "PRAVIX_SIM_NETNS";

// Runs a command without a shell and tells whether it exited with 0.
bool runQuietly(const std::vector<const char*>& args)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        execvp(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void enterDemoNamespace(int argc, char** argv)
{
    if (std::getenv(kInsideFlag)) {
        runQuietly({"ip", "link", "set", "lo", "up", nullptr});
        setenv(kSimNamespaceFlag, "1", 1);
        return;
    }
    if (!runQuietly({"unshare", "-rn", "true", nullptr})) {
        std::fprintf(stderr, "pravix-kivucam-demo: no private network namespace here (unshare "
                             "-rn failed): firmware update, manual upgrade and log export of "
                             "the simulated camera will fail; everything else works.\n");
        return;
    }
    // This executable by its real path: argv[0] may be relative or a name found on PATH.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        std::perror("pravix-kivucam-demo: /proc/self/exe");
        return;
    }
    setenv(kInsideFlag, "1", 1);
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-rn"),
                            const_cast<char*>("--"), self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("pravix-kivucam-demo: unshare");
    std::exit(1);
}

} // namespace kalo::pc
