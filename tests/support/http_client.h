// A tiny HTTP/1.0 client for the web path on loopback: one request per
// connection, which the server closes after its answer.
#pragma once

#include "unique_fd.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace test_net {

// A TCP connection to 127.0.0.1:port; empty when nobody takes it.
unique_fd connect_loopback(std::uint16_t port);

struct http_response {
    int status = 0;       // the status line's code; 0 when no HTTP answer came
    std::string headers;  // the status line and the header lines
    std::string body;
};

// METHOD PATH HTTP/1.0 to 127.0.0.1:port with body (a POST says its length
// and that it is JSON); waits for the whole answer, at most timeout.
http_response http_request(std::uint16_t port, const std::string &method, const std::string &path,
                           const std::string &body = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace test_net
