// Requests on a client's open channel, waited for until a deadline or until
// the channel goes: the stack's synchronous service waits on a channel that a
// reset closed until its next housekeeping (a second) or the request's
// timeout, whichever comes first. Several requests sent together cost one
// round trip between them; requests on several clients are waited for
// together by stepping the clients side by side (client_steps.h).
#pragma once

#include "session/client_steps.h"

#include <open62541/client.h>

#include <chrono>
#include <cstddef>
#include <memory>

// Sends the request (its timeout hint set by the caller) and steps the
// client until its answer is in response (good: the answer's own service
// result says how it went), the deadline (BadTimeout), the channel is no
// longer open (BadSecureChannelClosed), or sending or stepping fails (that
// status). A request still in flight then is left to the stack, whose
// answer, or the client's end, then goes nowhere.
UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline);

// One of the requests that utl_ask_together_until sends.
struct request_job {
    const void *request;
    const UA_DataType *request_type;
    void *response;  // initialised by the caller
    const UA_DataType *response_type;
    // How it went, as utl_ask_until says.
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    // The stack's: while it waits for an answer, and whether it came.
    UA_UInt32 id = 0;
    bool done = false;
};

// Sends every job's request, in order, before waiting for any answer, then
// steps the client until each is answered or fails as utl_ask_until says; a
// request that could not be sent leaves the rest unsent with its status.
void utl_ask_together_until(UA_Client *client, request_job *jobs, std::size_t count,
                            std::chrono::steady_clock::time_point deadline);

// One request sent on a client without waiting, its answer taken into the
// caller's response (which outlives the request in flight) while the wait
// it gives is stepped, with other clients' waits. One that goes while still
// waiting leaves its request to the stack, whose answer, or the client's
// end, then goes nowhere.
class request_in_flight {
public:
    request_in_flight() = default;
    ~request_in_flight() { abandon(); }
    request_in_flight(const request_in_flight &) = delete;
    request_in_flight &operator=(const request_in_flight &) = delete;

    // Sends the request (its timeout hint set by the caller): the status of
    // the sending.
    UA_StatusCode send(UA_Client *client, const void *request, const UA_DataType &request_type,
                       void *response, const UA_DataType &response_type);
    // Its wait until the answer, the deadline, the channel's end, or a step
    // that fails; then status() tells.
    stepped_client wait(std::chrono::steady_clock::time_point deadline);
    // As utl_ask_until answers, once the wait is done.
    UA_StatusCode status(const stepped_client &wait) const;
    bool answered() const;
    // Stops waiting: an answer that comes later goes nowhere.
    void abandon();

private:
    std::unique_ptr<request_job> job_;
    UA_Client *client_ = nullptr;
    UA_StatusCode status_ = UA_STATUSCODE_GOOD;
};
