// Request bridge of test_value (bridge_value.cpp): one value, its server and
// that server's node.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <cxx/blobmsg.h>

// A new enabled value whose server (enabled, with exactly one node) is
// reached as its server_node->server. The caller owns both and releases
// them together, the value first: hold the result in a value_with_server
// (cfg/owners.h). Null when the message is not well formed or the server,
// its node or the value does not load: the loader has logged and noted why,
// and nothing is kept.
value *cfg_load_value_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
value *cfg_load_value_blobmsg(struct blob_attr *msg, first_cause &causes);
