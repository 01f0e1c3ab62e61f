// orvanta-exchange: the install helper. The install script hands it a staged update once the application is
// quitting; it puts the new copy in place, starts it, and keeps the old one until the new one reports that it
// runs (see Installer.h). Installed beside the application's executable; no Qt.
//
//   orvanta-exchange install <pid> <staged folder> <installed folder> <work folder> [<quit wait> [<start wait>]]
//   orvanta-exchange recover <installed folder>
//   orvanta-exchange --version
//
// The first ends with an InstallStatus. The second, which the launcher runs before every start, finishes or
// undoes the installs of the folder that were stopped half-way, after waiting for one under way; it ends with
// stillInstallingStatus when one still was at the end of the wait (then nothing may start the installed copy).
#include "updates/install/Installer.h"
#include "updates/install/VersionAnswer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A whole number of seconds, or `fallback` when the argument is absent.
bool seconds(int argc, char** argv, int index, int fallback, int* value) {
    if (index >= argc) {
        *value = fallback;
        return true;
    }
    char* end = nullptr;
    const long parsed = std::strtol(argv[index], &end, 10);
    *value = int(parsed);
    return end != argv[index] && *end == '\0' && parsed >= 0 && parsed <= 3600;
}

} // namespace

int main(int argc, char** argv) {
    using namespace orvanta::updates::install;
    if (answerVersion(argc, argv, ORVANTA_PROGRAM_NAME, ORVANTA_VERSION))
        return 0;
    InstallHooks hooks;
    hooks.log = [name = std::string(argv[0])](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    };
    if (argc == 3 && std::strcmp(argv[1], "recover") == 0) {
        char* folder = ::realpath(argv[2], nullptr);
        if (!folder)
            return 1;
        setInstallHooks(std::move(hooks));
        const Recovery recovery = finishInterruptedUpdates(folder, ::getpid());
        std::free(folder);
        return recovery.installing ? stillInstallingStatus : 0;
    }

    InstallRequest request;
    char* end = nullptr;
    const bool valid = argc >= 6 && argc <= 8 && std::strcmp(argv[1], "install") == 0 &&
                       (request.application = pid_t(std::strtol(argv[2], &end, 10))) > 0 && *end == '\0' &&
                       seconds(argc, argv, 6, 30, &request.quitSeconds) &&
                       seconds(argc, argv, 7, 20, &request.startSeconds);
    if (!valid) {
        std::fprintf(stderr,
                     "usage: %s install <pid> <staged folder> <installed folder> <work folder> [<quit wait> "
                     "[<start wait>]]\n       %s recover <installed folder>\n       %s --version\n",
                     argv[0], argv[0], argv[0]);
        return 64;
    }
    request.staged = argv[3];
    request.target = argv[4];
    request.work = argv[5];

    // Tests stop the install at a named step, as a kill or a power loss would; no program it starts sees this.
    if (const char* step = std::getenv("ORVANTA_UPDATE_STOP_AT"); step && *step) {
        hooks.checkpoint = [stopAt = std::string(step)](const char* reached) {
            if (stopAt == reached)
                std::raise(SIGKILL);
        };
        ::unsetenv("ORVANTA_UPDATE_STOP_AT");
    }
    setInstallHooks(std::move(hooks));
    return installUpdate(request);
}
