// Requests on a client's open channel, waited for until a deadline or until
// the channel goes: the stack's synchronous service waits on a channel that a
// reset closed until its next housekeeping (a second) or the request's
// timeout, whichever comes first. Several requests sent together cost one
// round trip between them.
#pragma once

#include <open62541/client.h>

#include <chrono>
#include <cstddef>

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
