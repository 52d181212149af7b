// Ending a client's session without the stack's idle wait.
#pragma once

#include <open62541/client.h>

#include <chrono>
#include <vector>

// Closes the session and channel, stepping the client until the channel is
// closed or the deadline at most, then deletes the client: the wait for a
// server that has had its time already (the session's last request was not
// answered) ends there, and the connection is dropped. Null is accepted.
void utl_delete_client_until(UA_Client *client, std::chrono::steady_clock::time_point deadline);

// A client to close, and the end of its close.
struct client_to_close {
    UA_Client *client = nullptr;
    std::chrono::steady_clock::time_point deadline;
};
// The same for several clients at once, each closing within its own
// deadline, stepped together in one thread; each is deleted. Null clients
// are accepted.
void utl_delete_clients_until(const std::vector<client_to_close> &clients);
