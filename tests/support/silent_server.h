// Loopback TCP listeners that are no OPC UA server, for timeout and fault tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class silent_server {
public:
    enum class behaviour {
        silent,  // accepts every connection and never sends or reads a byte
        reset,   // accepts and resets each connection at once
    };

    // Listens on 127.0.0.1 and a free port. Throws std::runtime_error on failure.
    explicit silent_server(behaviour b = behaviour::silent);
    ~silent_server();
    silent_server(const silent_server &) = delete;
    silent_server &operator=(const silent_server &) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const;  // "opc.tcp://127.0.0.1:PORT"
    std::size_t accepted() const { return accepted_; }

private:
    void loop();
    void take(int fd);

    behaviour behaviour_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // eventfd that ends the loop
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> held_;  // connections kept open by the silent behaviour
    std::thread thread_;
};
