#include "rpc/call_config.h"

call_config::~call_config()
{
    sessions_.finish_all();
    // The members go in reverse order: the sessions, then the records.
}

steady_time call_config::deadline_for(const server &s) const
{
    return server_deadline(started_, s);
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
