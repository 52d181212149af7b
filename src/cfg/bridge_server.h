// Request bridges of test_server and test_server_node (bridge_server.cpp):
// the request's tables become sections of a short-lived context, loaded by
// the server loader.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <cxx/blobmsg.h>

// A new enabled server owned by the caller (release it with
// cfg_free_server; delete its client first, as server::client says), from
// the request's fields. Null when the message is not well formed or the
// server does not load: the loader has logged and noted why.
server *cfg_load_server_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
server *cfg_load_server_blobmsg(struct blob_attr *msg, first_cause &causes);
// The same, from the request's "server" table, with exactly one node from
// its "server_node" table: s->server_nodes[0]. Null also when the node does
// not load.
server *cfg_load_server_node_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
server *cfg_load_server_node_blobmsg(struct blob_attr *msg, first_cause &causes);
