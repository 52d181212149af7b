// Ending a client's session without the stack's idle wait.
#pragma once

#include <open62541/client.h>

#include <chrono>

// Closes the session and channel, stepping the client until the channel is
// closed or the deadline at most, then deletes the client: the wait for a
// server that has had its time already (the session's last request was not
// answered) ends there, and the connection is dropped. Null is accepted.
void utl_delete_client_until(UA_Client *client, std::chrono::steady_clock::time_point deadline);
