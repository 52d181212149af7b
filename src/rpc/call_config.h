// What one call builds, owned in one place: the loaded configuration (a
// master, a server, or a value with the server it hangs on) and the sessions
// that its reads open, by server. It goes after the reply: every session
// first (the server's endpoint learnt, then the close), then the records.
#pragma once

#include "cfg/owners.h"
#include "session/session_set.h"

class call_config {
public:
    call_config() = default;
    ~call_config();
    call_config(const call_config &) = delete;
    call_config &operator=(const call_config &) = delete;

    // Each takes what the bridge returned (null is fine) and gives it back
    // for use.
    server *hold(server *s);
    master *hold(master *m);
    // The value's server comes along as its server_node->server.
    value *hold(value *v);

    // The call's sessions, by server.
    session_set &sessions() { return sessions_; }

private:
    void finish_session(const server *s);

    master_owner master_;
    server_owner server_;
    value_with_server value_;
    session_set sessions_;
};
