// Runs a program as a child process to its end and collects what it writes.
#pragma once

#include "child_process.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct process_options {
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env{};
    // The child (and its process group) is killed when it runs longer.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct process_result {
    int exit_code = -1;   // exit status, or -1 when the child did not exit normally
    int term_signal = 0;  // the signal that ended it, if any
    bool timed_out = false;
    bool started = false; // false when the program could not be executed
    std::string out;
    std::string err;
};

// Runs program (searched in PATH when it has no slash) with args and its
// standard input closed, waits for it to end or for the timeout, and returns
// its exit and output.
process_result run_process(const std::string &program, const std::vector<std::string> &args,
                           const process_options &options = {});
