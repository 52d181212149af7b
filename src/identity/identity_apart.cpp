#include "identity/identity_apart.h"

#include "log/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int fallback_fd_limit = 1024;

// Every open file of the process but the standard ones and those in keep:
// the maker must not keep the daemon's sockets (its bus connection above
// all) open past the daemon's own end.
void close_all_but(const std::vector<int> &keep)
{
    auto kept = [&keep](int fd) {
        return fd <= STDERR_FILENO || std::find(keep.begin(), keep.end(), fd) != keep.end();
    };
    std::vector<int> open_fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent *e = readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (fd > 0 && fd != own)
                open_fds.push_back(fd);
        }
        closedir(d);
    } else {
        for (int fd = 0; fd < fallback_fd_limit; ++fd)
            open_fds.push_back(fd);
    }
    for (int fd : open_fds)
        if (!kept(fd))
            ::close(fd);
}

// In the maker: makes, lets the folder's lock go, tells the caller, ends
// (which lets the making's lock go).
[[noreturn]] void run_maker(identity_folder &folder, int tell, const std::function<bool()> &make)
{
    closelog();
    folder.hand_lock_over();
    close_all_but({folder.fd(), folder.making_fd(), tell});
    const bool made = make();
    folder.unlock();
    const char result = made ? 0 : 1;
    ssize_t n = ::write(tell, &result, 1);  // nobody may listen any more
    (void)n;
    _exit(made ? 0 : 1);
}

// The caller's wait for the maker's word until the deadline.
apart_making wait_for(int heard, identity_deadline deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return apart_making::going_on;
        pollfd p{heard, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? apart_making::going_on : apart_making::failed;
        char result = 1;
        ssize_t n = ::read(heard, &result, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing said: the maker ended before it was done.
        return n == 1 && result == 0 ? apart_making::done : apart_making::failed;
    }
}

}  // namespace

apart_making utl_make_apart(identity_folder &folder, identity_deadline deadline,
                            const std::function<bool()> &make)
{
    LOG_TRACE();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        LOGX(2, "cannot make a pipe (%s)", std::strerror(errno));
        return apart_making::failed;
    }
    const pid_t first = fork();
    if (first == 0) {
        // Twice, so that the maker is nobody's child to wait for: it ends
        // on its own, whoever still runs then.
        ::close(ends[0]);
        if (fork() == 0)
            run_maker(folder, ends[1], make);
        _exit(0);
    }
    ::close(ends[1]);
    if (first < 0) {
        LOGX(2, "cannot start the making of a client identity (%s)", std::strerror(errno));
        ::close(ends[0]);
        return apart_making::failed;
    }
    // The daemon's own child handler may have waited for it first.
    while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    folder.unlock();
    folder.hand_making_over();
    const apart_making outcome = wait_for(ends[0], deadline);
    ::close(ends[0]);
    return outcome;
}
