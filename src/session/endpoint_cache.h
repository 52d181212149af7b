// The endpoints that the last successful sessions used, by endpoint URL,
// security mode and identity type, so that a later session to the same
// server goes straight to CreateSession without FindServers and
// GetEndpoints. Bounded, least recently used first out; the server's
// certificate and token policies only, nothing secret; what the trust list
// accepts is checked on every connection as before. A server whose
// endpoints could not be learnt is remembered as such for a while, so that
// it does not cost every call the wait for its answer.
#pragma once

#include "cfg/model.h"
#include "session/get_endpoints.h"

#include <chrono>
#include <open62541/client.h>

// The most entries kept, and the largest endpoint (in its binary encoding)
// that is kept: a server's answer decides how large an entry is.
inline constexpr size_t ENDPOINT_MEMORY_ENTRIES = 16;
inline constexpr size_t ENDPOINT_MEMORY_ENTRY_BYTES = 64 * 1024;
// How long a server whose endpoints could not be learnt is not asked again.
inline constexpr int64_t ENDPOINT_UNLEARNT_SECONDS = 300;

// Puts the remembered endpoint and token policy for s into config and makes
// it the most recently used; false (config untouched) when none is remembered.
bool utl_endpoint_recall(const server &s, UA_ClientConfig &config);
// Asks the server of client's open session for its endpoints (one request
// on that session; called after the caller has its answer), waiting for the
// answer until the deadline at most, and remembers the one that the session
// uses, with the token policy of s's identity, unless one is remembered
// already or the server could not be learnt from lately.
void utl_endpoint_learn(const server &s, UA_Client *client,
                        std::chrono::steady_clock::time_point deadline);
void utl_endpoint_forget(const server &s);

// utl_endpoint_learn in parts, so that several sessions learn at the same
// time: begin sends the GetEndpoints (false when s is not to be asked, or
// the session tells no channel), the wait is stepped with others until
// done, and end learns from the answer, or remembers that none came.
class endpoint_learning {
public:
    endpoint_learning() = default;
    ~endpoint_learning();
    endpoint_learning(const endpoint_learning &) = delete;
    endpoint_learning &operator=(const endpoint_learning &) = delete;

    bool begin(const server &s, UA_Client *client, std::chrono::steady_clock::time_point deadline);
    // Null when there is nothing to wait for.
    stepped_client *wait();
    void end();

private:
    const server *server_ = nullptr;  // while begun and not ended
    UA_String policy_ = UA_STRING_NULL;
    UA_MessageSecurityMode mode_ = UA_MESSAGESECURITYMODE_INVALID;
    endpoints_answer answer_;
    request_in_flight job_;
    UA_StatusCode sent_ = UA_STATUSCODE_GOOD;
    stepped_client wait_;
};

// The choice in a GetEndpoints answer: remembers the endpoint of the given
// policy and mode with a token policy for s's identity; false, remembering
// that nothing could be learnt, when the answer has none or fails.
bool utl_endpoint_learn_from(const server &s, const UA_GetEndpointsResponse &response,
                             const UA_String &policy, UA_MessageSecurityMode mode);
