/*
 * Runs a delay_relay on its own thread and collects, under one mutex, the summaries and flights
 * its handlers deliver. The handlers are set before the thread starts, and the destructor stops
 * and joins it before the members they use are destroyed. Readers poll for a condition and then
 * copy what is there, so a timeout yields a partial result.
 */
#include "relay_thread.h"

#include <stdexcept>

namespace {

// Polls a condition every millisecond until it holds or the time is up.
template <class F> void wait_for(F holds, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

relay_thread::relay_thread(uint16_t target_port, std::chrono::microseconds delay)
{
    std::string error;
    relay_ = delay_relay::create({0, "127.0.0.1", target_port, delay}, error);
    if (!relay_)
        throw std::runtime_error("delay relay: " + error);
    relay_->on_client_closed([this](const relay_connection_summary &s) {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_.push_back(s);
    });
    relay_->on_flight([this](const relay_flight &f) {
        std::lock_guard<std::mutex> lock(mutex_);
        flights_.push_back(f);
    });
    thread_ = std::thread([this] { relay_->run(); });
}

relay_thread::~relay_thread()
{
    relay_->stop();
    thread_.join();
}

relay_stats relay_thread::settled_stats(std::chrono::milliseconds timeout) const
{
    wait_for([this] { return relay_->stats().open == 0; }, timeout);
    return relay_->stats();
}

std::vector<relay_connection_summary> relay_thread::closed(size_t n,
                                                           std::chrono::milliseconds timeout)
{
    wait_for(
        [&] {
            // Locked for each test and released during the sleep, so the relay's handler can
            // append in between.
            std::lock_guard<std::mutex> lock(mutex_);
            return closed_.size() >= n;
        },
        timeout);
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::vector<relay_flight> relay_thread::flights_since(std::chrono::steady_clock::time_point since)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<relay_flight> out;
    for (const auto &f : flights_)
        if (f.sent >= since)
            out.push_back(f);
    return out;
}
