// Ending a client's session without the stack's idle wait.
#pragma once

#include <open62541/client.h>

// Closes the session and channel, stepping the client until the channel is
// closed (at most the client's own timeout), then deletes the client. Null is
// accepted.
void utl_delete_client(UA_Client *client);
