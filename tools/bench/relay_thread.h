// A delay relay served on a thread of its own, with what it counted.
#pragma once

#include "relay.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class relay_thread {
public:
    // Throws std::runtime_error when the relay cannot listen.
    relay_thread(uint16_t target_port, std::chrono::microseconds delay);
    ~relay_thread();
    relay_thread(const relay_thread &) = delete;
    relay_thread &operator=(const relay_thread &) = delete;

    uint16_t port() const { return relay_->port(); }
    // The counts once every client has closed (or the timeout has passed).
    relay_stats settled_stats(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The summaries of the first n clients that closed; fewer when they do
    // not close within the timeout.
    std::vector<relay_connection_summary>
    closed(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The flights answered since `since`, in the order of their answers.
    std::vector<relay_flight> flights_since(std::chrono::steady_clock::time_point since);

private:
    std::unique_ptr<delay_relay> relay_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<relay_connection_summary> closed_;
    std::vector<relay_flight> flights_;
};
