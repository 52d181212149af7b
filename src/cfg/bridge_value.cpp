// Request bridge of test_value: one value, its server and that server's node.
#include "cfg/bridge_value.h"
#include "cfg/value_loader.h"

#include "cfg/bridge_sections.h"
#include "cfg/owners.h"
#include "cfg/request_tables.h"
#include "log/log.h"
#include "log/reason.h"
#include "cfg/dump.h"

// Builds three sections in one context, then loads the server before the value. The two are loaded
// apart and joined by hand at the end, since the value is loaded with no master to find its node
// in.
value *cfg_load_value_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    struct blob_attr *tb[VALUE_REQ_MAX];
    if (blobmsg_parse(test_value_policy, VALUE_REQ_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
        // A well-formed message that does not parse has no fields at all.
        LOGX(2, "blobmsg_parse() failure");
        causes.note(reason_format(
            "the request is empty: it needs options group_value, server and server_node"));
        return nullptr;
    }

    zonf_context_owner ctx = cfg_open_request_context("failed to initialize config context");
    if (!ctx)
        return nullptr;
    zonf_section *server_section =
        cfg_append_server_with_node(ctx.get(), tb[VALUE_REQ_SERVER], tb[VALUE_REQ_SERVER_NODE]);
    if (!server_section)
        return nullptr;
    // Without a group_value table this is an empty section, and the value loader decides the
    // outcome.
    zonf_section *value_section =
        cfg_append_typed_section(ctx.get(), tb[VALUE_REQ_GROUP_VALUE], "value");
    if (!value_section)
        return nullptr;

    // One owner for both objects: once the server is in it, a value that fails to load, or a later
    // failed step, releases the server too.
    value_with_server loaded;
    loaded.take_server(cfg_load_server_with_node(ctx.get(), server_section, 2,
                                                 "Missing server node on server struct", causes)
                           .release());
    // Null covers both a server that did not load and one whose node count was not 1, so
    // server_nodes[0] below is valid.
    if (!loaded.get_server())
        return nullptr;
    loaded.take_value(cfg_load_value(ctx.get(), value_section, nullptr, causes));
    if (!loaded.get()) {
        LOGX(2, "cfg_load_value() failed");
        return nullptr;
    }
    value *v = loaded.get();
    server *s = loaded.get_server();
    server_node *node = s->server_nodes[0].get();
    // Makes the server reachable from the value; the caller gets only the value pointer and has no
    // other way to the server.
    v->server_node = node;
    v->enabled = true;
    s->enabled = true;
    if (!cfg_set_section_name(v->section_name, "test") ||
        !cfg_set_section_name(s->section_name, "test") ||
        !cfg_set_section_name(node->section_name, "test"))
        return nullptr;
    utl_log_value(v);
    return loaded.release();
}

value *cfg_load_value_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_value_blobmsg(msg, ignored);
}
