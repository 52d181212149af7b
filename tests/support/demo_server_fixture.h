// The demo OPC UA server inside the test process, on 127.0.0.1 and a free
// port, run by a background thread and steerable by the test.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "demo_server.h"

class demo_server_fixture {
public:
    // Starts at once. `options.host`, `options.port` and `options.reuse_address`
    // are ignored: the server binds 127.0.0.1 and a port the kernel picks. Stack messages stay quiet
    // unless `options.log_level` asks for them. Throws std::runtime_error when
    // the server cannot start.
    explicit demo_server_fixture(demo::server_options options = quiet());
    ~demo_server_fixture();
    demo_server_fixture(const demo_server_fixture &) = delete;
    demo_server_fixture &operator=(const demo_server_fixture &) = delete;

    // "opc.tcp://127.0.0.1:PORT"; the same across stop() and restart().
    std::string url() const;
    std::uint16_t port() const { return port_; }

    // Shuts the server down: every connection is closed and the port refuses.
    void stop();
    // A fresh server on the same port (stopping the running one first).
    void restart();
    // Closes every session; the next request of a client on one of them gets
    // BadSessionIdInvalid. Returns how many were closed.
    std::size_t close_all_sessions();
    // The server stops working: the kernel still accepts connections, but
    // nothing is read or answered until resume().
    void pause();
    void resume();

    // Anonymous only, no certificate, silent stack.
    static demo::server_options quiet();

private:
    void start();
    void loop();

    demo::server_options options_;
    std::uint16_t port_ = 0;
    std::unique_ptr<demo::server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;
    bool paused_ = false;
    bool idle_ = false;  // the loop is not inside an iteration (while paused)
};
