#pragma once
// What orvanta-subreaper and the runner that started it tell each other.
#include <cstdint>

namespace orvanta::agent::tools::subreaper {

// A report, one message each on the report socket.
struct Report {
    enum Kind : std::int32_t {
        started = 1,    // value: the command's process id; the message carries a pidfd of it. The command waits
                        // for the runner's word before it runs.
        notStarted = 2, // value: the errno of the failed start (also after started, when the program could not run)
        ended = 3,      // value: the command's wait status, as waitpid() gives it
        empty = 4,      // value: 0. It ends by itself now: the command has ended and nothing it adopted is left
    };
    std::int32_t kind = 0;
    std::int32_t value = 0;
};

// The runner's word on its pipe: the command may run. Closing the pipe instead lets go of everything; a command
// that was not let run never runs.
inline constexpr char goAhead = 'g';

// The descriptors the subreaper gets besides its standard ones.
inline constexpr int reportFd = 3; // a SOCK_SEQPACKET socket it sends its reports on
inline constexpr int runnerFd = 4; // the read end of the runner's pipe

// The name of the program, found beside the running executable.
inline constexpr char programName[] = "orvanta-subreaper";

} // namespace orvanta::agent::tools::subreaper
