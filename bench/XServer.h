#pragma once
// A private X server (Xvfb) for benchmarks that need a display, stopped with the object.
#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace orvanta::bench {

struct XServer {
    pid_t pid = -1;
    std::string display; // ":N" once started

    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and the newline separately: read up to the newline, or closing the pipe
        // early makes its second write fail and the server quit.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty() || c != '\n')
            return false;
        display = ":" + number;
        return true;
    }
    ~XServer() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

} // namespace orvanta::bench
