// A loopback TCP forwarder that adds a fixed delay to each direction, to put
// an OPC UA client behind a link with a chosen round trip. It keeps byte
// order and timing (each chunk leaves at its time of arrival plus the delay)
// and counts the client's OPC UA requests from the chunk headers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct relay_options {
    uint16_t listen_port = 0;              // 0: an ephemeral port
    std::string target_host = "127.0.0.1"; // a loopback address or "localhost"
    uint16_t target_port = 0;
    std::chrono::microseconds delay{0};    // added to each direction
};

struct relay_stats {
    uint64_t connections = 0; // accepted so far
    uint64_t open = 0;        // whose client has not closed yet
    uint64_t requests = 0;    // final MSG chunks from clients
    uint64_t chunks = 0;      // every chunk header from clients
    uint64_t bytes_up = 0;    // client to server
    uint64_t bytes_down = 0;  // server to client
};

// One round trip of a connection as the relay saw it: from the first bytes
// the client sent after its last answer to the first bytes of the server's
// next answer handed on to the client. Requests sent together are one flight.
struct relay_flight {
    std::chrono::steady_clock::time_point sent, answered;
    // What a client sends once it has its answer: a close (CloseSession,
    // CLO), or GetEndpoints after the session was activated (an endpoint
    // learnt for the next call).
    bool after_answer = false;
};

// The service of a None channel's request that begins with these bytes: the
// numeric id of its type in namespace 0 (CloseSessionRequest 473), 0 when
// the bytes name none. CLO gives its own mark, closing_channel.
inline constexpr uint32_t closing_channel = 0xffffffff;
uint32_t request_type_of(const uint8_t *bytes, size_t len);

// What a connection carried, reported when its client closes.
struct relay_connection_summary {
    uint64_t id = 0;
    uint64_t requests = 0;
    uint64_t chunks = 0;
    bool counting_lost = false; // the client sent something that is not OPC UA TCP
};

class delay_relay {
public:
    // Listens on 127.0.0.1; null with the reason in error.
    static std::unique_ptr<delay_relay> create(const relay_options &options, std::string &error);
    ~delay_relay();
    delay_relay(const delay_relay &) = delete;
    delay_relay &operator=(const delay_relay &) = delete;

    uint16_t port() const;
    // Also watched by the loop: on_ready runs when fd is readable.
    void watch(int fd, std::function<void()> on_ready);
    void on_client_closed(std::function<void(const relay_connection_summary &)> handler);
    // Runs on the relay's thread for every flight that got an answer.
    void on_flight(std::function<void(const relay_flight &)> handler);
    // Forwards until stop(); 0, or -1 when waiting itself fails.
    int run();
    // Ends run(); safe from another thread.
    void stop();
    // Safe from another thread while run() goes on.
    relay_stats stats() const;

    struct impl;

private:
    explicit delay_relay(std::unique_ptr<impl> p);
    std::unique_ptr<impl> impl_;
};

// Splits "HOST:PORT" and accepts loopback hosts only; false when it is not one.
bool parse_loopback_target(const std::string &text, std::string &host, uint16_t &port);
