// The request tables of the six methods: the method table publishes them,
// and the bridges parse each request with its method's own table.
#pragma once

#include <cxx/blobmsg.h>

enum {
    SERVER_REQ_URL,
    SERVER_REQ_TIMEOUT,
    SERVER_REQ_IDENTITY,
    SERVER_REQ_USERNAME,
    SERVER_REQ_PASSWORD,
    SERVER_REQ_SECURITY_MODE,
    SERVER_REQ_APPLICATION_URI,
    SERVER_REQ_CERTIFICATE,
    SERVER_REQ_KEY,
    SERVER_REQ_TCL,
    SERVER_REQ_PASSWORD_FROM,
    SERVER_REQ_MAX
};
extern const struct blobmsg_policy test_server_policy[SERVER_REQ_MAX];

enum { NODE_REQ_SERVER, NODE_REQ_SERVER_NODE, NODE_REQ_MAX };
extern const struct blobmsg_policy test_server_node_policy[NODE_REQ_MAX];

enum {
    GROUP_REQ_GROUP,
    GROUP_REQ_VALUES,
    GROUP_REQ_SERVER_NODES,
    GROUP_REQ_SERVERS,
    GROUP_REQ_MAX
};
extern const struct blobmsg_policy test_value_group_policy[GROUP_REQ_MAX];

enum { VALUE_REQ_GROUP_VALUE, VALUE_REQ_SERVER, VALUE_REQ_SERVER_NODE, VALUE_REQ_MAX };
extern const struct blobmsg_policy test_value_policy[VALUE_REQ_MAX];

// list_endpoints: the server's own options url and timeout; other options
// of a server table may come along and are left alone.
enum { ENDPOINTS_REQ_URL, ENDPOINTS_REQ_TIMEOUT, ENDPOINTS_REQ_MAX };
extern const struct blobmsg_policy list_endpoints_policy[ENDPOINTS_REQ_MAX];

// browse_node: the tables of test_server_node, the node being optional, and
// the index of the first child to answer (default 0).
enum { BROWSE_REQ_SERVER, BROWSE_REQ_SERVER_NODE, BROWSE_REQ_FIRST, BROWSE_REQ_MAX };
extern const struct blobmsg_policy browse_node_policy[BROWSE_REQ_MAX];

// client_certificate and trusted_certificates: how long making the router's
// identity, or the wait for the trust folder's lock, may take.
enum { TIMEOUT_REQ_TIMEOUT, TIMEOUT_REQ_MAX };
extern const struct blobmsg_policy timeout_policy[TIMEOUT_REQ_MAX];

// trust_certificate and forget_certificate: the certificate or its
// thumbprint, and how long the trust folder's lock is waited for.
enum { TRUST_REQ_CERTIFICATE, TRUST_REQ_TIMEOUT, TRUST_REQ_MAX };
extern const struct blobmsg_policy trust_certificate_policy[TRUST_REQ_MAX];
enum { FORGET_REQ_THUMBPRINT, FORGET_REQ_TIMEOUT, FORGET_REQ_MAX };
extern const struct blobmsg_policy forget_certificate_policy[FORGET_REQ_MAX];

// check_config: optionally one stored group to read once.
enum { CHECK_REQ_GROUP, CHECK_REQ_MAX };
extern const struct blobmsg_policy check_config_policy[CHECK_REQ_MAX];
