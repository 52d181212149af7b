#include "demo_server_fixture.h"

#include "support/loopback.h"

#include <chrono>

demo::server_options demo_server_fixture::quiet() {
    demo::server_options o;
    o.log_level = UA_LOGLEVEL_FATAL + 1;
    return o;
}

demo_server_fixture::demo_server_fixture(demo::server_options options) : options_(std::move(options)) {
    options_.host = "127.0.0.1";
    options_.port = 0;
    options_.reuse_address = true;  // restart() while connections of the old server linger
    start();
    port_ = server_->port();
    options_.port = port_;  // every restart takes the same port
}

demo_server_fixture::~demo_server_fixture() { stop(); }

std::string demo_server_fixture::url() const {
    return test_net::loopback_url(port_);
}

void demo_server_fixture::start() {
    auto server = std::make_unique<demo::server>(options_);
    server->start();
    server_ = std::move(server);
    quit_ = false;
    paused_ = false;
    thread_ = std::thread([this] { loop(); });
}

void demo_server_fixture::loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (paused_) {
            idle_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return quit_ || !paused_; });
            idle_ = false;
            continue;
        }
        // The stack's own wait cannot be cut short, so stop() and pause()
        // would wait up to half a second; poll instead, a step every 2 ms.
        lock.unlock();
        server_->iterate(false);
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return quit_ || paused_; });
    }
}

void demo_server_fixture::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    server_.reset();
}

void demo_server_fixture::restart() {
    stop();
    start();
}

std::size_t demo_server_fixture::close_all_sessions() {
    // The stack locks its own state: this may run beside the loop's iteration.
    return server_ ? server_->close_all_sessions() : 0;
}

void demo_server_fixture::pause() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        return;
    paused_ = true;
    changed_.wait(lock, [this] { return idle_; });
}

void demo_server_fixture::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}
