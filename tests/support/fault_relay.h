// A loopback forwarder in front of an OPC UA server that steps in at the Read
// (or CloseSession, ActivateSession, CreateSession, GetEndpoints, Browse, or
// any) requests of its clients: before the first one it runs a hook (stop the
// server, close its sessions); each one it then forwards, holds for a delay
// before forwarding it (so that its answer comes that much later), swallows
// with everything after it on that connection, or answers with a reset
// (every one, or the first alone); the first `passed` of them go on.
#pragma once

#include "support/loopback_listener.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class fault_relay : public loopback_listener {
public:
    enum class action {
        forward,  // the request goes on to the server
        silence,  // neither the request nor anything after it goes anywhere
        reset,    // both sides of the connection are reset
        reset_once,  // the first is answered with a reset, later ones go on
        delay,       // each goes on after the delay; the relay forwards nothing meanwhile
    };
    enum class request {
        read,
        close_session,
        activate_session,
        get_endpoints_in_session,  // GetEndpoints after an ActivateSession on that connection
        get_endpoints,             // every GetEndpoints
        browse,
        create_session,
        any,  // every request on a secure channel (not its opening)
    };

    // Listens on 127.0.0.1 and a free port and forwards to 127.0.0.1:target_port.
    // Throws std::runtime_error when it cannot listen.
    fault_relay(std::uint16_t target_port, action at_read,
                std::function<void()> hook = nullptr, request trigger = request::read,
                std::size_t passed = 0, std::chrono::milliseconds delay = {});
    ~fault_relay() override;
    // Requests of the trigger's kind seen so far, on every connection.
    std::size_t reads() const { return reads_; }

private:
    struct link;
    void on_connection(int client) override;
    void watch(std::vector<pollfd> &fds) override;
    void polled(const std::vector<pollfd> &fds, std::size_t first) override;
    bool from_client(link &l);
    bool from_server(link &l);
    bool pass_chunks(link &l);
    bool triggers(const link &l, const std::vector<uint8_t> &chunk) const;

    std::uint16_t target_port_;
    action action_;
    request trigger_;
    std::size_t passed_;
    std::chrono::milliseconds delay_;
    std::function<void()> hook_;
    std::atomic<std::size_t> reads_{0};
    std::vector<link *> links_;  // the loop's own
};
