// One request on a client's open channel, waited for until a deadline or
// until the channel goes: the stack's synchronous service waits on a channel
// that a reset closed until its next housekeeping (a second) or the request's
// timeout, whichever comes first.
#pragma once

#include <open62541/client.h>

#include <chrono>

// Sends the request (its timeout hint set by the caller) and steps the
// client until its answer is in response (good: the answer's own service
// result says how it went), the deadline (BadTimeout), the channel is no
// longer open (BadSecureChannelClosed), or sending or stepping fails (that
// status). A request still in flight then is left to the stack, whose
// answer, or the client's end, then goes nowhere.
UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline);
