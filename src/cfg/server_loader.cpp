// A server from its section: connection settings, identity, security
// material and, from its child sections, its server nodes.
#include "cfg/server_loader.h"
#include "cfg/server_node_loader.h"
#include "cfg/server_security_loader.h"

#include "cfg/section_text.h"
#include "cfg/stored_password.h"
#include "cfg/section_walk.h"
#include "log/log.h"
#include "log/reason.h"

#include <new>

// Fills s->identity and refuses incomplete or contradictory logins. s->url must already be read,
// because cfg_stored_password compares it with the stored server's url; load_settings keeps that
// order.
static bool load_identity(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    // The fallback -1 lies outside the accepted range 0 to 1, so it marks an option that is
    // missing or out of range: identity 7 comes back as -1 and is refused, not taken as anonymous.
    s->identity.type = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "identity", 0, 1, -1));
    if (s->identity.type == -1) {
        LOGX(3, "server unknown identity type");
        causes.note(reason_format("option identity must be 0 (anonymous) or 1 (user name)"));
        return false;
    }
    // An anonymous server is complete here; username, password and password_from are not even
    // read.
    if (s->identity.type != IDENTITY_CREDENTIALS)
        return true;
    if (!cfg_read_text(ctx, section, "username", s->identity.username)) {
        LOGX(3, "server does not have a username");
        causes.note(
            reason_format("option username is missing (identity 1 logs in with a user name)"));
        return false;
    }
    std::optional<std::string> stored_section;
    cfg_read_text(ctx, section, "password_from", stored_section);
    const bool has_password = cfg_read_text(ctx, section, "password", s->identity.password);
    // An empty password beside password_from counts as not given: password '' with password_from
    // 'plc1' goes on to the stored password, while password 'x' with it is refused.
    if (stored_section && has_password && !s->identity.password.empty()) {
        LOGX(3, "server has both password and password_from");
        causes.note(reason_format("options password and password_from: give one of them"));
        return false;
    }
    if (stored_section) {
        std::optional<std::string> stored = cfg_stored_password(*stored_section, s->url, causes);
        if (!stored)
            return false;
        s->identity.password = std::move(*stored);
        return true;
    }
    // Only a missing option is refused. A password that is there but empty is accepted as an empty
    // password.
    if (!has_password) {
        LOGX(3, "server does not have a password");
        causes.note(
            reason_format("option password is missing (identity 1 logs in with a user name)"));
        return false;
    }
    return true;
}

// Steps up to the security block; the copies may throw std::bad_alloc.
static bool load_settings(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    cfg_copy_section_name(section, s->section_name);
    s->enabled = zonf_section_get_i64(ctx, section, "enabled", 0, 1, 0) != 0;
    cfg_read_text(ctx, section, "name", s->name);
    if (!cfg_read_text(ctx, section, "url", s->url)) {
        LOGX(3, "server does not have a url");
        causes.note(reason_format("option url is missing"));
        return false;
    }
    // 0 is below the smallest accepted timeout, so it can serve as the mark of failure: 5 gives 0
    // and is refused, 10 is kept.
    s->timeout = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "timeout", 10, 3600000, 0));
    if (s->timeout == 0) {
        LOGX(3, "server timeout outside [10;3600000]");
        causes.note(reason_format("option timeout must be 10 to 3600000 ms"));
        return false;
    }
    return load_identity(ctx, section, s, causes);
}

// Every child section of a server section is one of its nodes, whatever its type.
static bool load_nodes(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    // A child that gives null is skipped by cfg_load_each, so a bad node costs the server that
    // node and not its own loading; its cause still reaches causes.
    auto load = [ctx, s, &causes](zonf_section *child) {
        return cfg_load_server_node(ctx, child, s, causes);
    };
    // False here means that the array could not be reserved. A server without child sections, or
    // with none that load, still succeeds.
    if (!cfg_load_children(ctx, section, s->server_nodes, load)) {
        LOGX(2, "server server node allocation failure");
        return false;
    }
    return true;
}

// Runs settings, security and nodes in that order and stops at the first that fails, so no node is
// built for a server that is refused. On false, s may be partly filled and the caller must release
// it.
static bool load_server(zonf_context *ctx, zonf_section *section, server *s, first_cause &causes)
{
    // The text copies in load_settings and load_identity throw when memory runs out; caught here,
    // that becomes an ordinary failure and s is still released by cfg_load_server.
    try {
        if (!load_settings(ctx, section, s, causes))
            return false;
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
    if (cfg_load_server_security(ctx, section, s, causes) != 0) {
        LOGX(3, "server security configuration loading failure");
        return false;
    }
    return load_nodes(ctx, section, s, causes);
}

server *cfg_load_server(zonf_context *ctx, zonf_section *section, first_cause &causes)
{
    LOG_TRACE();
    if (!ctx || !section) {
        LOGX(2, "invalid arguments");
        return nullptr;
    }
    auto *s = new (std::nothrow) server();
    if (!s) {
        LOGX(2, "failed to allocate Server");
        return nullptr;
    }
    // One release covers a failure at whatever step: it frees what s holds so far, and its null
    // result is what the caller gets.
    if (!load_server(ctx, section, s, causes))
        return cfg_free_server(s);
    return s;
}

server *cfg_load_server(zonf_context *ctx, zonf_section *section)
{
    first_cause ignored;
    return cfg_load_server(ctx, section, ignored);
}
