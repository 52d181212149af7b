// Stepping clients until what they wait for is there, within deadlines: the
// stack's own synchronous calls wait, once their time is up, for their next
// timer (up to a second more) before they give up, and each waits alone.
// Several clients stepped together in one thread wait at the same time.
#pragma once

#include <open62541/client.h>

#include <chrono>
#include <functional>
#include <vector>

// What a connect waits for.
enum class client_goal {
    channel_open,     // the secure channel is open
    session_active,   // the session is activated on an open channel
};

// One pass of the client's processing, waiting at most wait_ms for an event:
// what the stack allocates in it is for this client's answers, and a refusal
// of the call's memory budget is the cause of its session (its logger's).
UA_StatusCode utl_iterate(UA_Client *client, UA_UInt32 wait_ms);

// One step of the client, waiting at most wait_ms for an event, and one more
// without waiting: what the first step's events set in motion (the close of
// a connection that was reset runs as a deferred task of the next step) is
// done when it returns, and its state tells.
UA_StatusCode utl_step(UA_Client *client, UA_UInt32 wait_ms);

// One client's wait among those stepped together.
struct stepped_client {
    UA_Client *client = nullptr;
    std::chrono::steady_clock::time_point deadline;
    // Called after each step of the client with the step's status: true
    // once the wait is over (what it waited for came, or it failed).
    std::function<bool(UA_StatusCode)> over;
    // The longest that one step of this client waits for an event; over()
    // may change it (no wait once only deferred work is left).
    UA_UInt32 longest_wait_ms = UINT32_MAX;
    // Set by the stepping: over() said so, or the deadline came first.
    bool done = false;
    bool timed_out = false;
};

// Steps every client that is not done until each wait is over or past its
// deadline, never waiting past a deadline. While several are waiting, each
// step waits a millisecond at most for its own client's events, so that an
// event of any of them is taken up within a few milliseconds; a client
// waiting alone waits for its events until its deadline. With
// until_first_done, it returns as soon as one of them is done.
void utl_step_clients(const std::vector<stepped_client *> &clients, bool until_first_done = false);

// Steps the client, whose connect has begun, until it reaches the goal
// (good), its connect fails (that status) or the deadline passes
// (BadTimeout), never waiting past the deadline.
UA_StatusCode utl_step_until(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline);
// The wait of utl_step_until, to be stepped among others: status holds the
// outcome once it is done (BadTimeout when it timed out is the caller's to set).
stepped_client utl_goal_wait(UA_Client *client, client_goal goal,
                             std::chrono::steady_clock::time_point deadline, UA_StatusCode &status);
// Whether the client has reached the goal; status: its connect status.
bool utl_goal_reached(UA_Client *client, client_goal goal, UA_StatusCode &status);
