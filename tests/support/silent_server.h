// Loopback TCP listeners that are no OPC UA server, for timeout and fault tests.
#pragma once

#include "support/loopback_listener.h"

#include <atomic>
#include <cstddef>
#include <vector>

class silent_server : public loopback_listener {
public:
    enum class behaviour {
        silent,  // accepts every connection and never sends or reads a byte
        reset,   // accepts and resets each connection at once
        // Sends back every byte it takes and holds the connection open: as a
        // socket connected to itself answers (a dial to a free port of the
        // ephemeral range can meet its own), or an echo service. A client's
        // HEL is answered with a HEL.
        echo,
    };

    // Listens on 127.0.0.1 and a free port. Throws std::runtime_error on failure.
    explicit silent_server(behaviour b = behaviour::silent);
    ~silent_server() override;

    std::size_t accepted() const { return accepted_; }

private:
    void on_connection(int fd) override;
    void watch(std::vector<pollfd> &fds) override;
    void polled(const std::vector<pollfd> &fds, std::size_t first) override;

    behaviour behaviour_;
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> held_;  // connections kept open (silent, echo)
};
