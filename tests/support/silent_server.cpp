#include "silent_server.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listen_loopback(std::uint16_t &port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

silent_server::silent_server(behaviour b) : behaviour_(b) {
    listen_fd_ = listen_loopback(port_);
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
    return "opc.tcp://127.0.0.1:" + std::to_string(port_);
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
