// Request bridges: request tables in, loaded configuration out. The caller
// owns the result.
#pragma once

#include "cfg/model.h"

#include <cxx/blobmsg.h>

server *cfg_load_server_blobmsg(struct blob_attr *msg);
server *cfg_load_server_node_blobmsg(struct blob_attr *msg);
master *cfg_load_value_group_blobmsg(struct blob_attr *msg);
// The server comes along as the value's server_node->server.
value *cfg_load_value_blobmsg(struct blob_attr *msg);
