/*
 * Starts a program with its output on a pipe, hands that output out line by line, and reaps the
 * process. pid_ is positive only while a child is still to be reaped; wait and stop both reset it,
 * so calling either again does nothing. Bytes read past a newline stay in pending_ for the next
 * read_line.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

child_process::child_process(const std::vector<std::string> &argv, bool quiet)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on standard
    // output does not carry the flag.
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The write end closes when the constructor returns. If it stayed open here, reading would
    // never see the end of the output.
    unique_fd read_end(fds[0]), write_end(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    out_ = std::move(read_end);
}

child_process::~child_process()
{
    stop();
}

bool child_process::read_line(std::string &line, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        // Worked out anew on each pass, so output arriving in pieces without a newline cannot
        // extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out_.get(), POLLIN, 0};
        if (!out_ || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::read(out_.get(), buf, sizeof buf);
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

int child_process::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void child_process::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // 100 polls of 10 ms give the child about one second.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    wait();
}

int run_to_end(const std::vector<std::string> &argv, std::string &output)
{
    child_process child(argv);
    if (!child.running())
        return -1;
    output.clear();
    std::string line;
    // Output is drained before waiting, since a child blocked on a full pipe would never exit.
    while (child.read_line(line, std::chrono::hours(1)))
        output += line + "\n";
    return child.wait();
}
