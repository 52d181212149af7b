// The whole configuration: every server, then every value group, of a
// context; and the same for the stored UCI package.
#include "cfg/master_loader.h"
#include "cfg/server_loader.h"
#include "cfg/value_loader.h"

#include "cfg/section_text.h"
#include "cfg/section_walk.h"
#include "base/stored_package.h"
#include "log/log.h"

#include <cstring>
#include <new>

// The load, with a cause of its own when someone is told of the outcome.
template <typename Load>
static auto load_told(zonf_section *s, first_cause &causes, const cfg_load_outcome &outcome,
                      Load load)
{
    if (!outcome)
        return load(s, causes);
    first_cause why;
    auto *loaded = load(s, why);
    outcome(s, loaded != nullptr, why.text());
    causes.note(why.text());
    return loaded;
}

static bool load_master(zonf_context *ctx, master *m, first_cause &causes,
                        const cfg_load_outcome &outcome)
{
    size_t server_count = zonf_context_count_by_type(ctx, "server");
    if (!cfg_reserve(m->servers, server_count)) {
        LOGX(1, "calloc(servers) failure");
        return false;
    }
    size_t group_count = zonf_context_count_by_type(ctx, "value_group");
    if (!cfg_reserve(m->value_groups, group_count)) {
        LOGX(1, "calloc(value_groups) failure");
        return false;
    }
    cfg_section_listing listing(ctx);
    // All servers first, so that a value finds its node whatever the order of sections.
    cfg_load_each(
        listing.get(), server_count, m->servers,
        [](const zonf_section *s) { return cfg_section_is(s, "server"); },
        [ctx, &causes, &outcome](zonf_section *s) {
            return load_told(s, causes, outcome, [ctx](zonf_section *x, first_cause &c) {
                return cfg_load_server(ctx, x, c);
            });
        });
    cfg_load_each(
        listing.get(), group_count, m->value_groups,
        [](const zonf_section *s) { return cfg_section_is(s, "value_group"); },
        [ctx, m, &causes, &outcome](zonf_section *s) {
            return load_told(s, causes, outcome, [ctx, m](zonf_section *x, first_cause &c) {
                return cfg_load_value_group(ctx, x, m, c);
            });
        });
    return true;
}

master *cfg_load_master(zonf_context *ctx, first_cause &causes, const cfg_load_outcome &outcome)
{
    LOG_TRACE();
    if (!ctx) {
        LOGX(2, "invalid arguments");
        return nullptr;
    }
    auto *m = new (std::nothrow) master();
    if (!m) {
        LOGX(1, "calloc(main) failure");
        return nullptr;
    }
    if (!load_master(ctx, m, causes, outcome))
        return cfg_free_master(m);
    return m;
}

static bool has_prefix(const char *type, const char *prefix)
{
    return strncmp(type, prefix, strlen(prefix)) == 0;
}

// A package's node is "server_node_" + its server's name and a value
// "value_" + its group's name; a rest that names no section links to none.
// "value_group" itself also begins with "value_": a group section is never
// taken as a value, so a section named "group" never adopts the groups.
static void link_parents(zonf_context *ctx, const zonf_section_list &list)
{
    static const char node_prefix[] = "server_node_";
    static const char value_prefix[] = "value_";
    for (size_t i = 0; i < list.count; ++i) {
        zonf_section *s = list.items[i];
        if (!s || !s->type)
            continue;
        if (has_prefix(s->type, node_prefix))
            s->parent = zonf_context_find_by_id(ctx, s->type + sizeof node_prefix - 1);
        if (has_prefix(s->type, value_prefix) && !cfg_section_is(s, "value_group"))
            s->parent = zonf_context_find_by_id(ctx, s->type + sizeof value_prefix - 1);
    }
}

zonf_context *cfg_open_stored_package(void)
{
    LOG_TRACE();
    if (std::optional<std::string> fault = cfg_package_fault("opcua_client")) {
        cfg_log_package_unread(*fault);
        return nullptr;
    }
    zonf_context *ctx = zonf_context_init_uci("opcua_client");
    if (!ctx) {
        LOGX(1, "Failed to create the config context");
        return nullptr;
    }
    cfg_section_listing listing(ctx);
    link_parents(ctx, listing.get());
    return ctx;
}

master *cfg_load_master_uci(void)
{
    LOG_TRACE();
    zonf_context *ctx = cfg_open_stored_package();
    if (!ctx)
        return nullptr;
    master *m = cfg_load_master(ctx);
    zonf_context_free(ctx);
    return m;
}

master *cfg_load_master(zonf_context *ctx)
{
    first_cause ignored;
    return cfg_load_master(ctx, ignored);
}
