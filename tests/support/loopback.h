// Loopback addresses and sockets for the tests' own servers and relays.
#pragma once

#include <cstdint>
#include <string>

namespace test_net {

// A TCP socket bound to 127.0.0.1 on a free port, which is stored in port;
// listening when listen is true. Throws std::runtime_error.
int bind_loopback(std::uint16_t &port, bool listen);

// "opc.tcp://127.0.0.1:PORT"
std::string loopback_url(std::uint16_t port);

}  // namespace test_net
