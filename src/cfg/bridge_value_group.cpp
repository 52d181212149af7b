// Request bridge of test_value_group: a group, its values, servers and nodes
// rebuilt as the section layout of the stored configuration.
#include "cfg/bridge_value_group.h"

#include "cfg/bridge_sections.h"
#include "cfg/master_loader.h"
#include "cfg/owners.h"
#include "cfg/request_tables.h"
#include "cfg/section_text.h"
#include "log/log.h"
#include "log/reason.h"
#include "cfg/dump.h"
#include "base/scoped_blob_buf.h"

#include <cstring>

namespace {

// Appends an array element as a section of that type. An element is a
// table; anything else has no fields to make a section of and fails as
// a section that cannot be appended.
zonf_section *append_element(zonf_context *ctx, const struct blob_attr *element, const char *type,
                             const char *option, size_t index, first_cause &causes)
{
    // The type is tested before anything reads the element as a table. The index counts from 0 and
    // the reason from 1, so index 0 is reported as element 1.
    if (blobmsg_type(element) != BLOBMSG_TYPE_TABLE) {
        LOGX(2, "Failed to append section to config context: OOM");
        causes.note(reason_format("option %s, element %zu: not a table", option, index + 1));
        return nullptr;
    }
    return cfg_append_typed_section(ctx, element, type);
}

// The section named id whose type is "server"; a node never parents a node.
zonf_section *find_server_section(zonf_context *ctx, const char *id)
{
    zonf_section_list all = zonf_context_list_sections(ctx);
    zonf_section *found = nullptr;
    // The scan ends at the first match, so of two servers with the same id the one listed earlier
    // becomes the parent. Sections without a name or type are passed over before strcmp sees them.
    for (size_t i = 0; i < all.count && !found; ++i) {
        zonf_section *s = all.items[i];
        if (s->name && s->type && std::strcmp(s->name, id) == 0 && std::strcmp(s->type, "server") == 0)
            found = s;
    }
    // Releases the list only; the section found is still used by the caller as a parent.
    zonf_section_list_free(all);
    return found;
}

// Appends an element as a section of that type, named by its option key.
zonf_section *append_named_section(zonf_context *ctx, const struct blob_attr *element,
                                   const char *type, const char *key, const char *missing_line,
                                   const char *option, size_t index, first_cause &causes)
{
    zonf_section *section = append_element(ctx, element, type, option, index, causes);
    if (!section)
        return nullptr;
    // The name comes from the element's own fields, so the section has to be appended before it
    // can be read. For servers this name is what find_server_section later compares with a node's
    // server_id.
    section->name = zonf_section_get_string(ctx, section, key);
    if (!section->name) {
        LOGX(2, "%s", missing_line);
        causes.note(
            reason_format("option %s, element %zu: option %s is missing", option, index + 1, key));
        return nullptr;
    }
    return section;
}

// Returns 0 or -1, so that calls can be chained with || and stop at the first field that does not
// fit.
int add_fixed_u32(struct blob_buf *buf, const char *name, uint32_t val)
{
    if (blobmsg_add_u32(buf, name, val) < 0) {
        LOGX(2, "Failed to add field '%s' to patched group", name);
        return -1;
    }
    return 0;
}

}  // namespace

int cfg_patch_group_blobmsg(struct blob_buf *buf, struct blob_attr *group)
{
    LOG_TRACE();
    struct blob_attr *field;
    size_t rem;
    blobmsg_for_each_attr(field, group, rem) {
        // Nested arrays and tables are dropped; only scalar fields reach the group section.
        int type = blobmsg_type(field);
        if (type == BLOBMSG_TYPE_ARRAY || type == BLOBMSG_TYPE_TABLE)
            continue;
        // Type, name and raw bytes are carried over unchanged, so no field is converted. A
        // request's own "period" of 60 is copied here as well; the buffer then holds period 60
        // followed by period 1, and the group is read with 1.
        if (blobmsg_add_field(buf, type, blobmsg_name(field), blobmsg_data(field),
                              blobmsg_data_len(field)) < 0) {
            LOGX(2, "Failed to add field '%s' to patched group", blobmsg_name(field));
            return -1;
        }
    }
    // Added after the request's own fields: the store reads the last of two
    // fields of one name, so these win.
    if (add_fixed_u32(buf, "scheduling_type", 0) || add_fixed_u32(buf, "period", 1) ||
        add_fixed_u32(buf, "fail_store", 1))
        return -1;
    return 0;
}

// An empty array adds nothing and succeeds. At the first bad element the sections already appended
// stay in the context; the bridge then gives up and frees the context with them.
int cfg_append_values_blobmsg(zonf_context *ctx, struct blob_attr *values, zonf_section *group,
                              first_cause &causes)
{
    LOG_TRACE();
    struct blob_attr *element;
    size_t rem;
    size_t index = 0;
    blobmsg_for_each_attr(element, values, rem) {
        zonf_section *section =
            append_element(ctx, element, "value", "group_values", index++, causes);
        if (!section)
            return -1;
        // Ties the value to its group, so the group section must have been appended before this
        // step runs.
        section->parent = group;
    }
    return 0;
}

// Must run before the nodes are appended: a node looks up its parent among the server sections
// present at that moment.
int cfg_append_servers_blobmsg(zonf_context *ctx, struct blob_attr *servers, first_cause &causes)
{
    LOG_TRACE();
    struct blob_attr *element;
    size_t rem;
    size_t index = 0;
    blobmsg_for_each_attr(element, servers, rem) {
        if (!append_named_section(ctx, element, "server", "id", "Failed to find id for server",
                                  "servers", index++, causes))
            return -1;
    }
    return 0;
}

int cfg_append_server_nodes_blobmsg(zonf_context *ctx, struct blob_attr *server_nodes,
                                    first_cause &causes)
{
    LOG_TRACE();
    struct blob_attr *element;
    size_t rem;
    size_t index = 0;
    blobmsg_for_each_attr(element, server_nodes, rem) {
        // Kept apart from the running index because three different reasons below report the same
        // position. For the third element at is 2 and the text says 3.
        const size_t at = index++;
        zonf_section *section = append_named_section(ctx, element, "server_node", "node_id",
                                                     "Failed to find node id for server node",
                                                     "server_nodes", at, causes);
        if (!section)
            return -1;
        // A node takes two options from its element: node_id, already used as its name, and
        // server_id, which is needed only to find the parent section.
        cfg_text server_id = cfg_get_text(ctx, section, "server_id");
        if (!server_id) {
            LOGX(2, "Failed to find server id for server node");
            causes.note(reason_format(
                "option server_nodes, element %zu: option server_id is missing", at + 1));
            return -1;
        }
        // Servers are matched by the name they got from their "id", so a server_id of "plc1" needs
        // an earlier servers element whose id is "plc1", in the same letter case.
        section->parent = find_server_section(ctx, server_id.get());
        if (!section->parent) {
            LOGX(2, "Failed to find parent server for server node");
            causes.note(
                reason_format("option server_nodes, element %zu: server_id '%s' names no server",
                              at + 1, reason_part(server_id.get(), 60).c_str()));
            return -1;
        }
    }
    return 0;
}

// Rebuilds the stored layout in a fixed order: group, values, servers, nodes. Values need the
// group section as parent and nodes need the server sections, so the order cannot be changed
// freely. The master loader then reads the whole context at once, as it does for the stored
// configuration.
master *cfg_load_value_group_blobmsg(struct blob_attr *msg, first_cause &causes)
{
    LOG_TRACE();
    if (!cfg_request_ok(msg))
        return nullptr;
    // The sections copy what they take from it.
    scoped_blob_buf patch;
    // Done before parsing, so that the buffer has a valid, empty head even when the request has no
    // group table to copy into it.
    if (blob_buf_init(&patch.buf, 0) != 0) {
        LOGX(2, "blob_buf_init() failed");
        return nullptr;
    }
    struct blob_attr *tb[GROUP_REQ_MAX];
    if (blobmsg_parse(test_value_group_policy, GROUP_REQ_MAX, tb, blob_data(msg), blob_len(msg)) != 0) {
        // A well-formed message that does not parse has no fields at all.
        LOGX(2, "blobmsg_parse() failure");
        causes.note(
            reason_format("the request is empty: it needs options group, group_values, servers and "
                          "server_nodes"));
        return nullptr;
    }

    zonf_context_owner ctx = cfg_open_request_context("Failed to initialize config context");
    if (!ctx)
        return nullptr;
    // Without it the group lacks the fields that the patch gives it, and its
    // loading fails on the first of those: the reason names what is missing.
    if (!tb[GROUP_REQ_GROUP])
        causes.note(reason_format("option group is missing (a table)"));
    if (tb[GROUP_REQ_GROUP] && cfg_patch_group_blobmsg(&patch.buf, tb[GROUP_REQ_GROUP]) != 0) {
        LOGX(2, "Failed to patch group section");
        return nullptr;
    }
    // With no group table the head holds no fields, which makes this an empty value_group section
    // rather than a crash on a null buffer.
    zonf_section *group = cfg_append_typed_section(ctx.get(), patch.buf.head, "value_group");
    if (!group)
        return nullptr;
    // Each of the three arrays may be absent: its step is skipped and the loader works with the
    // sections that are there.
    if (tb[GROUP_REQ_VALUES] &&
        cfg_append_values_blobmsg(ctx.get(), tb[GROUP_REQ_VALUES], group, causes) != 0) {
        LOGX(2, "Failed to append values to config context");
        return nullptr;
    }
    if (tb[GROUP_REQ_SERVERS] &&
        cfg_append_servers_blobmsg(ctx.get(), tb[GROUP_REQ_SERVERS], causes) != 0) {
        LOGX(2, "Failed to append servers to config context");
        return nullptr;
    }
    if (tb[GROUP_REQ_SERVER_NODES] &&
        cfg_append_server_nodes_blobmsg(ctx.get(), tb[GROUP_REQ_SERVER_NODES], causes) != 0) {
        LOGX(2, "Failed to append server nodes to config context");
        return nullptr;
    }

    master_owner m(cfg_load_master(ctx.get(), causes));
    if (!m) {
        LOGX(2, "cfg_load_master() failed");
        return nullptr;
    }
    // Only one value_group section was appended, so any other count means that the group did not
    // load.
    if (m->value_groups.size() != 1) {
        LOGX(2, "Missing value group in master struct");
        return nullptr;
    }
    value_group *g = m->value_groups[0].get();
    // Switched on after loading, so the test covers the group, its servers and its values whatever
    // the request said about "enabled". Values are reached through the group, servers through the
    // master.
    g->enabled = true;
    for (auto &s : m->servers)
        s->enabled = true;
    for (auto &v : g->values)
        v->enabled = true;
    utl_log_master(m.get());
    // The owner gives the master up only here; a return before this point frees it with all that
    // it holds.
    return m.release();
}

master *cfg_load_value_group_blobmsg(struct blob_attr *msg)
{
    first_cause ignored;
    return cfg_load_value_group_blobmsg(msg, ignored);
}
