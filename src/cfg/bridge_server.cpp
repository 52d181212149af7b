// Request bridges of test_server and test_server_node: the request's tables
// become sections of a short-lived context, loaded by the server loader.
#include "cfg/bridge_server.h"
#include "cfg/server_loader.h"

#include "cfg/bridge_sections.h"
#include "cfg/owners.h"
#include "cfg/request_tables.h"
#include "log/log.h"
#include "log/reason.h"
#include "cfg/dump.h"

// The message itself serves as the server's field table, so it is appended whole, with no policy
// parse in between. Until the final release the server has a local owner, and each early return
// frees it.
server *cfg_load_server_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    zonf_context_owner ctx = cfg_open_request_context("Failed to initialize config context");
    if (!ctx)
        return nullptr;
    zonf_section *section = cfg_append_typed_section(ctx.get(), msg, "server");
    if (!section)
        return nullptr;
    server_owner s(cfg_load_server(ctx.get(), section, causes));
    if (!s) {
        LOGX(2, "cfg_load_server() failed");
        return nullptr;
    }
    // Set after loading, so a test runs whatever "enabled" value the request carried.
    s->enabled = true;
    if (!cfg_set_section_name(s->section_name, "test"))
        return nullptr;
    utl_log_server(s.get());
    return s.release();
}

server *cfg_load_server_node_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    zonf_context_owner ctx = cfg_open_request_context("failed to initialize config context");
    if (!ctx)
        return nullptr;
    // blobmsg_parse leaves a null entry for each table the request lacks. Such an entry still
    // becomes a section, only an empty one, so it is the loader that judges what is missing.
    struct blob_attr *tb[NODE_REQ_MAX];
    if (blobmsg_parse(test_server_node_policy, NODE_REQ_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
        // A well-formed message that does not parse has no fields at all.
        LOGX(2, "blobmsg_parse() failure");
        causes.note(reason_format("the request is empty: it needs options server and server_node"));
        return nullptr;
    }

    zonf_section *server_section =
        cfg_append_server_with_node(ctx.get(), tb[NODE_REQ_SERVER], tb[NODE_REQ_SERVER_NODE]);
    if (!server_section)
        return nullptr;
    server_owner s = cfg_load_server_with_node(ctx.get(), server_section, 3,
                                               "Server object is missing server node", causes);
    if (!s)
        return nullptr;
    // The helper has checked that there is exactly one node, which makes index 0 valid here.
    s->enabled = true;
    server_node *node = s->server_nodes[0].get();
    // The request gives no section names, so server and node both get "test". If either copy
    // fails, the owner frees the server together with its node.
    if (!cfg_set_section_name(s->section_name, "test") ||
        !cfg_set_section_name(node->section_name, "test"))
        return nullptr;
    utl_log_server_node(node);
    return s.release();
}

// For callers with no use for the cause: it is collected in a local and dropped, while the log
// lines are still written.
server *cfg_load_server_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_server_blobmsg(msg, ignored);
}

server *cfg_load_server_node_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_server_node_blobmsg(msg, ignored);
}
