/*
 * Finds the port that a server bound on its own by walking the process's descriptors in
 * /proc/self/fd and keeping those that are listening sockets. A caller takes listening_ports
 * before and after start-up and gives both sets to new_listen_port.
 */
#include "listen_port.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace demo {
namespace {

// The bound port of a listening TCP socket, or 0 for anything else.
std::uint16_t listen_port_of(int fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
        return 0;
    sockaddr_storage addr{};
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
    return 0;
}

}  // namespace

listen_ports listening_ports() {
    listen_ports ports;
    std::error_code ec;
    // With ec a directory that cannot be opened gives an empty set instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        if (std::uint16_t port = listen_port_of(fd))
            ports.emplace(fd, port);
    }
    return ports;
}

// Two new sockets on one port, as for IPv4 and IPv6, give that port; new ones on 40001 and 40002
// give 0, since neither can be picked.
std::uint16_t new_listen_port(const listen_ports &before, const listen_ports &after) {
    std::uint16_t found = 0;
    for (const auto &entry : after) {
        if (before.count(entry))
            continue;
        if (found != 0 && found != entry.second)
            return 0;
        found = entry.second;
    }
    return found;
}

}  // namespace demo
