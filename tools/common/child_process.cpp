/*
 * Runs a program through fork and exec and lets the owner read its output, signal it and reap it.
 * The constructor prepares arguments, environment and pipes before the fork, the child rewires its
 * standard descriptors in exec_child, and a status pipe tells the parent whether the exec worked.
 * read_line and read_to_end share pending_, so text read beyond one line is not lost to the next
 * call. Reaping in wait or wait_for sets pid_ to -1, which turns later waits and signals into
 * no-ops.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

extern char **environ;

namespace {

// The '=' must follow the key directly: key "PATH" matches "PATH=/bin" but not "PATHS=/bin". The
// strict size comparison keeps the index of that character inside entry.
bool has_key(const std::string &entry, const std::string &key)
{
    return entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
           entry[key.size()] == '=';
}

}  // namespace

// The request comes before the getppid check, so a parent that dies in between is noticed either
// way: by the signal, or by a changed parent id.
void die_with_parent(pid_t parent, int sig)
{
    // A parent gone before the request left the child to another reaper.
    if (prctl(PR_SET_PDEATHSIG, sig) == 0 && getppid() != parent)
        _exit(127);
}

std::vector<std::string> child_environment(const child_options &options)
{
    std::vector<std::string> env;
    // Inherited entries whose key is overridden are left out first, so that a lookup in the child
    // cannot find the old value before the new one.
    for (char **e = environ; e && *e; ++e) {
        std::string entry(*e);
        if (std::none_of(options.env.begin(), options.env.end(),
                         [&](const auto &kv) { return has_key(entry, kv.first); }))
            env.push_back(entry);
    }
    for (const auto &[key, value] : options.env)
        env.push_back(key + "=" + value);
    return env;
}

// The pointers lead into the strings themselves, so texts must stay alive and unchanged for as
// long as the result is used.
std::vector<char *> exec_pointers(std::vector<std::string> &texts)
{
    std::vector<char *> p;
    for (auto &t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

namespace {

struct pipe_ends {
    unique_fd read_end, write_end;
    bool open()
    {
        int fd[2];
        // Close-on-exec keeps the pipe ends out of the new program; only the copies made by dup2
        // stay open there.
        if (pipe2(fd, O_CLOEXEC) != 0)
            return false;
        read_end.reset(fd[0]);
        write_end.reset(fd[1]);
        return true;
    }
};

struct child_pipes {
    pipe_ends out, err;
    pipe_ends exec_status;  // closed by a successful exec; carries errno otherwise
    bool open() { return out.open() && err.open() && exec_status.open(); }
};

// STDERR_FILENO as the result means that standard error stays as it is; exec_child then skips the
// dup2.
int error_target(child_output error, const child_pipes &p, int null_fd)
{
    switch (error) {
    case child_output::pipe:
        return p.err.write_end.get();
    case child_output::null:
        return null_fd;
    case child_output::inherit:
        break;
    }
    return STDERR_FILENO;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const child_pipes &p, child_output error, pid_t parent,
                             char *const *argv, char *const *envp)
{
    // Parent and child both call setpgid, so the group exists whichever of them runs first.
    // Without it kill_group could miss the child's group.
    setpgid(0, 0);
    die_with_parent(parent, SIGKILL);
    int err = 0;
    int null_fd = open("/dev/null", O_RDWR);
    int error_fd = error_target(error, p, null_fd);
    // null_fd is tested first, so a failed open ends here before error_fd, which may be the same
    // -1, is used.
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 ||
        dup2(p.out.write_end.get(), STDOUT_FILENO) < 0 ||
        (error_fd != STDERR_FILENO && dup2(error_fd, STDERR_FILENO) < 0))
        err = errno;
    else {
        // execvpe returns only on failure, so the line after it always records an error.
        execvpe(argv[0], argv, envp);
        err = errno;
    }
    ssize_t ignored = write(p.exec_status.write_end.get(), &err, sizeof err);
    (void)ignored;
    // _exit leaves out the exit handlers and the flushing of stdio buffers, which are copies of
    // the parent's.
    _exit(127);
}

long remaining_ms(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped at zero because poll takes a negative timeout as endless. Less than a whole
    // millisecond left also counts as zero.
    return std::max<long>(0, left.count());
}

// Appends what fd has to text; false once it is closed.
bool drain(unique_fd &fd, std::string &text)
{
    std::array<char, 4096> chunk;
    ssize_t got = read(fd.get(), chunk.data(), chunk.size());
    if (got > 0) {
        text.append(chunk.data(), static_cast<size_t>(got));
        return true;
    }
    // An interrupted read says nothing about the pipe, so it counts as still open. End of file and
    // other errors close it.
    if (got < 0 && errno == EINTR)
        return true;
    fd.reset();
    return false;
}

child_exit exit_of(int status)
{
    // Exit status 3 gives code 3 and signal 0; death by SIGKILL leaves code at -1 and sets signal
    // to 9.
    child_exit e;
    if (WIFEXITED(status))
        e.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}

}  // namespace

child_process::child_process(const std::vector<std::string> &argv, const child_options &options)
{
    if (argv.empty())
        return;
    // All allocation is done before the fork, as the child may not allocate between fork and exec.
    // The copies also give exec the writable pointers it wants.
    std::vector<std::string> arg_texts = argv;
    std::vector<std::string> env_texts = child_environment(options);
    std::vector<char *> args = exec_pointers(arg_texts);
    std::vector<char *> envp = exec_pointers(env_texts);
    child_pipes p;
    if (!p.open())
        return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        return;
    if (pid_ == 0)
        exec_child(p, options.error, parent, args.data(), envp.data());
    setpgid(pid_, pid_);
    // The parent must give up its write ends, or the reads below and later would never see the end
    // of file.
    p.exec_status.write_end.reset();
    p.out.write_end.reset();
    p.err.write_end.reset();
    int exec_error = 0;
    // Blocks until the exec is decided: 0 bytes mean that it closed the pipe and worked, an errno
    // means that it failed. After a failure pid_ still names the child, so that it gets reaped.
    started_ = read(p.exec_status.read_end.get(), &exec_error, sizeof exec_error) == 0;
    out_ = std::move(p.out.read_end);
    if (options.error == child_output::pipe)
        err_ = std::move(p.err.read_end);
}

child_process::~child_process()
{
    stop();
}

bool child_process::read_line(std::string &line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is searched before any waiting: with "a\nb" pending, line becomes "a" and
        // "b" stays, even if the timeout is zero. A last line without a newline is not returned
        // here but stays for read_to_end.
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        pollfd p{out_.get(), POLLIN, 0};
        const long wait = remaining_ms(deadline);
        if (!out_ || wait == 0)
            return false;
        const int n = poll(&p, 1, static_cast<int>(wait));
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0 && !drain(out_, pending_))
            return false;
    }
}

bool child_process::read_to_end(std::string &out, std::string &err,
                                std::chrono::steady_clock::time_point deadline)
{
    // Text left over from read_line comes first, which keeps the output in order. It replaces what
    // out held, whereas err is appended to.
    out = std::move(pending_);
    pending_.clear();
    while (out_ || err_) {
        std::array<pollfd, 2> fds{{{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}}};
        const long wait = remaining_ms(deadline);
        if (wait == 0)
            return false;
        // Both pipes are watched together, so a child that fills one while the other is quiet does
        // not block. The cap of 1000 ms keeps a far deadline within poll's int; the loop just goes
        // round again.
        const int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(wait, 1000)));
        if (n < 0 && errno != EINTR)
            return false;
        if (out_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(out_, out);
        if (err_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(err_, err);
    }
    return true;
}

child_exit child_process::wait()
{
    // A second call, or one without a child, gives the default result with code -1.
    if (pid_ <= 0)
        return {};
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return exit_of(status);
}

bool child_process::wait_for(std::chrono::milliseconds timeout, child_exit &exit)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (pid_ <= 0)
            return false;
        // Checked before the deadline, so a timeout of zero still makes one attempt. The child is
        // then polled every 10 ms.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit = exit_of(status);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void child_process::signal(int sig) const
{
    // The guard matters after reaping: kill with -1 would signal every process we may signal.
    if (pid_ > 0)
        kill(pid_, sig);
}

void child_process::kill_group() const
{
    if (pid_ > 0)
        kill(-pid_, SIGKILL);  // the zombie of an ended child still holds the group's id
}

void child_process::stop(std::chrono::milliseconds patience)
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    child_exit ignored;
    if (wait_for(patience, ignored))
        return;
    // The group is killed before the reaping, because wait sets pid_ to -1 and kill_group would
    // then do nothing.
    kill_group();
    wait();
}

int run_to_end(const std::vector<std::string> &argv, std::string &output)
{
    child_process child(argv, {.error = child_output::inherit});
    if (!child.started())
        return -1;
    std::string ignored;
    // Output is read to its end before the wait, since a child blocked on a full pipe would never
    // exit. Standard error is inherited, so ignored stays empty.
    child.read_to_end(output, ignored, std::chrono::steady_clock::time_point::max());
    return child.wait().code;
}
