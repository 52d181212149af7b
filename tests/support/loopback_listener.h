// A TCP listener on 127.0.0.1 and a free port, with a thread of its own that
// takes each connection and polls what its owner watches, until the owner
// goes. The base of the tests' stand-in peers (the silent server, the
// fault relay).
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class loopback_listener {
public:
    loopback_listener(const loopback_listener &) = delete;
    loopback_listener &operator=(const loopback_listener &) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const;  // "opc.tcp://127.0.0.1:PORT"

protected:
    // Listens at once; throws std::runtime_error when it cannot.
    loopback_listener();
    // Closes the listener; the derived class's destructor has called stop().
    virtual ~loopback_listener();

    // The thread starts: the end of the derived class's constructor calls it.
    void start();
    // The thread ends: the start of the derived class's destructor calls it,
    // so that no hook runs on a half-destroyed object.
    void stop();

    // On the thread: a new connection, its descriptor now the owner's.
    virtual void on_connection(int fd) = 0;
    // On the thread: what to watch besides the listener, appended to fds.
    virtual void watch(std::vector<pollfd> &) {}
    // On the thread: fds as polled; the owner's entries start at `first`.
    virtual void polled(const std::vector<pollfd> &, std::size_t /*first*/) {}

private:
    void loop();

    int listen_fd_ = -1;
    int wake_fd_ = -1;  // eventfd that ends the loop
    std::uint16_t port_ = 0;
    std::thread thread_;
};
