#include "session/async_request.h"

#include "session/client_steps.h"

#include <cstring>

namespace {

// Takes the answer over from the stack, which clears what is left of it
// after this call: nothing of ours runs inside the stack's processing.
void on_answer(UA_Client *, void *userdata, UA_UInt32, void *response)
{
    auto *job = static_cast<request_job *>(userdata);
    job->done = true;
    UA_clear(job->response, job->response_type);
    if (!response) {
        static_cast<UA_ResponseHeader *>(job->response)->serviceResult =
            UA_STATUSCODE_BADINTERNALERROR;
        return;
    }
    std::memcpy(job->response, response, job->response_type->memSize);
    UA_init(response, job->response_type);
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

// How many were sent; the first that could not be, and those after it, carry why.
std::size_t send_all(UA_Client *client, request_job *jobs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        request_job &job = jobs[i];
        job.status = __UA_Client_AsyncService(client, job.request, job.request_type, on_answer,
                                              job.response_type, &job, &job.id);
        if (job.status != UA_STATUSCODE_GOOD) {
            for (std::size_t rest = i + 1; rest < count; ++rest)
                jobs[rest].status = job.status;
            return i;
        }
    }
    return count;
}

bool all_done(const request_job *jobs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!jobs[i].done)
            return false;
    return true;
}

}  // namespace

void utl_ask_together_until(UA_Client *client, request_job *jobs, std::size_t count,
                            std::chrono::steady_clock::time_point deadline)
{
    const std::size_t sent = send_all(client, jobs, count);
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    while (status == UA_STATUSCODE_GOOD && !all_done(jobs, sent)) {
        // Whole milliseconds, rounded up: a wait of 0 would not wait at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            status = UA_STATUSCODE_BADTIMEOUT;
        else
            status = utl_step(client, static_cast<UA_UInt32>(left.count()));
        if (status == UA_STATUSCODE_GOOD && !all_done(jobs, sent) && !channel_open(client))
            status = UA_STATUSCODE_BADSECURECHANNELCLOSED;
    }
    for (std::size_t i = 0; i < sent; ++i) {
        if (jobs[i].done)
            continue;
        jobs[i].status = status;
        if (jobs[i].id != 0)
            UA_Client_modifyAsyncCallback(client, jobs[i].id, nullptr, ignore_answer);
    }
}

UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline)
{
    request_job job{request, &request_type, response, &response_type};
    utl_ask_together_until(client, &job, 1, deadline);
    return job.status;
}
