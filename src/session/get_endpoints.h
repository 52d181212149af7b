// One GetEndpoints request that waits no longer than a deadline, on a
// client's open channel or on a channel without security of its own. The
// stack's UA_Client_getEndpoints on a new client asks twice (once while it
// connects) and waits a fixed ten seconds for the second answer, whatever
// the client's timeout: a server that answers only the first holds the
// daemon that long.
#pragma once

#include "base/outcome.h"
#include "session/async_request.h"

#include <open62541/client.h>

#include <chrono>
#include <string>

using endpoints_deadline = std::chrono::steady_clock::time_point;

// A server's answer, owned: cleared when it goes.
struct endpoints_answer {
    UA_GetEndpointsResponse response;

    endpoints_answer() { UA_GetEndpointsResponse_init(&response); }
    ~endpoints_answer() { UA_GetEndpointsResponse_clear(&response); }
    endpoints_answer(const endpoints_answer &) = delete;
    endpoints_answer &operator=(const endpoints_answer &) = delete;
};

// Sends GetEndpoints for url on client's open channel, with what is left
// until the deadline as its timeout hint, and steps the client until the
// answer or the deadline. Good when the server answered (its service result
// is in the answer), else why not: BadTimeout at the deadline, or the
// failure to send or to step. A request still in flight then is left to the
// stack, whose answer, or the client's end, then goes nowhere.
UA_StatusCode utl_ask_for_endpoints(UA_Client *client, const std::string &url,
                                    endpoints_deadline deadline, endpoints_answer &answer);

// The same without waiting: the request goes on job, and the wait returned
// is to be stepped (with others) until done, when job's status tells. Not
// sent (sent says why: BadTimeout with no time left): the wait is done.
stepped_client utl_send_endpoints_request(UA_Client *client, const std::string &url,
                                          endpoints_deadline deadline, endpoints_answer &answer,
                                          request_in_flight &job, UA_StatusCode &sent);

// The same on a new client of its own over a channel without security to
// url (the session's message limits), opened, asked and closed again by the
// deadline. Good when the server answered with its endpoints; else the
// channel's, the request's or the answer's status.
// What the stack says only in its log about the answer goes into causes.
UA_StatusCode utl_endpoints_over_none(const std::string &url, endpoints_deadline deadline,
                                      endpoints_answer &answer, first_cause &causes);
