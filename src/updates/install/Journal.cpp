/*
 * Keeps the records of an update on disk and checks each one strictly when it is read back. A
 * staging folder is recognised by its name, which also yields the installed folder's path; the
 * scan beside an installed folder checks ownership as well. The journal is rewritten whole at each
 * change, and the ids it names are matched with those written into the copies. A trial's process
 * is known by its id and its start time in /proc together.
 */
#include "updates/install/Journal.h"

#include "updates/install/Manifest.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updates::install {
namespace {

constexpr const char* journalHeader = "orvanta update journal 2";
constexpr const char* workRecordName = "work";
constexpr const char* stagingInfix = ".update-";
constexpr size_t uuidLength = 36;

// Takes only digits and upper-case A to F in groups of 8-4-4-4-12, so a folder named with a
// lower-case UUID is not recognised.
bool isUuid(const std::string& text) {
    if (text.size() != uuidLength)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-'
                 : !(std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F')))
            return false;
    }
    return true;
}

constexpr size_t copyIdLength = 32;

bool isCopyId(const std::string& text) {
    if (text.size() != copyIdLength)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Whether two paths lead to the same folder.
bool sameFolder(const std::string& first, const std::string& second) {
    // Both paths are resolved first, so a temporary folder reached through a link still matches. A
    // path that does not resolve gives null and counts as different.
    char* a = ::realpath(first.c_str(), nullptr);
    char* b = ::realpath(second.c_str(), nullptr);
    const bool same = a && b && std::string(a) == b;
    std::free(a);
    std::free(b);
    return same;
}

} // namespace

std::string StagingFolder::nameFor(const std::string& targetName, const std::string& uuid) {
    return '.' + targetName + stagingInfix + uuid;
}

std::optional<StagingFolder> StagingFolder::at(const std::string& path) {
    const std::string name = nameOf(path);
    const size_t infix = std::string(stagingInfix).size();
    // The shortest name has a dot, one character of target name, the 8 of the infix and the 36 of
    // the UUID: 46. For ".Orvanta.update-" and a UUID, 52 characters, 52 - 1 - 8 - 36 leaves the 7
    // of "Orvanta".
    if (name.size() < 2 + infix + uuidLength || name.front() != '.')
        return std::nullopt;
    const std::string targetName = name.substr(1, name.size() - 1 - infix - uuidLength);
    // A target name of "." or ".." would make the target the parent folder or the one above it
    // instead of a folder beside this one.
    if (name.compare(1 + targetName.size(), infix, stagingInfix) != 0 ||
        !isUuid(name.substr(name.size() - uuidLength)) || targetName == "." || targetName == "..")
        return std::nullopt;
    const std::string parent = parentOf(path);
    // Under "/" the parent is dropped, giving "/App" and not "//App", which would not equal the
    // target text that `of` compares with.
    return StagingFolder{path, (parent == "/" ? std::string() : parent) + '/' + targetName};
}

std::vector<StagingFolder> StagingFolder::of(const std::string& target) {
    std::vector<StagingFolder> found;
    const std::string parent = parentOf(target);
    DIR* dir = ::opendir(parent.c_str());
    if (!dir)
        return found;
    const std::string prefix = '.' + nameOf(target) + stagingInfix;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name(item->d_name);
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = (parent == "/" ? std::string() : parent) + '/' + name;
        // The prefix alone is not enough: ".App.update-2.update-<UUID>" starts like a staging
        // folder of "App", but `at` reads its target as "App.update-2", so it is left out here.
        if (std::optional<StagingFolder> staging = at(path); staging && staging->target == target && isOwnFolder(path))
            found.push_back(*staging);
    }
    ::closedir(dir);
    return found;
}

std::optional<std::string> StagingFolder::workFolder() const {
    // The record is only text in a file, so each condition is checked again at every read: an
    // absolute path, a UUID as name, a folder of this user's own, and the temporary folder as
    // parent.
    std::optional<std::string> work = readSmallFile(file(workRecordName), 4096);
    if (!work || work->empty() || work->front() != '/' || !isUuid(nameOf(*work)) || !isOwnFolder(*work) ||
        !sameFolder(parentOf(*work), temporaryFolder()))
        return std::nullopt;
    return work;
}

bool StagingFolder::recordWorkFolder(const std::string& work) const {
    return writeFileDurably(file(workRecordName), work);
}

std::optional<Journal> Journal::read(const StagingFolder& staging, bool* damaged) {
    if (damaged)
        *damaged = false;
    int error = 0;
    const std::optional<std::string> text = readSmallFile(staging.journalFile(), 4096, &error);
    // Only a missing file means that there is no journal. With any other read error the text is
    // taken as empty, fails the header check below and is reported as damaged.
    if (!text && error == ENOENT)
        return std::nullopt;
    std::istringstream lines(text.value_or(std::string()));
    std::string header;
    std::getline(lines, header);
    Journal journal;
    bool hasKeep = false;
    bool valid = header == journalHeader;
    // Lines may come in any order, and a repeated key overrides the earlier one. An unknown key or
    // an empty line makes the whole journal invalid, so a record that is only partly understood is
    // never acted on.
    for (std::string line; valid && std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "old") {
            fields >> journal.old;
        } else if (key == "new") {
            fields >> journal.fresh;
        } else if (key == "marked") {
            journal.marked = true;
        } else if (key == "keep") {
            std::string which;
            fields >> which;
            hasKeep = which == "old" || which == "new";
            journal.keepNew = which == "new";
        } else if (key == "trial") {
            Trial trial;
            valid = static_cast<bool>(fields >> trial.pid >> trial.startTicks >> trial.limitSeconds);
            journal.trial = trial;
        } else {
            valid = false;
        }
    }
    // Equal ids could not tell the two copies apart, and without a valid keep line nothing says
    // which is to stay; both count as damage.
    if (valid && isCopyId(journal.old) && isCopyId(journal.fresh) && journal.old != journal.fresh && hasKeep)
        return journal;
    if (damaged)
        *damaged = true;
    return std::nullopt;
}

bool Journal::write(const StagingFolder& staging) const {
    std::ostringstream text;
    // The keep line is written even for the default, because `read` refuses a journal without one;
    // the marked and trial lines appear only when they are set.
    text << journalHeader << '\n'
         << "old " << old << '\n'
         << "new " << fresh << '\n'
         << (marked ? "marked\n" : "") << "keep " << (keepNew ? "new" : "old") << '\n';
    if (trial)
        text << "trial " << trial->pid << ' ' << trial->startTicks << ' ' << trial->limitSeconds << '\n';
    return writeFileDurably(staging.journalFile(), text.str());
}

std::string newCopyId() {
    unsigned char bytes[copyIdLength / 2];
    size_t got = 0;
    // getrandom may give fewer bytes than asked for or be interrupted by a signal, so it is called
    // until all 16 are there.
    while (got < sizeof bytes) {
        const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno != EINTR)
            return {};
        if (read > 0)
            got += size_t(read);
    }
    std::string id;
    for (const unsigned char byte : bytes) {
        char digits[3];
        // Two digits for each byte, with a leading zero (10 becomes "0a"), keep the id at the 32
        // characters `isCopyId` demands.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        id += digits;
    }
    return id;
}

std::optional<std::string> copyIdOf(const std::string& folder) {
    if (!folderId(folder))
        return std::nullopt;
    std::optional<std::string> id = readSmallFile(folder + '/' + copyIdFileName, 64);
    if (!id || !isCopyId(*id))
        return std::nullopt;
    return id;
}

bool writeCopyId(const std::string& folder, const std::string& id) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    // Opened relative to the descriptor, so the id lands in the folder opened above even if its
    // name is traded meanwhile.
    const int fd = ::openat(dir, copyIdFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A short write counts as failure. What it leaves has fewer than 32 characters, so `copyIdOf`
    // gives none for it.
    bool written = fd >= 0 && ::write(fd, id.data(), id.size()) == ssize_t(id.size()) && ::fsync(fd) == 0;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    // Syncing the file does not make its name in the folder durable; a newly created file needs
    // the folder synced too.
    written = written && ::fsync(dir) == 0;
    ::close(dir);
    return written;
}

std::optional<unsigned long long> processStartTicks(pid_t pid) {
    const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat)
        return std::nullopt;
    // The command name may hold anything, even ") ": the fields start after its last ")".
    const std::string::size_type end = stat->rfind(") ");
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(end + 2));
    std::string state;
    fields >> state;
    // Z is a process that has ended but is not yet reaped and X a dead one; both still have a stat
    // file.
    if (state == "Z" || state == "X")
        return std::nullopt;
    // The start time is the 22nd field; the state was the 3rd.
    std::string skipped;
    // Skips fields 4 to 21, 18 of them, so that the next one read is the 22nd.
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    unsigned long long ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    return ticks;
}

bool isRunning(const Trial& trial) {
    // An ended process gives no ticks, which equals no start time, and a later process with the
    // same id has other ticks. The default pid of 0 never counts as running.
    return trial.pid > 0 && processStartTicks(trial.pid) == trial.startTicks;
}

double secondsSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace orvanta::updates::install
