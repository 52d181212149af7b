/*
 * Gets a server's endpoint list with one GetEndpoints request, all measured against a single
 * deadline. The full path builds a client without security, steps its channel open, sends the
 * request, steps until the answer is in and deletes the client. Sending is split from waiting, so
 * that a caller can step several waits together. The time left is measured anew along the way, so
 * a slow channel leaves less for the answer.
 */
#include "session/get_endpoints.h"

#include "log/log.h"
#include "session/async_request.h"
#include "session/client_close.h"
#include "session/client_steps.h"
#include "base/message_limits.h"
#include "base/stack_log.h"

#include <open62541/client_config_default.h>

#include <algorithm>
#include <cstring>

namespace {

// Whole milliseconds until the deadline, rounded up; 0 when it has passed.
UA_UInt32 ms_left(endpoints_deadline deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative remainder would turn into a huge unsigned wait, so it becomes 0; 0.3 ms left
    // gives 1.
    return left.count() > 0 ? static_cast<UA_UInt32>(left.count()) : 0;
}

// A client over None whose channel goes straight to the given endpoint: the
// stack asks for no endpoints of its own before it opens the channel.
UA_Client *none_client(const std::string &url, UA_UInt32 timeout_ms, UA_Logger &logger)
{
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = &logger;
    config.timeout = timeout_ms;
    if (UA_ClientConfig_setDefault(&config) != UA_STATUSCODE_GOOD) {
        UA_ClientConfig_clear(&config);
        return nullptr;
    }
    // Set after the defaults, which would overwrite these limits.
    config.localConnectionConfig.localMaxMessageSize = UTL_MAX_MESSAGE_BYTES;
    config.localConnectionConfig.localMaxChunkCount = UTL_MAX_CHUNK_COUNT;
    config.securityMode = UA_MESSAGESECURITYMODE_NONE;
    config.endpoint.securityMode = UA_MESSAGESECURITYMODE_NONE;
    config.endpoint.securityPolicyUri =
        UA_String_fromChars("http://opcfoundation.org/UA/SecurityPolicy#None");
    config.endpoint.endpointUrl = UA_String_fromChars(url.c_str());
    // A text without data is one whose allocation failed. A client made here takes over the
    // configuration with all it holds; when none is made, the configuration still belongs to this
    // function and is cleared below.
    UA_Client *client = config.endpoint.securityPolicyUri.data && config.endpoint.endpointUrl.data
                            ? UA_Client_newWithConfig(&config)
                            : nullptr;
    if (!client) {
        LOGX(2, "UA_Client_new() failure");
        UA_ClientConfig_clear(&config);
    }
    return client;
}

// Opens client's channel to url, stepping it until the channel is open or
// the deadline.
UA_StatusCode open_channel(UA_Client *client, const std::string &url, endpoints_deadline deadline)
{
    const UA_StatusCode status = UA_Client_connectSecureChannelAsync(client, url.c_str());
    return status == UA_STATUSCODE_GOOD
               ? utl_step_until(client, client_goal::channel_open, deadline)
               : status;
}

}  // namespace

stepped_client utl_send_endpoints_request(UA_Client *client, const std::string &url,
                                          endpoints_deadline deadline, endpoints_answer &answer,
                                          request_in_flight &job, UA_StatusCode &sent)
{
    const UA_UInt32 left = ms_left(deadline);
    // Stands when no time is left and nothing is sent.
    sent = UA_STATUSCODE_BADTIMEOUT;
    if (left > 0) {
        UA_GetEndpointsRequest request;
        UA_GetEndpointsRequest_init(&request);
        request.requestHeader.timeoutHint = left;
        // Encoded as it is sent: the text need not outlive the sending.
        request.endpointUrl = UA_STRING(const_cast<char *>(url.c_str()));
        sent = job.send(client, &request, UA_TYPES[UA_TYPES_GETENDPOINTSREQUEST], &answer.response,
                        UA_TYPES[UA_TYPES_GETENDPOINTSRESPONSE]);
    }
    stepped_client wait = job.wait(deadline);
    // A request that did not go out gets no answer: its wait is marked done, so that stepping it
    // with others does not hold them up.
    wait.done = wait.done || sent != UA_STATUSCODE_GOOD;
    return wait;
}

UA_StatusCode utl_ask_for_endpoints(UA_Client *client, const std::string &url,
                                    endpoints_deadline deadline, endpoints_answer &answer)
{
    request_in_flight job;
    UA_StatusCode sent = UA_STATUSCODE_GOOD;
    stepped_client wait = utl_send_endpoints_request(client, url, deadline, answer, job, sent);
    if (sent != UA_STATUSCODE_GOOD)
        return sent;
    utl_step_clients({&wait});
    return job.status(wait);
}

UA_StatusCode utl_endpoints_over_none(const std::string &url, endpoints_deadline deadline,
                                      endpoints_answer &answer, first_cause &causes)
{
    LOG_TRACE();
    UA_Logger logger = stack_logger_for(causes);
    // At least 1 ms even when the deadline has passed, as 0 would mean no limit.
    UA_Client *client = none_client(url, std::max<UA_UInt32>(ms_left(deadline), 1), logger);
    if (!client)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    UA_StatusCode status = open_channel(client, url, deadline);
    if (status == UA_STATUSCODE_GOOD)
        status = utl_ask_for_endpoints(client, url, deadline, answer);
    // Good so far means only that an answer came; the server's own verdict is in its header.
    if (status == UA_STATUSCODE_GOOD)
        status = answer.response.responseHeader.serviceResult;
    // Reached after a failure too. The client's configuration points at the local logger, so the
    // client has to go before this function returns.
    utl_delete_client_until(client, deadline);
    return status;
}
