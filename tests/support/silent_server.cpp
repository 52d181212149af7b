#include "support/silent_server.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

silent_server::silent_server(behaviour b) : behaviour_(b)
{
    start();
}

silent_server::~silent_server()
{
    stop();
    for (int fd : held_)
        close(fd);
}

void silent_server::on_connection(int fd)
{
    ++accepted_;
    if (behaviour_ != behaviour::reset) {
        held_.push_back(fd);
        return;
    }
    linger hard{1, 0};  // close with RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

void silent_server::watch(std::vector<pollfd> &fds)
{
    if (behaviour_ != behaviour::echo)
        return;
    for (int fd : held_)
        fds.push_back({fd, POLLIN, 0});
}

void silent_server::polled(const std::vector<pollfd> &fds, std::size_t first)
{
    for (std::size_t i = first; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char bytes[4096];
        const ssize_t n = recv(fds[i].fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            // Loopback takes a few kilobytes at once; what does not fit is dropped.
            ssize_t sent = send(fds[i].fd, bytes, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
            (void)sent;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The client went: its end is closed, and no longer watched.
            close(fds[i].fd);
            held_.erase(std::find(held_.begin(), held_.end(), fds[i].fd));
        }
    }
}
