// ubus through uhttpd's JSON-RPC path /ubus, as the router's web interface
// calls it: {"jsonrpc": "2.0", "method": "call", "params": [SESSION, OBJECT,
// METHOD, ARGS]} in a POST.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace e2e {

// The member of a reply at pointer ("/result/1/error"); null when it has none.
nlohmann::json member_at(const nlohmann::json &reply, const char *pointer);

// The session of a caller that has not logged in.
inline const std::string null_session(32, '0');

class ubus_web {
public:
    explicit ubus_web(std::uint16_t port) : port_(port) {}

    // The JSON-RPC reply; null when the answer held no JSON.
    nlohmann::json call(const std::string &session, const std::string &object,
                        const std::string &method,
                        const nlohmann::json &args = nlohmann::json::object()) const;
    // The ubus_rpc_session that session.login gives; empty when it gives none.
    std::string login(const std::string &user, const std::string &password) const;

private:
    std::uint16_t port_;
    mutable int next_id_ = 1;
};

}  // namespace e2e
