// The configuration model: master, servers with their nodes, value groups
// with their values. Records own their texts, arrays and open62541 values;
// links between records (a node's server, a value's node) are not owned: a
// master owns its servers and groups, a server its nodes, a group its
// values. A value loaded alone (test_value) hangs on a server that no master
// owns: value_with_server (cfg/owners.h) owns the two together.
#pragma once

#include "base/bytes.h"

#include <open62541/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum identity_type : int32_t { IDENTITY_ANONYMOUS = 0, IDENTITY_CREDENTIALS = 1 };
enum security_mode : int32_t { SECURITY_NONE = 0, SECURITY_SIGN = 1, SECURITY_SIGN_ENCRYPT = 2 };
enum scheduling_type : int32_t { SCHEDULING_PERIOD = 0 };
enum fail_mode : int32_t { FAIL_NONE = 0, FAIL_ANY = 1, FAIL_ALL = 2 };

struct server;

struct server_node {
    std::optional<std::string> section_name;
    std::string name;
    UA_NodeId node = UA_NODEID_NULL;  // owns a string or byte-string payload
    struct server *server = nullptr;  // back link, not owned

    server_node() = default;
    server_node(const server_node &) = delete;
    server_node &operator=(const server_node &) = delete;
    ~server_node() { UA_NodeId_clear(&node); }
};

struct server {
    bool enabled = false;
    std::optional<std::string> section_name;
    std::string name;
    std::string url;
    int32_t timeout = 0;  // milliseconds
    struct {
        int32_t type = IDENTITY_ANONYMOUS;
        std::string username;
        std::string password;
    } identity;
    struct {
        int32_t mode = SECURITY_NONE;
        std::optional<std::string> application_URI;
        byte_string certificate;
        byte_string key;
        std::vector<byte_string> tcl;  // trust list, in list order
        // Security mode 1 or 2 with neither certificate nor key given: the
        // session presents the router's own client identity, with its
        // application URI unless application_URI holds one.
        bool router_identity = false;
    } security;
    std::vector<std::unique_ptr<server_node>> server_nodes;
    // A session with the server is no part of its record: its holder (a
    // call's call_config, the periodic reader) keeps it in a session_set.

    server() = default;
    server(const server &) = delete;
    server &operator=(const server &) = delete;
};

struct value {
    bool enabled = false;
    std::optional<std::string> section_name;
    std::string name;
    std::string prefix;
    std::string postfix;
    std::string replacement;
    struct server_node *server_node = nullptr;  // link, not owned (see the top)
    uint32_t read_count = 0;
    uint32_t fail_count = 0;
};

struct schedule {
    int32_t period = 0;  // seconds
    uint64_t t0 = 0;     // start of the grid, wall-clock seconds
    uint64_t tn = 0;     // number of the next tick
};

struct value_group {
    bool enabled = false;
    std::optional<std::string> section_name;
    std::string name;
    struct {
        int32_t type = SCHEDULING_PERIOD;
        schedule data;
    } scheduling;
    struct {
        int32_t mode = FAIL_NONE;
        int32_t store = 0;
        std::string replacement;
    } fail;
    std::string prefix;
    std::string midfix;
    std::string postfix;
    std::vector<std::unique_ptr<struct value>> values;
    uint32_t read_count = 0;
    uint32_t fail_count = 0;
    // The value sections under the group that did not load (the group reads
    // without them), and why the first of them did not, for the group's reason.
    size_t values_left_out = 0;
    std::string first_left_out;
};

struct master {
    std::vector<std::unique_ptr<struct server>> servers;
    std::vector<std::unique_ptr<value_group>> value_groups;
};

// Release operations: each accepts null and returns null, for `p = cfg_free_x(p);`.
master *cfg_free_master(master *m);
server *cfg_free_server(server *s);
server_node *cfg_free_server_node(server_node *n);
value_group *cfg_free_value_group(value_group *g);
value *cfg_free_value(value *v);

