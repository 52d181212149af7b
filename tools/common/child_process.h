// A program run as a child process, for the tests and the benchmark: its
// standard output and error read by us, or sent elsewhere. The child ends
// with its owner, and also when the process that started it dies (the
// kernel sends it SIGKILL), so that no server or daemon outlives a test or a
// benchmark that was killed.
#pragma once

#include "unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

enum class child_output {
    pipe,     // read by us
    inherit,  // ours
    null,     // /dev/null
};

struct child_options {
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env{};
    child_output error = child_output::pipe;  // standard output is always piped
};

struct child_exit {
    int code = -1;   // exit status, or -1 when the child did not exit normally
    int signal = 0;  // the signal that ended it, if any
};

class child_process {
public:
    // Starts argv[0] (searched in PATH when it has no slash) in a process
    // group of its own, standard input closed. started() is false when it
    // could not be executed.
    explicit child_process(const std::vector<std::string> &argv, const child_options &options = {});
    ~child_process();  // stop()
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }  // -1 once reaped
    bool running() const { return pid_ > 0; }
    // The next line of standard output without its newline; false at the
    // end or when none comes within the timeout.
    bool read_line(std::string &line, std::chrono::milliseconds timeout);
    // Everything both outputs give until they close; false when the
    // deadline comes first.
    bool read_to_end(std::string &out, std::string &err,
                     std::chrono::steady_clock::time_point deadline);
    // Stops reading standard output: the child's later writes there fail.
    void close_output() { out_.reset(); }
    // Waits for the end and reaps the child.
    child_exit wait();
    // Reaps the child when it has ended within the timeout; false otherwise.
    bool wait_for(std::chrono::milliseconds timeout, child_exit &exit);
    void signal(int sig) const;
    // SIGKILL for the child and everything in its group.
    void kill_group() const;
    // SIGTERM, then SIGKILL for the whole group when it has not ended within
    // patience; reaps it.
    void stop(std::chrono::milliseconds patience = std::chrono::seconds(1));

private:
    pid_t pid_ = -1;
    bool started_ = false;
    unique_fd out_, err_;
    std::string pending_;  // output read past the last line given
};

// For a child between fork and exec (async-signal-safe): the kernel sends
// it sig when the thread that forked it ends, and it ends at once when its
// parent is gone already. Where the request is refused (an emulator may),
// the child runs on unwatched.
void die_with_parent(pid_t parent, int sig);

// The environment of a child: ours, with options.env added or replacing.
std::vector<std::string> child_environment(const child_options &options);
// The texts' pointers followed by a null, as exec takes its argv and envp.
std::vector<char *> exec_pointers(std::vector<std::string> &texts);

// Runs a program to its end: its exit status (-1 when it did not start or
// exit normally) and everything it wrote on standard output.
int run_to_end(const std::vector<std::string> &argv, std::string &output);
