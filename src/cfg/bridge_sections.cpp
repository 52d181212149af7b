/*
 * Turns request blobs into sections of a short-lived config context and those sections into a
 * loaded server. A bridge first checks the message, then opens a context, appends typed sections
 * to it, and lets the server loader read them. The sections belong to the context, so they are
 * used only while its owner lives; the loaded server has an owner of its own.
 */
#include "cfg/bridge_sections.h"

#include "cfg/server_loader.h"
#include "log/log.h"

#include <blobmsg_valid.h>
#include <cxx/blob.h>

#include <cstdlib>
#include <cstring>
#include <new>

bool cfg_request_ok(const struct blob_attr *msg)
{
    if (!msg) {
        LOGX(2, "invalid arguments");
        return false;
    }
    // The header length is tested first: blob_len subtracts the 4 header bytes, so a raw length of
    // 2 would wrap to a huge size in the second test.
    if (blob_raw_len(msg) < sizeof(struct blob_attr) ||
        !blobmsg_message_valid(blob_data(msg), blob_len(msg))) {
        LOGX(2, "malformed message");
        return false;
    }
    return true;
}

zonf_context_owner cfg_open_request_context(const char *failure_line)
{
    zonf_context_owner ctx(zonf_context_init_blobmsg());
    if (!ctx)
        LOGX(2, "%s", failure_line);
    return ctx;
}

zonf_section *cfg_append_typed_section(zonf_context *ctx, const struct blob_attr *attr,
                                       const char *type)
{
    zonf_section *section = zonf_context_append_section_blobmsg(ctx, attr);
    if (!section) {
        LOGX(2, "Failed to append section to config context: OOM");
        return nullptr;
    }
    // Copied before the old type is freed, so a failed strdup leaves the section with its former
    // type.
    char *copy = strdup(type);
    if (!copy) {
        LOGX(2, "strdup() failed");
        return nullptr;
    }
    free(section->type);
    section->type = copy;
    return section;
}

bool cfg_set_section_name(std::optional<std::string> &field, const char *text)
{
    try {
        field = text;
        return true;
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
}

zonf_section *cfg_append_server_with_node(zonf_context *ctx, const struct blob_attr *server,
                                          const struct blob_attr *node)
{
    zonf_section *server_section = cfg_append_typed_section(ctx, server, "server");
    if (!server_section)
        return nullptr;
    zonf_section *node_section = cfg_append_typed_section(ctx, node, "server_node");
    if (!node_section)
        return nullptr;
    // This link is what places the node under its server, so both sections must exist first.
    node_section->parent = server_section;
    return server_section;
}

server_owner cfg_load_server_with_node(zonf_context *ctx, zonf_section *server_section,
                                       int missing_level, const char *missing_line,
                                       first_cause &causes)
{
    server_owner s(cfg_load_server(ctx, server_section, causes));
    if (!s) {
        LOGX(2, "cfg_load_server() failed");
        return nullptr;
    }
    // A node that failed to load shows up here as a count of 0; callers may use server_nodes[0]
    // after this.
    if (s->server_nodes.size() != 1) {
        LOGX(missing_level, "%s", missing_line);
        return nullptr;
    }
    return s;
}
