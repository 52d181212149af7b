// A loopback forwarder in front of an OPC UA server that steps in at the Read
// (or CloseSession, ActivateSession, CreateSession, GetEndpoints, Browse, or
// any) requests of its clients: before the first one it runs a hook (stop the
// server, close its sessions); each one it then forwards, holds for a delay
// before forwarding it (so that its answer comes that much later), swallows
// with everything after it on that connection, or answers with a reset
// (every one, or the first alone); the first `passed` of them go on. It
// records what each connection carried: the client's messages by name, each
// with the number of the server's answers that had passed before it.
#pragma once

#include "support/loopback_listener.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One message of a client: "HEL", "OPN", "CLO", or the request's service
// ("FindServers", "Read", ...; "MSG" for one not named here).
struct relayed_message {
    std::string name;
    std::size_t answers_before = 0;  // the server's answers on the connection before it came
};
using relayed_connection = std::vector<relayed_message>;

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
    // What each connection carried so far, in the order they were accepted.
    std::vector<relayed_connection> connections() const;

private:
    struct link;
    void on_connection(int client) override;
    void watch(std::vector<pollfd> &fds) override;
    void polled(const std::vector<pollfd> &fds, std::size_t first) override;
    bool from_client(link &l);
    bool from_server(link &l);
    bool pass_chunks(link &l);
    bool pass_answers(link &l);
    void record(link &l, const std::vector<uint8_t> &chunk);
    bool triggers(const link &l, const std::vector<uint8_t> &chunk) const;

    std::uint16_t target_port_;
    action action_;
    request trigger_;
    std::size_t passed_;
    std::chrono::milliseconds delay_;
    std::function<void()> hook_;
    std::atomic<std::size_t> reads_{0};
    std::vector<link *> links_;  // the loop's own
    mutable std::mutex record_mutex_;
    std::vector<relayed_connection> connections_;
};
