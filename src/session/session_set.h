// The sessions that one call (or the periodic reader) opens: one per server,
// made on first need and held here, never in the server record, so that the
// configuration can go while each session is closed in its own time.
#pragma once

#include "session/session.h"

#include <memory>
#include <vector>

class session_set {
public:
    // A call's sessions: each one's deadline is its server's timeout from
    // the call's start, whatever else the call did before it.
    explicit session_set(steady_time call_start) : call_start_(call_start) {}
    // The periodic reader's: without a deadline of the set's.
    session_set() = default;
    session_set(const session_set &) = delete;
    session_set &operator=(const session_set &) = delete;
    // Closes what is still open (session::~session).
    ~session_set() = default;

    // The session with s, made (not open) on first ask.
    session &of(const server &s);
    // The session with s, or null when none was made.
    session *find(const server &s) const;
    // Ends every open session as session::close_learning does, all at the
    // same time: the endpoints learnt for the next call while each deadline
    // allows, then the closes.
    void finish_all();

private:
    std::optional<steady_time> call_start_;
    std::vector<std::unique_ptr<session>> sessions_;  // in the order first asked
};
