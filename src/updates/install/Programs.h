#pragma once
// The programs the application runs from its folder, and whether they run on this computer. Only running a
// program tells: an empty file, a program for another processor, a script whose interpreter is missing, a program
// whose libraries cannot be loaded and one whose library lacks a function it calls all look like programs by their
// mode. So each is asked the version question (VersionAnswer.h), which it answers without doing anything else. No
// Qt.
#include <stop_token>
#include <string>
#include <vector>

namespace orvanta::updates::install {

// The programs the application runs from its folder's bin/: the application, the install helper, the model check
// and any the build adds. One list with the build's, which installs exactly these there.
std::vector<std::string> applicationPrograms();

// How long a program may take to answer. Generous: a loaded computer starts a large program slowly.
inline constexpr double programAnswerSeconds = 10;

struct Program {
    std::string path;
    std::string name; // what it answers with
};

// The programs of the list in `folder`'s bin/.
std::vector<Program> programsIn(const std::string& folder);

struct ProgramFault {
    Program program;
    std::string why; // "cannot be started: Exec format error", "ended with status 127: …", …
};

// Asks every program the version question, all at once, with every function it calls bound before it starts (so
// that a library lacking one fails it), and waits `seconds` at most for their answers. Each runs in a process group
// of its own with no descriptor of this process (its input is /dev/null); what is left of the group afterwards, or
// at the end of the wait, is killed. The programs that did not answer, in their order.
// A stop ends the wait early (the programs still running count as not answering).
std::vector<ProgramFault> programsThatDoNotRun(const std::vector<Program>& programs,
                                               double seconds = programAnswerSeconds, std::stop_token stop = {});

} // namespace orvanta::updates::install
