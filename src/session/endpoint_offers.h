// What a server offers, asked for after a session failed, so that the reason
// can tell "no endpoint that fits" from "the server refused us": its
// endpoints' security modes, their token types, and its certificates.
#pragma once

#include "base/outcome.h"
#include "cfg/model.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

inline constexpr unsigned OFFER_ANONYMOUS = 1;
inline constexpr unsigned OFFER_USER_NAME = 2;

struct offered_endpoint {
    int mode = SECURITY_NONE;  // as option security_mode counts
    std::string policy;        // the security policy's URI
    unsigned tokens = 0;       // OFFER_ANONYMOUS, OFFER_USER_NAME
};

struct endpoint_offers {
    unsigned modes = 0;  // bit N: an endpoint of security_mode N
    std::vector<offered_endpoint> endpoints;
    std::vector<byte_string> certificates;  // of the endpoints, each once, as given
};

// The endpoints of s's server, asked for over a channel without security
// and closed again by the deadline; nothing when the server does not give
// them in time. What the stack says only in its log about the answer goes
// into causes.
std::optional<endpoint_offers> utl_endpoint_offers(const server &s,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   first_cause &causes);
