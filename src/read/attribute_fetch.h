// First phase of a read: the four attributes of every node that a read needs
// from one server, fetched in as few Read requests as the server takes.
#pragma once

#include "cfg/model.h"
#include "session/session_set.h"
#include "read/node_attributes.h"

#include <set>
#include <vector>

// One read (a call, or a round of the periodic reader): the sessions it asks
// through, which outlive it with their holder, and the servers whose
// connection failed in it: each is tried once in it, not once per value.
struct read_round {
    explicit read_round(session_set &held) : sessions(held) {}
    session_set &sessions;
    std::set<const server *> unreachable;
};

// What one server answered; the caller owns it.
struct server_fetch {
    bool asked = false;                    // false: no session to ask
    std::vector<node_attributes> answers;  // one per node, in the order given
    // The fetch's first cause of failure (no session, the session's renewal
    // failed, an answer the stack dropped); empty when none.
    std::string cause;
};

// True, after logging "disabled server", when the server is disabled: it is
// never asked.
bool utl_server_disabled(const server &s);

// Opens or checks the server's session in the round's sessions, reads the
// nodes' four attributes and, when a Read fails as a service (the connection
// or session went, no answer in time), renews the session once and asks
// again for what failed; a node whose answers still failed carries the
// service status in them. Not asked (asked false) when
// the server is disabled, was not reached earlier in the round, or cannot
// be connected now: logged, the connection's cause kept as the fetch's, and
// the server marked unreachable for the rest of the round. The node
// identifiers stay the caller's.
server_fetch utl_fetch_attributes(const server &s, const std::vector<const UA_NodeId *> &nodes,
                                  read_round &round);

// The rest of utl_fetch_attributes once the nodes' first Read was answered
// on the held session (answers, one per node, with the sizes that read
// used): the renewal and the second Read of what failed as a service.
server_fetch utl_fetch_answered(session &held, const std::vector<const UA_NodeId *> &nodes,
                                read_round &round, request_sizes &sizes,
                                std::vector<node_attributes> answers);
