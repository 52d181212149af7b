// Browsing one node of a server: its hierarchical children, each with what
// a node row of the test page needs (name, identifier text, class, data type)
// and whether it has children of its own.
#pragma once

#include "base/outcome.h"
#include "session/session.h"
#include "base/node_id.h"

#include <cstddef>
#include <string>
#include <vector>

struct browsed_node {
    std::string name;       // display name, else browse name
    node_id_text id;        // as a server_node table takes it
    std::string node_class; // "Object", "Variable", ...
    std::string data_type;  // variables only: the data type's name
    bool has_children = false;
};

struct browse_result {
    std::vector<browsed_node> nodes;
    bool more = false;  // the node has more children after the last one answered
};

// At most `limit` children of parent from its child at index `first` on (in
// the server's order), over an open session, all of its requests answered by
// the deadline. Failed with the cause: the node's status, or the service's
// (BadTimeout once the deadline passed).
outcome utl_browse_children(session &server_session, const UA_NodeId &parent, std::size_t first,
                            std::size_t limit, steady_time deadline, browse_result &out);
