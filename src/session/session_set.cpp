/*
 * Keeps one session per server record, made on first ask, and closes them all in two rounds,
 * learning and then closing, each stepped for the servers together.
 */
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
    // Records are matched by address, so an equal copy of a server counts as another server.
    for (const auto &held : sessions_)
        if (&held->config() == &s)
            return held.get();
    return nullptr;
}

void session_set::finish_all()
{
    // The caller has its answer, but rpcd serves no one else meanwhile.
    std::vector<std::unique_ptr<endpoint_learning>> learnings;
    std::vector<stepped_client *> waits;
    for (const auto &held : sessions_) {
        held->cancel_open();
        if (!held->is_open())
            continue;
        // Allocated one by one, so that a learning stays in place while the vector grows and waits
        // points to what it gave.
        learnings.push_back(std::make_unique<endpoint_learning>());
        if (held->begin_learning(*learnings.back()))
            if (stepped_client *wait = learnings.back()->wait())
                waits.push_back(wait);
    }
    utl_step_clients(waits);
    std::vector<client_to_close> closes;
    // Must precede hand_over_close, which gives the client away.
    for (auto &learning : learnings)
        learning->end();
    for (const auto &held : sessions_)
        if (held->is_open())
            closes.push_back(held->hand_over_close());
    utl_delete_clients_until(closes);
}
