#include "stop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>

namespace {

volatile sig_atomic_t stop_requested = 0;
sigset_t waiting_mask;  // the mask in force while waiting: both signals open

extern "C" void on_stop_signal(int)
{
    stop_requested = 1;
}

// Nanoseconds from now to the deadline, 0 when it has passed.
long long ns_until(const timespec &deadline)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                     (deadline.tv_nsec - now.tv_nsec);
    return left > 0 ? left : 0;
}

} // namespace

int reader_stop_init(void)
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait ends with EINTR
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stops, &waiting_mask) != 0) {
        std::perror("opcua-reader: sigprocmask");
        return 1;
    }
    sigdelset(&waiting_mask, SIGINT);
    sigdelset(&waiting_mask, SIGTERM);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        std::perror("opcua-reader: sigaction");
        return 1;
    }
    // A closed output must end the reader through its own clean-up, not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

bool reader_wait_until(const timespec &deadline)
{
    for (;;) {
        long long left = ns_until(deadline);
        timespec timeout {static_cast<time_t>(left / 1000000000LL),
                          static_cast<long>(left % 1000000000LL)};
        // Even a zero wait opens the mask once, so a stop that came during a
        // read is seen before the next one.
        int rc = ppoll(nullptr, 0, &timeout, &waiting_mask);
        if (stop_requested)
            return false;
        if (rc < 0 && errno != EINTR) {
            std::perror("opcua-reader: ppoll");
            return false;
        }
        if (left == 0 || ns_until(deadline) == 0)
            return true;
    }
}
