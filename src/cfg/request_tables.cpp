#include "cfg/request_tables.h"

// The options of one server, which the server loader reads by name.
const struct blobmsg_policy test_server_policy[SERVER_REQ_MAX] = {
    {"url", BLOBMSG_TYPE_STRING},           {"timeout", BLOBMSG_TYPE_INT32},
    {"identity", BLOBMSG_TYPE_INT32},       {"username", BLOBMSG_TYPE_STRING},
    {"password", BLOBMSG_TYPE_STRING},      {"security_mode", BLOBMSG_TYPE_INT32},
    {"application_uri", BLOBMSG_TYPE_STRING}, {"certificate", BLOBMSG_TYPE_STRING},
    {"key", BLOBMSG_TYPE_STRING},           {"tcl", BLOBMSG_TYPE_ARRAY},
};

const struct blobmsg_policy test_server_node_policy[NODE_REQ_MAX] = {
    {"server", BLOBMSG_TYPE_TABLE},
    {"server_node", BLOBMSG_TYPE_TABLE},
};

const struct blobmsg_policy test_value_group_policy[GROUP_REQ_MAX] = {
    {"group", BLOBMSG_TYPE_TABLE},
    {"group_values", BLOBMSG_TYPE_ARRAY},
    {"server_nodes", BLOBMSG_TYPE_ARRAY},
    {"servers", BLOBMSG_TYPE_ARRAY},
};

const struct blobmsg_policy test_value_policy[VALUE_REQ_MAX] = {
    {"group_value", BLOBMSG_TYPE_TABLE},
    {"server", BLOBMSG_TYPE_TABLE},
    {"server_node", BLOBMSG_TYPE_TABLE},
};
