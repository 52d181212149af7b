// Stepping a client's connect until a state is reached, within a deadline:
// the stack's own synchronous connect waits, once its time is up, for its
// next timer (up to a second more) before it gives up.
#pragma once

#include <open62541/client.h>

#include <chrono>

// What a connect waits for.
enum class client_goal {
    channel_open,     // the secure channel is open
    session_active,   // the session is activated on an open channel
};

// One step of the client, waiting at most wait_ms for an event, and one more
// without waiting: what the first step's events set in motion (the close of
// a connection that was reset runs as a deferred task of the next step) is
// done when it returns, and its state tells.
UA_StatusCode utl_step(UA_Client *client, UA_UInt32 wait_ms);

// Steps the client, whose connect has begun, until it reaches the goal
// (good), its connect fails (that status) or the deadline passes
// (BadTimeout), never waiting past the deadline.
UA_StatusCode utl_step_until(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline);
