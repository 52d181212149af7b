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
    };

    // Listens on 127.0.0.1 and a free port. Throws std::runtime_error on failure.
    explicit silent_server(behaviour b = behaviour::silent);
    ~silent_server() override;

    std::size_t accepted() const { return accepted_; }

private:
    void on_connection(int fd) override;

    behaviour behaviour_;
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> held_;  // connections kept open by the silent behaviour
};
