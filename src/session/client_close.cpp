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

// What the close waits for from the peer: the answer to CloseSession. Once
// the session is closed, the channel's close is the client's own work.
bool peer_done(UA_Client *client)
{
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    return channel_state(client, session) == UA_SECURECHANNELSTATE_CLOSED ||
           session == UA_SESSIONSTATE_CLOSED;
}

// The stack lets go of some channels without closing their connection: an
// answer of a type the client does not take (a HEL, as from a socket
// connected to itself) marks the channel closing, and the close that follows
// takes it for one under way. Such a channel stays closing for as long as the
// peer holds the connection, and the synchronous disconnect of
// UA_Client_delete waits for it to close, for ever. Stopping the client's own
// event loop closes each of its sockets at once, without the peer; the
// delete then has nothing to wait for.
constexpr int stop_steps = 8;  // the sockets close in the first step or two

void drop_connection(UA_Client *client)
{
    UA_SessionState session = UA_SESSIONSTATE_CLOSED;
    if (channel_state(client, session) == UA_SECURECHANNELSTATE_CLOSED)
        return;
    // What the close itself left for a next step (the socket's deferred
    // close) comes first.
    utl_step(client, 0);
    UA_EventLoop *loop = UA_Client_getConfig(client)->eventLoop;
    if (channel_state(client, session) == UA_SECURECHANNELSTATE_CLOSED || !loop ||
        loop->state != UA_EVENTLOOPSTATE_STARTED)
        return;
    LOGX(4, "the channel did not close by the close's end: its connection is dropped");
    loop->stop(loop);
    for (int i = 0; i < stop_steps && loop->state != UA_EVENTLOOPSTATE_STOPPED; ++i)
        loop->run(loop, 0);
}

}  // namespace

// UA_Client_delete on a connected client disconnects synchronously, and the
// stack's event loop then waits out a full 100 ms poll after the channel is
// already gone: on every call of every method. Closing asynchronously and
// stepping the client until its session is closed ends the same way, minus
// that idle time; a channel still open then has its connection dropped, so
// that the delete waits on nothing the peer does.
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
        // a session closes in it.
        utl_step(client, 0);
        stepped_client &w = waits[i];
        w.client = client;
        w.deadline = clients[i].deadline;
        w.done = peer_done(client);
        w.over = [client](UA_StatusCode) { return peer_done(client); };
        open.push_back(&w);
    }
    utl_step_clients(open);
    for (const client_to_close &c : clients) {
        if (!c.client)
            continue;
        drop_connection(c.client);
        UA_Client_delete(c.client);
    }
}

void utl_delete_client_until(UA_Client *client, std::chrono::steady_clock::time_point deadline)
{
    utl_delete_clients_until({{client, deadline}});
}
