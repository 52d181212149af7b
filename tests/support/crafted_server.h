// An OPC UA server on loopback that speaks just enough of the binary
// protocol (HEL, OPN with security None, MSG, CLO) to bring a client to the
// service it is to answer with a crafted body: FindServers, GetEndpoints,
// CreateSession, ActivateSession and CloseSession get plain good answers,
// Read and Browse a good answer of one Int32 or no reference, unless the
// test gives one of them a crafted answer. It counts the connections that
// clients open. One connection at a time, served on a thread of its own.
#pragma once

#include "support/crafted_answers.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class crafted_server {
public:
    enum class service { get_endpoints, create_session, activate_session, read, browse };

    // How an answer is cut into chunks: one chunk of the whole body, or
    // chunks whose body parts are at most chunk_bytes long.
    struct crafted_answer {
        service to = service::read;
        crafted::bytes body;      // type NodeId and response, as crafted::* builds them
        std::size_t chunk_bytes = 0;  // 0: one chunk, however large
        // How long the answer waits; an empty body sends the good answer then.
        std::chrono::milliseconds delay{0};
    };

    // Listens on 127.0.0.1 and a free port. Throws std::runtime_error on failure.
    explicit crafted_server(crafted_answer answer);
    ~crafted_server();
    crafted_server(const crafted_server &) = delete;
    crafted_server &operator=(const crafted_server &) = delete;

    std::string url() const;
    std::size_t connections() const { return connections_; }

private:
    void loop();
    void serve(int fd);

    crafted_answer answer_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> connections_{0};
    std::thread thread_;
};
