#include "silent_server.h"

#include "support/loopback.h"

#include <cerrno>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

silent_server::silent_server(behaviour b) : behaviour_(b) {
    listen_fd_ = test_net::bind_loopback(port_, true);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        close(listen_fd_);
        throw std::runtime_error("eventfd failed");
    }
    thread_ = std::thread([this] { loop(); });
}

silent_server::~silent_server() {
    std::uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);  // cannot fail on our own eventfd
    (void)n;
    thread_.join();
    for (int fd : held_)
        close(fd);
    close(listen_fd_);
    close(wake_fd_);
}

std::string silent_server::url() const {
    return test_net::loopback_url(port_);
}

void silent_server::loop() {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                take(fd);
        }
    }
}

void silent_server::take(int fd) {
    ++accepted_;
    if (behaviour_ == behaviour::silent) {
        held_.push_back(fd);
        return;
    }
    linger hard{1, 0};  // close with RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}
