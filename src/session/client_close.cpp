#include "session/client_close.h"

#include "log/log.h"
#include "session/client_steps.h"

#include <chrono>
#include <memory>

namespace {

UA_SecureChannelState channel_state(UA_Client *client, UA_SessionState &session)
{
    UA_SecureChannelState channel = UA_SECURECHANNELSTATE_CLOSED;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    UA_Client_getState(client, &channel, &session, &status);
    return channel;
}

// Once the session is closed only the channel's deferred close is left: a
// step then need not wait for an event.
UA_UInt32 close_wait_ms(UA_Client *client, bool &closed)
{
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    closed = channel_state(client, session) == UA_SECURECHANNELSTATE_CLOSED;
    return session == UA_SESSIONSTATE_CLOSED ? 0 : UINT32_MAX;
}

}  // namespace

// UA_Client_delete on a connected client disconnects synchronously, and the
// stack's event loop then waits out a full 100 ms poll after the channel is
// already gone: on every call of every method. Closing asynchronously and
// stepping the client with no wait once the session is closed ends the same
// way, minus that idle time.
void utl_delete_clients_until(const std::vector<client_to_close> &clients)
{
    LOG_TRACE();
    std::vector<stepped_client> waits(clients.size());
    std::vector<stepped_client *> open;
    for (size_t i = 0; i < clients.size(); ++i) {
        UA_Client *client = clients[i].client;
        UA_SessionState session = UA_SESSIONSTATE_CLOSED;
        if (!client || channel_state(client, session) == UA_SECURECHANNELSTATE_CLOSED)
            continue;
        UA_Client_disconnectAsync(client);
        // One step even past the deadline, without waiting: a channel without
        // a session closes in it, and UA_Client_delete has no close to wait out.
        utl_step(client, 0);
        stepped_client &w = waits[i];
        w.client = client;
        w.deadline = clients[i].deadline;
        w.longest_wait_ms = close_wait_ms(client, w.done);
        w.over = [&w](UA_StatusCode) {
            bool closed = false;
            w.longest_wait_ms = close_wait_ms(w.client, closed);
            return closed;
        };
        open.push_back(&w);
    }
    utl_step_clients(open);
    for (const client_to_close &c : clients)
        if (c.client)
            UA_Client_delete(c.client);
}

void utl_delete_client_until(UA_Client *client, std::chrono::steady_clock::time_point deadline)
{
    utl_delete_clients_until({{client, deadline}});
}
