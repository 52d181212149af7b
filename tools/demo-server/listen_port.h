// open62541 does not tell which port it bound for port 0, so the server
// compares the process's listening sockets before and after its start-up.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace demo {

// (descriptor, port) of every listening IPv4 or IPv6 TCP socket of the process.
using listen_ports = std::set<std::pair<int, std::uint16_t>>;

listen_ports listening_ports();

// The port of a socket in `after` that is not in `before`; 0 when there is
// none or more than one port.
std::uint16_t new_listen_port(const listen_ports &before, const listen_ports &after);

}  // namespace demo
