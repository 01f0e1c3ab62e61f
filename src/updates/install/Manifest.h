#pragma once
// The list of files an application folder holds, written by the project's own install (and carried by every
// release archive) as its MANIFEST file: a header line, then one path a line, relative to the folder. No Qt: the
// install helper reads it too. Folders are walked through descriptors and links are never followed, so what a
// link points at is never taken for part of the folder.
#include <set>
#include <string>
#include <vector>

namespace orvanta::updates::install {

inline constexpr const char* manifestFileName = "MANIFEST";
inline constexpr const char* manifestHeader = "orvanta install manifest 1";
// The file at a folder's top that holds the id an update gave the copy (install/Journal.h); like the manifest
// itself, no manifest lists it.
inline constexpr const char* copyIdFileName = ".orvanta-copy";

struct Manifest {
    enum class State {
        valid,
        absent,  // no MANIFEST file
        foreign, // a MANIFEST no install of ours wrote (another header, too large, not a file)
        damaged, // our header, but a line no install writes (absolute, empty, "." or ".." components)
    };
    State state = State::absent;
    std::set<std::string> entries; // relative paths of files and links; never folders

    static Manifest read(const std::string& folder);
};

// What `folder` holds beyond the manifest's entries, the manifest itself and the copy's id: files and links not listed,
// and folders with nothing in them (as "path/"), relative and sorted. Anything that cannot be read counts too.
std::vector<std::string> unlistedEntries(const std::string& folder, const Manifest& manifest);

// The entries the manifest lists that `folder` does not hold as a file or link at that path: missing, a folder,
// or reached only through a link.
std::vector<std::string> missingEntries(const std::string& folder, const Manifest& manifest);

} // namespace orvanta::updates::install
