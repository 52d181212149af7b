// Request bridges of list_endpoints and browse_node. The caller owns the result.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <cxx/blobmsg.h>

#include <cstddef>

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

// The children a browse may pass over before the first it answers: each is
// still sent by the server, so the bound keeps what one call reads small.
inline constexpr std::size_t cfg_browse_first_max = 100000;
// The request's option first (0 without it); failed with the reason when it
// is no number from 0 to cfg_browse_first_max.
outcome cfg_browse_first(struct blob_attr *msg, std::size_t &first);
