// One request on a client's open channel, waited for until a deadline or
// until the channel goes: the stack's synchronous service waits on a channel
// that a reset closed until its next housekeeping (a second) or the request's
// timeout, whichever comes first.
#pragma once

#include "session/client_steps.h"

#include <open62541/client.h>

#include <chrono>
#include <memory>

// A request sent on a client, its answer taken into the caller's response
// (which outlives the request in flight) when it comes. One that goes while
// still waiting leaves its request to the stack, whose answer, or the
// client's end, then goes nowhere.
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
    // Good once the answer is in the response (its own service result says
    // how it went); else why not: BadTimeout at the deadline (of a wait that
    // timed out), BadSecureChannelClosed once the channel went, or the
    // failure of sending or stepping.
    UA_StatusCode status(const stepped_client &wait) const;
    bool answered() const;
    // Stops waiting: an answer that comes later goes nowhere.
    void abandon();

    // Where the answer goes; the stack holds it while the request is in flight.
    struct answer_slot {
        void *response;
        const UA_DataType *type;
        bool done = false;
    };

private:
    std::unique_ptr<answer_slot> slot_;
    UA_Client *client_ = nullptr;
    UA_UInt32 id_ = 0;
    UA_StatusCode status_ = UA_STATUSCODE_GOOD;
};

// Sends the request (its timeout hint set by the caller) and steps the
// client until its answer is in response (good: the answer's own service
// result says how it went), the deadline (BadTimeout), the channel is no
// longer open (BadSecureChannelClosed), or sending or stepping fails (that
// status). A request still in flight then is left to the stack, whose
// answer, or the client's end, then goes nowhere.
UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline);
