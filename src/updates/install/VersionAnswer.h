#pragma once
// How each program the application runs from its folder shows that it runs on this computer: given the one
// argument "--version", it prints "<its name> <version>" and ends with status 0, having done nothing else. The
// updater asks every program of a release so before it keeps the release. Header only: every such program
// answers with it, whatever it links.
#include <cstdio>
#include <cstring>

namespace orvanta::updates::install {

inline constexpr const char* versionArgument = "--version";

// True when the arguments are the version question, which is then answered: call first in main().
inline bool answerVersion(int argc, char** argv, const char* name, const char* version) {
    if (argc != 2 || std::strcmp(argv[1], versionArgument) != 0)
        return false;
    std::printf("%s %s\n", name, version);
    std::fflush(stdout);
    return true;
}

} // namespace orvanta::updates::install
