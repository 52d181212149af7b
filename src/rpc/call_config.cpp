#include "rpc/call_config.h"

call_config::~call_config()
{
    finish_session(server_.get());
    finish_session(value_.get_server());
    if (master_)
        for (auto &s : master_->servers)
            finish_session(s.get());
    // The members go in reverse order: the sessions, then the records.
}

steady_time call_config::deadline_for(const server &s) const
{
    return server_deadline(started_, s);
}

void call_config::finish_session(const server *s)
{
    if (s)
        sessions_.finish(*s);
}

server *call_config::hold(server *s)
{
    server_.reset(s);
    return s;
}

master *call_config::hold(master *m)
{
    master_.reset(m);
    return m;
}

value *call_config::hold(value *v)
{
    value_.reset(v);
    return v;
}
