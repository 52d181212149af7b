// Request bridge of test_value_group (bridge_value_group.cpp): a group, its
// values, servers and nodes rebuilt as the section layout of the stored
// configuration, and the steps that build it.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <cxx/blobmsg.h>
#include <zonf.h>

// A new master owned by the caller (release it with cfg_free_master; delete
// its servers' clients first, as server::client says) that holds exactly one
// value group, enabled with its servers and values. Servers, nodes and
// values that do not load are left out (the group counts its values left
// out); null when the message is not well formed, a section cannot be made,
// or the group does not load: logged, and noted when the request is at fault.
master *cfg_load_value_group_blobmsg(struct blob_attr *msg);
// The same, the first cause of a failure going into causes.
master *cfg_load_value_group_blobmsg(struct blob_attr *msg, first_cause &causes);

// The steps, each returning 0, or -1 at its first failure (logged).

// Copies the scalar fields of the group table into buf, then adds the fixed
// scheduling and fail-store settings of a test.
int cfg_patch_group_blobmsg(struct blob_buf *buf, struct blob_attr *group);
// One "value" section under group per element of the array.
int cfg_append_values_blobmsg(zonf_context *ctx, struct blob_attr *values, zonf_section *group,
                              first_cause &causes);
// One "server" section per element, named by its "id".
int cfg_append_servers_blobmsg(zonf_context *ctx, struct blob_attr *servers, first_cause &causes);
// One "server_node" section per element, named by its "node_id", under the
// server section that its "server_id" names.
int cfg_append_server_nodes_blobmsg(zonf_context *ctx, struct blob_attr *server_nodes,
                                    first_cause &causes);
