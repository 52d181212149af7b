#include "session/async_request.h"

#include "session/client_steps.h"

#include <cstring>

namespace {

struct request_in_flight {
    void *response;
    const UA_DataType *type;
    bool done = false;
};

// Takes the answer over from the stack, which clears what is left of it
// after this call: nothing of ours runs inside the stack's processing.
void on_answer(UA_Client *, void *userdata, UA_UInt32, void *response)
{
    auto *job = static_cast<request_in_flight *>(userdata);
    job->done = true;
    UA_clear(job->response, job->type);
    if (!response) {
        static_cast<UA_ResponseHeader *>(job->response)->serviceResult =
            UA_STATUSCODE_BADINTERNALERROR;
        return;
    }
    std::memcpy(job->response, response, job->type->memSize);
    UA_init(response, job->type);
}

// Given to a request still in flight when we stop waiting: the stack calls
// it at the latest when the client goes, after our state has gone.
void ignore_answer(UA_Client *, void *, UA_UInt32, void *) {}

bool channel_open(UA_Client *client)
{
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_Client_getState(client, &channel, nullptr, nullptr);
    return channel == UA_SECURECHANNELSTATE_OPEN;
}

}  // namespace

UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline)
{
    request_in_flight job{response, &response_type};
    UA_UInt32 id = 0;
    UA_StatusCode status = __UA_Client_AsyncService(client, request, &request_type, on_answer,
                                                    &response_type, &job, &id);
    while (status == UA_STATUSCODE_GOOD && !job.done) {
        // Whole milliseconds, rounded up: a wait of 0 would not wait at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            status = UA_STATUSCODE_BADTIMEOUT;
        else
            status = utl_step(client, static_cast<UA_UInt32>(left.count()));
        if (status == UA_STATUSCODE_GOOD && !job.done && !channel_open(client))
            status = UA_STATUSCODE_BADSECURECHANNELCLOSED;
    }
    if (job.done)
        return UA_STATUSCODE_GOOD;
    if (id != 0)
        UA_Client_modifyAsyncCallback(client, id, nullptr, ignore_answer);
    return status;
}
