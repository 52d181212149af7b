// A server node from its section: the node identifier from "ns", "type", "id".
#include "cfg/server_node_loader.h"

#include "cfg/section_text.h"
#include "log/log.h"
#include "log/reason.h"
#include "base/node_id.h"

#include <new>

// Fills n from its section. The name texts are optional, but the identifier must be valid. On
// false, n may hold its names already, and cfg_load_server_node releases it.
static bool load_server_node(zonf_context *ctx, zonf_section *section, server_node *n,
                             first_cause &causes)
{
    try {
        cfg_copy_section_name(section, n->section_name);
        cfg_read_text(ctx, section, "name", n->name);
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
    // The three texts keep their owners until the function returns, because the failure reasons
    // below still quote them. An absent option is a null pointer here, not an empty text.
    cfg_text ns = cfg_get_text(ctx, section, "ns");
    cfg_text type = cfg_get_text(ctx, section, "type");
    cfg_text id = cfg_get_text(ctx, section, "id");
    n->node = utl_scan_node_id(ns.get(), type.get(), id.get());
    // Namespace 0 with numeric 0 cannot be told from a failed parse.
    if (UA_NodeId_isNull(&n->node)) {
        // An id that is there but empty gets a wording of its own, since a plain quote would look
        // the same as a missing one. Missing options are quoted as '', so null never reaches
        // reason_part.
        LOGX(3, "server node, node ID is invalid");
        if (id && !*id.get())
            causes.note(reason_format(
                "node identifier is invalid: option id is empty (ns '%s', type '%s')",
                reason_part(ns ? ns.get() : "", 20).c_str(),
                reason_part(type ? type.get() : "", 20).c_str()));
        else
            causes.note(reason_format("node identifier is invalid (ns '%s', type '%s', id '%s')",
                                      reason_part(ns ? ns.get() : "", 20).c_str(),
                                      reason_part(type ? type.get() : "", 20).c_str(),
                                      reason_part(id ? id.get() : "", 60).c_str()));
        return false;
    }
    return true;
}

server_node *cfg_load_server_node(zonf_context *ctx, zonf_section *section, server *s,
                                  first_cause &causes)
{
    LOG_TRACE();
    if (!ctx || !section) {
        LOGX(2, "invalid arguments");
        return nullptr;
    }
    auto *n = new (std::nothrow) server_node();
    if (!n) {
        LOGX(2, "server node could not be allocated");
        return nullptr;
    }
    // This sets the back link only. The node is not added to s->server_nodes here: the returned
    // pointer is appended by cfg_load_children when a whole server is loaded, and adding it here
    // too would give it two owners.
    n->server = s;
    if (!load_server_node(ctx, section, n, causes))
        return cfg_free_server_node(n);
    return n;
}

server_node *cfg_load_server_node(zonf_context *ctx, zonf_section *section, server *s)
{
    first_cause ignored;
    return cfg_load_server_node(ctx, section, s, ignored);
}
