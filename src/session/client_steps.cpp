/*
 * Drives one or more clients from a single thread until each wait ends by its own over() or by its
 * deadline. utl_step_until checks the goal first, then hands a wait built by utl_goal_wait to
 * utl_step_clients, which makes every pass through utl_step and utl_iterate. The outcome travels
 * through the caller's status variable, which the wait refers to.
 */
#include "session/client_steps.h"

#include "base/stack_log.h"
#include "session/memory_budget.h"

#include <algorithm>

namespace {

// While several clients wait, each step waits this long at most for its own.
constexpr UA_UInt32 shared_wait_ms = 1;

// Whole milliseconds until the deadline, rounded up: a wait of 0 would not
// wait at all. 0 or less when it has passed.
int64_t wait_left_ms(std::chrono::steady_clock::time_point deadline)
{
    // With 0.2 ms left this gives 1; at 0.3 ms past the deadline it gives 0, which counts as
    // expired.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                        std::chrono::steady_clock::now())
        .count();
}

}  // namespace

bool utl_goal_reached(UA_Client *client, client_goal goal, UA_StatusCode &status)
{
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    UA_Client_getState(client, &channel, &session, &status);
    return channel == UA_SECURECHANNELSTATE_OPEN &&
           (goal == client_goal::channel_open || session == UA_SESSIONSTATE_ACTIVATED);
}

UA_StatusCode utl_iterate(UA_Client *client, UA_UInt32 wait_ms)
{
    // A named local, so that it lasts until the iterate has returned.
    const memory_budget_taker taker(stack_causes_of(UA_Client_getConfig(client)->logging));
    return UA_Client_run_iterate(client, wait_ms);
}

UA_StatusCode utl_step(UA_Client *client, UA_UInt32 wait_ms)
{
    const UA_StatusCode status = utl_iterate(client, wait_ms);
    // The second pass runs only after a good first one, so an error is returned as it came.
    return status == UA_STATUSCODE_GOOD ? utl_iterate(client, 0) : status;
}

void utl_step_clients(const std::vector<stepped_client *> &clients, bool until_first_done)
{
    // Clients already done on entry do not count as the first done. The flag is tested between
    // rounds, so the others still get their turn in the round where one finishes.
    for (bool one_done = false; !(until_first_done && one_done);) {
        const auto waiting = std::count_if(clients.begin(), clients.end(),
                                           [](const stepped_client *c) { return !c->done; });
        if (waiting == 0)
            return;
        for (stepped_client *c : clients) {
            if (c->done)
                continue;
            const int64_t left = wait_left_ms(c->deadline);
            if (left <= 0) {
                // An expired client is neither stepped nor asked through over(), so its status
                // stays as the last step left it.
                c->done = c->timed_out = one_done = true;
                continue;
            }
            // With 250 ms left, a lone client waits up to 250 ms, but one of two waits 1 ms.
            UA_UInt32 wait = static_cast<UA_UInt32>(std::min<int64_t>(left, UINT32_MAX));
            wait = std::min(wait, c->longest_wait_ms);
            if (waiting > 1)
                wait = std::min(wait, shared_wait_ms);
            c->done = c->over(utl_step(c->client, wait));
            one_done = one_done || c->done;
        }
    }
}

stepped_client utl_goal_wait(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline, UA_StatusCode &status)
{
    stepped_client wait;
    wait.client = client;
    wait.deadline = deadline;
    // status is held by reference and must outlive the wait.
    wait.over = [client, goal, &status](UA_StatusCode step) {
        // The client's own connect status tells, as after any step.
        status = step;
        return utl_goal_reached(client, goal, status) || status != UA_STATUSCODE_GOOD;
    };
    return wait;
}

UA_StatusCode utl_step_until(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline)
{
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (utl_goal_reached(client, goal, status) || status != UA_STATUSCODE_GOOD)
        return status;
    stepped_client wait = utl_goal_wait(client, goal, deadline, status);
    utl_step_clients({&wait});
    return wait.timed_out ? UA_STATUSCODE_BADTIMEOUT : status;
}
