#include "session/async_request.h"

#include <cstring>

namespace {

// Takes the answer over from the stack, which clears what is left of it
// after this call: nothing of ours runs inside the stack's processing.
void on_answer(UA_Client *, void *userdata, UA_UInt32, void *response)
{
    auto *job = static_cast<request_in_flight::answer_slot *>(userdata);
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

UA_StatusCode request_in_flight::send(UA_Client *client, const void *request,
                                      const UA_DataType &request_type, void *response,
                                      const UA_DataType &response_type)
{
    abandon();
    slot_ = std::make_unique<answer_slot>(answer_slot{response, &response_type});
    client_ = client;
    status_ = __UA_Client_AsyncService(client, request, &request_type, on_answer,
                                       &response_type, slot_.get(), &id_);
    return status_;
}

bool request_in_flight::answered() const
{
    return slot_ && slot_->done;
}

stepped_client request_in_flight::wait(std::chrono::steady_clock::time_point deadline)
{
    stepped_client w;
    w.client = client_;
    w.deadline = deadline;
    // Nothing to wait for when the sending failed.
    w.done = status_ != UA_STATUSCODE_GOOD || answered();
    w.over = [this](UA_StatusCode step) {
        status_ = step;
        if (answered())
            return true;
        if (status_ == UA_STATUSCODE_GOOD && !channel_open(client_))
            status_ = UA_STATUSCODE_BADSECURECHANNELCLOSED;
        return status_ != UA_STATUSCODE_GOOD;
    };
    return w;
}

UA_StatusCode request_in_flight::status(const stepped_client &wait) const
{
    if (answered())
        return UA_STATUSCODE_GOOD;
    if (status_ == UA_STATUSCODE_GOOD && wait.timed_out)
        return UA_STATUSCODE_BADTIMEOUT;
    return status_;
}

void request_in_flight::abandon()
{
    if (slot_ && !slot_->done && client_ && id_ != 0)
        UA_Client_modifyAsyncCallback(client_, id_, nullptr, ignore_answer);
    slot_.reset();
    client_ = nullptr;
    id_ = 0;
    status_ = UA_STATUSCODE_GOOD;
}

UA_StatusCode utl_ask_until(UA_Client *client, const void *request, const UA_DataType &request_type,
                            void *response, const UA_DataType &response_type,
                            std::chrono::steady_clock::time_point deadline)
{
    request_in_flight job;
    job.send(client, request, request_type, response, response_type);
    stepped_client wait = job.wait(deadline);
    utl_step_clients({&wait});
    const UA_StatusCode status = job.status(wait);
    job.abandon();
    return status;
}
