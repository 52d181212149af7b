/*
 * Defines the constant tables that give the name and blobmsg type of each field a request may
 * carry. A parse with such a table puts each field it finds at the index of its entry, and the
 * code that reads the result uses the enumerations of the header. So an entry and its enumerator
 * must move together: swapping two entries here alone still compiles, but hands one option's value
 * to the reader of another.
 */
#include "cfg/request_tables.h"

// Each table in the order of its enumeration of indices (request_tables.h).

// The options of one server, which the server loader reads by name.
const struct blobmsg_policy test_server_policy[SERVER_REQ_MAX] = {
    {.name = "url", .type = BLOBMSG_TYPE_STRING},
    {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
    {.name = "identity", .type = BLOBMSG_TYPE_INT32},
    {.name = "username", .type = BLOBMSG_TYPE_STRING},
    {.name = "password", .type = BLOBMSG_TYPE_STRING},
    {.name = "security_mode", .type = BLOBMSG_TYPE_INT32},
    {.name = "application_uri", .type = BLOBMSG_TYPE_STRING},
    {.name = "certificate", .type = BLOBMSG_TYPE_STRING},
    {.name = "key", .type = BLOBMSG_TYPE_STRING},
    {.name = "tcl", .type = BLOBMSG_TYPE_ARRAY},
    {.name = "password_from", .type = BLOBMSG_TYPE_STRING},
};

// Both fields are nested tables, whose own options this table does not check.
const struct blobmsg_policy test_server_node_policy[NODE_REQ_MAX] = {
    {.name = "server", .type = BLOBMSG_TYPE_TABLE},
    {.name = "server_node", .type = BLOBMSG_TYPE_TABLE},
};

// The plural fields are arrays: server_nodes lands at index 2 and servers at 3, as in the
// enumeration.
const struct blobmsg_policy test_value_group_policy[GROUP_REQ_MAX] = {
    {.name = "group", .type = BLOBMSG_TYPE_TABLE},
    {.name = "group_values", .type = BLOBMSG_TYPE_ARRAY},
    {.name = "server_nodes", .type = BLOBMSG_TYPE_ARRAY},
    {.name = "servers", .type = BLOBMSG_TYPE_ARRAY},
};

// One value with one server and one node, hence tables where the group request has arrays.
const struct blobmsg_policy test_value_policy[VALUE_REQ_MAX] = {
    {.name = "group_value", .type = BLOBMSG_TYPE_TABLE},
    {.name = "server", .type = BLOBMSG_TYPE_TABLE},
    {.name = "server_node", .type = BLOBMSG_TYPE_TABLE},
};

const struct blobmsg_policy list_endpoints_policy[ENDPOINTS_REQ_MAX] = {
    {.name = "url", .type = BLOBMSG_TYPE_STRING},
    {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
};

// The first two entries match test_server_node_policy in name, type and index; first comes after
// them at index 2.
const struct blobmsg_policy browse_node_policy[BROWSE_REQ_MAX] = {
    {.name = "server", .type = BLOBMSG_TYPE_TABLE},
    {.name = "server_node", .type = BLOBMSG_TYPE_TABLE},
    {.name = "first", .type = BLOBMSG_TYPE_INT32},
};

const struct blobmsg_policy timeout_policy[TIMEOUT_REQ_MAX] = {
    {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
};

const struct blobmsg_policy trust_certificate_policy[TRUST_REQ_MAX] = {
    {.name = "certificate", .type = BLOBMSG_TYPE_STRING},
    {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
};

const struct blobmsg_policy forget_certificate_policy[FORGET_REQ_MAX] = {
    {.name = "thumbprint", .type = BLOBMSG_TYPE_STRING},
    {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
};

// Here group is a string, while test_value_group_policy takes a table under the same name.
const struct blobmsg_policy check_config_policy[CHECK_REQ_MAX] = {
    {.name = "group", .type = BLOBMSG_TYPE_STRING},
};
