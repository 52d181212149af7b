#include "support/process.h"

#include "unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

extern char **environ;

namespace {

bool has_key(const std::string &entry, const std::string &key)
{
    return entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
           entry[key.size()] == '=';
}

struct pipe_ends {
    unique_fd read_end, write_end;
    bool open()
    {
        int fd[2];
        if (pipe2(fd, O_CLOEXEC) != 0)
            return false;
        read_end.reset(fd[0]);
        write_end.reset(fd[1]);
        return true;
    }
};

struct child_pipes {
    pipe_ends in, out, err;
    pipe_ends exec_status; // closed by a successful exec; carries errno otherwise
    bool open() { return in.open() && out.open() && err.open() && exec_status.open(); }
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(child_pipes &p, char *const *argv, char *const *envp)
{
    setpgid(0, 0);
    int error = 0;
    if (dup2(p.in.read_end.get(), 0) < 0 || dup2(p.out.write_end.get(), 1) < 0 ||
        dup2(p.err.write_end.get(), 2) < 0)
        error = errno;
    else {
        execvpe(argv[0], argv, envp);
        error = errno;
    }
    ssize_t ignored = write(p.exec_status.write_end.get(), &error, sizeof error);
    (void)ignored;
    _exit(127);
}

long remaining_ms(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<long>(0, left.count());
}

// Drains fd into text; false once it is closed.
bool drain(unique_fd &fd, std::string &text)
{
    std::array<char, 4096> chunk;
    ssize_t got = read(fd.get(), chunk.data(), chunk.size());
    if (got > 0) {
        text.append(chunk.data(), static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && errno == EINTR)
        return true;
    fd.reset();
    return false;
}

// Drains both outputs until they close; false when time runs out first.
bool pump(child_pipes &p, process_result &result, std::chrono::steady_clock::time_point deadline)
{
    unique_fd &out = p.out.read_end, &err = p.err.read_end;
    while (out || err) {
        std::array<pollfd, 2> fds{{{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
        long wait = remaining_ms(deadline);
        if (wait == 0)
            return false;
        int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(wait, 1000)));
        if (n < 0 && errno != EINTR)
            return false;
        if (out.get() >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(out, result.out);
        if (err.get() >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            drain(err, result.err);
    }
    return true;
}

void collect_status(pid_t pid, process_result &result)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);
}

} // namespace

std::vector<std::string> child_environment(const process_options &options)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = std::any_of(options.env.begin(), options.env.end(),
                                    [&](const auto &kv) { return has_key(entry, kv.first); });
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto &[key, value] : options.env)
        env.push_back(key + "=" + value);
    return env;
}

std::vector<char *> exec_pointers(std::vector<std::string> &texts)
{
    std::vector<char *> p;
    for (auto &t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}


process_result run_process(const std::string &program, const std::vector<std::string> &args,
                           const process_options &options)
{
    process_result result;
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = child_environment(options);
    std::vector<char *> argv = exec_pointers(argv_texts);
    std::vector<char *> envp = exec_pointers(env_texts);

    child_pipes p;
    if (!p.open())
        return result;
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0)
        exec_child(p, argv.data(), envp.data());

    setpgid(pid, pid);
    p.in.read_end.reset();
    p.in.write_end.reset();  // nothing to read: the child sees the end at once
    p.out.write_end.reset();
    p.err.write_end.reset();
    p.exec_status.write_end.reset();
    int exec_error = 0;
    result.started = read(p.exec_status.read_end.get(), &exec_error, sizeof exec_error) == 0;

    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    if (!pump(p, result, deadline)) {
        result.timed_out = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    collect_status(pid, result);
    return result;
}
