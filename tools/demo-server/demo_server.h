// The demo OPC UA server: configuration, start-up, one loop step, shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <open62541/server.h>

#include "activation_record.h"

namespace demo {

// The server's application URI; its certificate names it as URI alternative name.
inline constexpr std::string_view server_application_uri = "urn:opcua-client-test:server";

struct user_login {
    std::string name;
    std::string password;
};

struct server_options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4840;  // 0: a free port chosen by the kernel
    // DER files; with both, the endpoints Sign and SignAndEncrypt with
    // Basic256Sha256 are offered besides None.
    std::string certificate;
    std::string key;
    // The secure modes offered with a certificate: Sign, SignAndEncrypt or both.
    bool offer_sign = true;
    bool offer_sign_encrypt = true;
    std::vector<std::string> trust;  // client certificates (DER); none: accept every client
    // When set, the trusted client certificates are the DER files that this
    // folder holds when a client comes; trust is then not used.
    std::string trust_dir;
    std::vector<user_login> users;   // user-name logins; none: no user-name login
    bool anonymous = true;
    bool plain_password = true;  // a password over a None channel may come in the clear
    // A file that gets a line "MODE POLICY_URI" for each session activated.
    std::string session_record;
    // Lets a new server take the port at once after an old one closed its
    // connections, but also lets two servers listen on one port (open62541
    // sets SO_REUSEPORT): only for a caller that owns the port, as the fixture.
    bool reuse_address = false;
    // Lowest stack log level written to standard error; UA_LOGLEVEL_FATAL + 1 is silent.
    int log_level = UA_LOGLEVEL_WARNING;
    // When not good, every login after the first logins_taken is answered
    // with this status (a client's refusals, shown on demand).
    UA_StatusCode login_refusal = UA_STATUSCODE_GOOD;
    unsigned logins_taken = 0;
};

// Owns a UA_Server. Set-up failures throw std::runtime_error.
class server {
public:
    explicit server(const server_options &options);
    ~server();
    server(const server &) = delete;
    server &operator=(const server &) = delete;

    // Binds and listens; afterwards port() is the port really bound.
    void start();
    void iterate(bool wait_for_network);
    // Idempotent; the destructor calls it too.
    void shutdown();

    std::uint16_t port() const { return port_; }
    std::string url() const;
    // Closes every session the server holds; the next request on one of
    // them is answered with BadSessionIdInvalid. Returns how many.
    std::size_t close_all_sessions();
    UA_Server *raw() { return server_; }

private:
    int log_level_ = UA_LOGLEVEL_WARNING;
    UA_Logger logger_{};
    activation_record record_;
    UA_Server *server_ = nullptr;
    std::string host_;
    std::uint16_t port_ = 0;
    bool running_ = false;
};

}  // namespace demo
