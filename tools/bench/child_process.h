// A program the benchmark starts: the demo server, a probe of itself, strip.
// Its standard output is read line by line; the child is stopped and reaped
// when the owner goes.
#pragma once

#include "unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class child_process {
public:
    // Starts argv[0] (searched in PATH) with standard output piped to us and
    // standard error inherited, or sent to /dev/null when quiet. running() is
    // false when it could not start.
    explicit child_process(const std::vector<std::string> &argv, bool quiet = false);
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    bool running() const { return pid_ > 0; }
    // The next line of output without its newline; false at the end or when
    // none comes within the timeout.
    bool read_line(std::string &line, std::chrono::milliseconds timeout);
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int wait();
    // SIGTERM, then SIGKILL when it does not end within a second; reaps it.
    void stop();

private:
    pid_t pid_ = -1;
    unique_fd out_;
    std::string pending_;
};

// Runs a program to its end: its exit status (-1 when it did not start or
// exit normally) and everything it printed.
int run_to_end(const std::vector<std::string> &argv, std::string &output);
