// The endpoints that a server offers, as GetEndpoints over a None secure
// channel tells them, in the numbering and texts of the server section.
#pragma once

#include "base/outcome.h"
#include "cfg/model.h"

#include <chrono>
#include <string>
#include <vector>

struct listed_endpoint {
    int security_mode = SECURITY_NONE;  // 0 None, 1 Sign, 2 SignAndEncrypt
    std::string security_policy;        // the policy URI's last part: "Basic256Sha256"
    std::vector<int> identities;        // identity types it takes: 0 anonymous, 1 user name
    bool password_encrypted = false;    // a user-name token goes encrypted
    std::string endpoint_url;
    std::string application_uri;
    std::string certificate;  // base64 of the DER, empty without one
    std::string thumbprint;   // SHA-1 of the DER in lower-case hex, empty without one
};

// One connection to s.url over None, GetEndpoints, close, all by the
// deadline. s must be anonymous over None, as the request bridge makes it.
outcome utl_list_endpoints(const server &s, std::chrono::steady_clock::time_point deadline,
                           std::vector<listed_endpoint> &out);
