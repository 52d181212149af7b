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

UA_StatusCode send_one(UA_Client *client, request_job &job)
{
    job.status = __UA_Client_AsyncService(client, job.request, job.request_type, on_answer,
                                          job.response_type, &job, &job.id);
    return job.status;
}

// How many were sent; the first that could not be, and those after it, carry why.
std::size_t send_all(UA_Client *client, request_job *jobs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (send_one(client, jobs[i]) != UA_STATUSCODE_GOOD) {
            for (std::size_t rest = i + 1; rest < count; ++rest)
                jobs[rest].status = jobs[i].status;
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

// After a step of the client (its status in status): whether the wait for
// the jobs is over, status then why when they are not all answered.
bool jobs_over(UA_Client *client, const request_job *jobs, std::size_t count,
               UA_StatusCode &status)
{
    if (all_done(jobs, count))
        return true;
    if (status == UA_STATUSCODE_GOOD && !channel_open(client))
        status = UA_STATUSCODE_BADSECURECHANNELCLOSED;
    return status != UA_STATUSCODE_GOOD;
}

// The wait for the jobs sent, status its outcome as a step leaves it.
stepped_client jobs_wait(UA_Client *client, const request_job *jobs, std::size_t count,
                         std::chrono::steady_clock::time_point deadline, UA_StatusCode &status)
{
    stepped_client wait;
    wait.client = client;
    wait.deadline = deadline;
    wait.done = all_done(jobs, count);
    wait.over = [client, jobs, count, &status](UA_StatusCode step) {
        status = step;
        return jobs_over(client, jobs, count, status);
    };
    return wait;
}

// What a wait that ended leaves: BadTimeout for one that timed out.
UA_StatusCode waited(const stepped_client &wait, UA_StatusCode status)
{
    return status == UA_STATUSCODE_GOOD && wait.timed_out ? UA_STATUSCODE_BADTIMEOUT : status;
}

void abandon_unanswered(UA_Client *client, request_job &job)
{
    if (!job.done && job.id != 0)
        UA_Client_modifyAsyncCallback(client, job.id, nullptr, ignore_answer);
}

}  // namespace

void utl_ask_together_until(UA_Client *client, request_job *jobs, std::size_t count,
                            std::chrono::steady_clock::time_point deadline)
{
    const std::size_t sent = send_all(client, jobs, count);
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    stepped_client wait = jobs_wait(client, jobs, sent, deadline, status);
    utl_step_clients({&wait});
    status = waited(wait, status);
    for (std::size_t i = 0; i < sent; ++i) {
        if (jobs[i].done)
            continue;
        jobs[i].status = status;
        abandon_unanswered(client, jobs[i]);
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

UA_StatusCode request_in_flight::send(UA_Client *client, const void *request,
                                      const UA_DataType &request_type, void *response,
                                      const UA_DataType &response_type)
{
    abandon();
    job_ = std::make_unique<request_job>(
        request_job{request, &request_type, response, &response_type});
    client_ = client;
    status_ = send_one(client, *job_);
    return status_;
}

bool request_in_flight::answered() const
{
    return job_ && job_->done;
}

stepped_client request_in_flight::wait(std::chrono::steady_clock::time_point deadline)
{
    if (!job_ || status_ != UA_STATUSCODE_GOOD) {
        // Nothing to wait for: not sent.
        stepped_client none;
        none.done = true;
        return none;
    }
    return jobs_wait(client_, job_.get(), 1, deadline, status_);
}

UA_StatusCode request_in_flight::status(const stepped_client &wait) const
{
    return answered() ? UA_STATUSCODE_GOOD : waited(wait, status_);
}

void request_in_flight::abandon()
{
    if (job_ && client_)
        abandon_unanswered(client_, *job_);
    job_.reset();
    client_ = nullptr;
    status_ = UA_STATUSCODE_GOOD;
}
