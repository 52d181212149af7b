// The first phase of a read from several servers at once, in one thread:
// every server's session is opened (or checked) and its nodes' Read sent at
// the same time, so that a read over N servers takes about as long as its
// slowest server, not the sum of them. What one server's answer alone calls
// for (a second attempt at its session, a request cut in parts, a session
// renewed after a failed Read) is done for it alone when its answers are
// taken.
#pragma once

#include "read/attribute_fetch.h"

#include <memory>
#include <vector>

class fetches_together {
public:
    explicit fetches_together(read_round &round);
    // What was begun and not taken is dropped: an open under way goes, and
    // a Read's answer still to come goes nowhere.
    ~fetches_together();
    fetches_together(const fetches_together &) = delete;
    fetches_together &operator=(const fetches_together &) = delete;

    // Begins the fetch of the nodes' four attributes from s, an enabled
    // server, once per server; the identifiers stay the caller's and
    // outlive the fetch.
    void begin(const server &s, std::vector<const UA_NodeId *> nodes);
    // s's fetch, as utl_fetch_attributes answers it, once every fetch begun
    // was stepped until s's first Read is answered (or there is none to
    // send). Once per server begun.
    server_fetch take(const server &s);

private:
    struct fetch_job;
    void advance(fetch_job &job);

    read_round &round_;
    std::vector<std::unique_ptr<fetch_job>> jobs_;
};
