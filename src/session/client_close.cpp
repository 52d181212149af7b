#include "session/client_close.h"

#include "log/log.h"

#include <chrono>

namespace {

UA_SecureChannelState channel_state(UA_Client *client, UA_SessionState &session)
{
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    UA_Client_getState(client, &channel, &session, &status);
    return channel;
}

}  // namespace

// UA_Client_delete on a connected client disconnects synchronously, and the
// stack's event loop then waits out a full 100 ms poll after the channel is
// already gone: on every call of every method. Closing asynchronously and
// stepping the client with no wait once the session is closed ends the same
// way, minus that idle time.
void utl_delete_client_until(UA_Client *client, std::chrono::steady_clock::time_point deadline)
{
    LOG_TRACE();
    if (!client)
        return;
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    if (channel_state(client, session) != UA_SECURECHANNELSTATE_CLOSED) {
        UA_Client_disconnectAsync(client);
        // One step even past the deadline, without waiting: a channel without
        // a session closes in it, and UA_Client_delete has no close to wait out.
        do {
            const bool late = std::chrono::steady_clock::now() >= deadline;
            UA_Client_run_iterate(client, session == UA_SESSIONSTATE_CLOSED || late ? 0 : 10);
        } while (channel_state(client, session) != UA_SECURECHANNELSTATE_CLOSED &&
                 std::chrono::steady_clock::now() < deadline);
    }
    UA_Client_delete(client);
}
