#include "cfg/request_tables.h"

// The options of one server, which the server loader reads by name.
const struct blobmsg_policy test_server_policy[SERVER_REQ_MAX] = {
    [SERVER_REQ_URL] = {.name = "url", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_TIMEOUT] = {.name = "timeout", .type = BLOBMSG_TYPE_INT32},
    [SERVER_REQ_IDENTITY] = {.name = "identity", .type = BLOBMSG_TYPE_INT32},
    [SERVER_REQ_USERNAME] = {.name = "username", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_PASSWORD] = {.name = "password", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_SECURITY_MODE] = {.name = "security_mode", .type = BLOBMSG_TYPE_INT32},
    [SERVER_REQ_APPLICATION_URI] = {.name = "application_uri", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_CERTIFICATE] = {.name = "certificate", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_KEY] = {.name = "key", .type = BLOBMSG_TYPE_STRING},
    [SERVER_REQ_TCL] = {.name = "tcl", .type = BLOBMSG_TYPE_ARRAY},
};

const struct blobmsg_policy test_server_node_policy[NODE_REQ_MAX] = {
    [NODE_REQ_SERVER] = {.name = "server", .type = BLOBMSG_TYPE_TABLE},
    [NODE_REQ_SERVER_NODE] = {.name = "server_node", .type = BLOBMSG_TYPE_TABLE},
};

const struct blobmsg_policy test_value_group_policy[GROUP_REQ_MAX] = {
    [GROUP_REQ_GROUP] = {.name = "group", .type = BLOBMSG_TYPE_TABLE},
    [GROUP_REQ_VALUES] = {.name = "group_values", .type = BLOBMSG_TYPE_ARRAY},
    [GROUP_REQ_SERVER_NODES] = {.name = "server_nodes", .type = BLOBMSG_TYPE_ARRAY},
    [GROUP_REQ_SERVERS] = {.name = "servers", .type = BLOBMSG_TYPE_ARRAY},
};

const struct blobmsg_policy test_value_policy[VALUE_REQ_MAX] = {
    [VALUE_REQ_GROUP_VALUE] = {.name = "group_value", .type = BLOBMSG_TYPE_TABLE},
    [VALUE_REQ_SERVER] = {.name = "server", .type = BLOBMSG_TYPE_TABLE},
    [VALUE_REQ_SERVER_NODE] = {.name = "server_node", .type = BLOBMSG_TYPE_TABLE},
};
