// Steps of reading a value's node, shared by the single read and by a group's
// reads, which ask for the nodes of several values of one server in one request.
#pragma once

#include "cfg/model.h"
#include "utl/node_attributes.h"
#include "utl/vector.h"

#include <vector>

// How a value's node is read. Without a plan it is read on its own.
struct node_read_plan {
    // The answers for the node, read before; no session check, no request.
    node_attributes *answers = nullptr;
    // Otherwise: further nodes of the same server to read in the same request,
    // and where all answers of the request go: the node's own first (its value
    // taken), then one per companion, in order; left empty when the request
    // could not be made.
    std::vector<const UA_NodeId *> companions;
    std::vector<node_attributes> *companion_answers = nullptr;
};

// utl_extract_value and utl_extract_node with a reading plan.
int utl_extract_value_planned(value *val, utl_v *v, node_read_plan *plan);
int utl_extract_node_planned(server_node *node, UA_Variant *out, node_read_plan *plan);

// Applies the checks to one node's answers, in order, logging the first that
// fails: 0 accepted (the value moved to *out), 1 refused. The client resolves
// the data type.
int utl_check_node_attributes(UA_Client *client, node_attributes &answers, UA_Variant *out);
