// Steps of the test_value_group request bridge (cfg_load_value_group_blobmsg).
// Each returns 0, or -1 at its first failure.
#pragma once

#include <cxx/blobmsg.h>
#include <zonf.h>

// Copies the scalar fields of the group table into buf, then adds the fixed
// scheduling and fail-store settings of a test.
int cfg_patch_group_blobmsg(struct blob_buf *buf, struct blob_attr *group);
// One "value" section under group per element of the array.
int cfg_append_values_blobmsg(zonf_context *ctx, struct blob_attr *values, zonf_section *group);
// One "server" section per element, named by its "id".
int cfg_append_servers_blobmsg(zonf_context *ctx, struct blob_attr *servers);
// One "server_node" section per element, named by its "node_id", under the
// server section that its "server_id" names.
int cfg_append_server_nodes_blobmsg(zonf_context *ctx, struct blob_attr *server_nodes);
