#include "session/client_steps.h"

namespace {

bool reached(UA_Client *client, client_goal goal, UA_StatusCode &status)
{
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    UA_Client_getState(client, &channel, &session, &status);
    return channel == UA_SECURECHANNELSTATE_OPEN &&
           (goal == client_goal::channel_open || session == UA_SESSIONSTATE_ACTIVATED);
}

}  // namespace

UA_StatusCode utl_step(UA_Client *client, UA_UInt32 wait_ms)
{
    const UA_StatusCode status = UA_Client_run_iterate(client, wait_ms);
    return status == UA_STATUSCODE_GOOD ? UA_Client_run_iterate(client, 0) : status;
}

UA_StatusCode utl_step_until(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline)
{
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    while (!reached(client, goal, status) && status == UA_STATUSCODE_GOOD) {
        // Whole milliseconds, rounded up: a wait of 0 would not wait at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return UA_STATUSCODE_BADTIMEOUT;
        status = utl_step(client, static_cast<UA_UInt32>(left.count()));
    }
    return status;
}
