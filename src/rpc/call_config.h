// What one call builds, owned in one place: the loaded configuration (a
// master, a server, or a value with the server it hangs on) and the sessions
// that its reads open, by server. A call has one deadline per server: the
// server's timeout from the call's start; everything done with that server
// draws on it. It goes after the reply: every session first (the server's
// endpoint learnt while its deadline allows, then the close, cut short past
// the deadline and the close allowance), then the records.
#pragma once

#include "cfg/owners.h"
#include "session/session_set.h"

class call_config {
public:
    // started: when the request arrived.
    explicit call_config(steady_time started) : started_(started), sessions_(started) {}
    ~call_config();
    call_config(const call_config &) = delete;
    call_config &operator=(const call_config &) = delete;

    // Each takes what the bridge returned (null is fine) and gives it back
    // for use.
    server *hold(server *s);
    master *hold(master *m);
    // The value's server comes along as its server_node->server.
    value *hold(value *v);

    // The call's sessions, by server, each with its server's deadline.
    session_set &sessions() { return sessions_; }
    // The deadline of what the call does with s outside a session.
    steady_time deadline_for(const server &s) const;

private:
    steady_time started_;
    master_owner master_;
    server_owner server_;
    value_with_server value_;
    session_set sessions_;
};
