#include "session/session_set.h"

session &session_set::of(const server &s)
{
    if (session *found = find(s))
        return *found;
    std::optional<steady_time> deadline;
    if (call_start_)
        deadline = server_deadline(*call_start_, s);
    sessions_.push_back(std::make_unique<session>(s, deadline));
    return *sessions_.back();
}

session *session_set::find(const server &s) const
{
    for (const auto &held : sessions_)
        if (&held->config() == &s)
            return held.get();
    return nullptr;
}

void session_set::finish(const server &s)
{
    // The caller has its answer, but rpcd serves no one else meanwhile.
    if (session *found = find(s); found && found->is_open())
        found->close_learning();
}
