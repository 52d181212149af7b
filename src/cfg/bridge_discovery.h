// Request bridges of list_endpoints and browse_node. The caller owns the result.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <cxx/blobmsg.h>

// A server of the request's url and timeout alone, anonymous over None:
// whatever else the table holds is no part of listing endpoints.
server *cfg_load_endpoints_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
server *cfg_load_endpoints_blobmsg(struct blob_attr *msg, first_cause &causes);
// A server with one node, as test_server_node takes them; without a
// server_node table the node is the Objects folder (ns 0, numeric 85).
server *cfg_load_browse_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
server *cfg_load_browse_blobmsg(struct blob_attr *msg, first_cause &causes);
