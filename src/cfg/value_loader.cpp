// A value from its section, linked to its server node; a value group from
// its section with the values under it.
#include "cfg/value_loader.h"

#include "cfg/section_text.h"
#include "cfg/section_walk.h"
#include "log/log.h"
#include "cfg/lookup.h"
#include "log/reason.h"

#include <cstring>
#include <new>

// Why no node of that name is among m's: its section did not load, or its
// server's did not, or there is no such section at all.
static void note_missing_node(zonf_context *ctx, const master *m, const char *name,
                              first_cause &causes)
{
    // Looks in the configuration itself, not among the loaded objects, to tell a section that does
    // not exist from one that failed to load.
    const zonf_section *node = zonf_context_find_by_id(ctx, name);
    // The 11 characters compared are the length of 'server_node', so a type that merely begins
    // with it also counts. A node section without a parent belongs to no server and is reported as
    // not there.
    if (!node || !node->type || std::strncmp(node->type, "server_node", 11) != 0 || !node->parent) {
        causes.note(reason_format("value names server node '%s', which is not there",
                                  reason_part(name, 60).c_str()));
        return;
    }
    // With an unnamed parent this is '', which does not match a server whose section_name is
    // unset, since an empty optional equals no text.
    const char *server_name = node->parent->name ? node->parent->name : "";
    // If the parent server is among the loaded ones, the node itself must have failed; if the loop
    // finds no match, the server is named as the cause instead.
    for (const auto &s : m->servers) {
        if (s && s->section_name == server_name) {
            causes.note(reason_format("value names server node '%s', which did not load",
                                      reason_part(name, 60).c_str()));
            return;
        }
    }
    causes.note(reason_format("value names server node '%s', whose server '%s' did not load",
                              reason_part(name, 60).c_str(), reason_part(server_name, 60).c_str()));
}

// Points v at the node that its option server_node names. The servers of m must be loaded before
// this runs, or the lookup finds nothing and the value is refused. The node stays owned by its
// server, so v must not outlive it in use. m must not be null here; load_value sees to that.
static bool link_server_node(zonf_context *ctx, zonf_section *section, master *m, value *v,
                             first_cause &causes)
{
    cfg_text name = cfg_get_text(ctx, section, "server_node");
    if (!name) {
        LOGX(3, "value does not have server node section name");
        causes.note(reason_format("a value has no option server_node"));
        return false;
    }
    v->server_node = utl_find_server_node(m, name.get());
    if (!v->server_node) {
        LOGX(3, "value does not have a corresponding Server Node");
        note_missing_node(ctx, m, name.get(), causes);
        return false;
    }
    return true;
}

// Reads the value's own options, then links it. The texts are all optional and stay unset when
// absent, so with a master the link is the one option that can get a value refused.
static bool load_value(zonf_context *ctx, zonf_section *section, master *m, value *v,
                       first_cause &causes)
{
    try {
        cfg_copy_section_name(section, v->section_name);
        // A missing enabled falls back to 0, so a value is off unless its section turns it on.
        v->enabled = zonf_section_get_i64(ctx, section, "enabled", 0, 1, 0) != 0;
        cfg_read_text(ctx, section, "name", v->name);
        cfg_read_text(ctx, section, "prefix", v->prefix);
        cfg_read_text(ctx, section, "postfix", v->postfix);
        cfg_read_text(ctx, section, "replacement", v->replacement);
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
    // Without a master the caller links the node itself.
    return !m || link_server_node(ctx, section, m, v, causes);
}

// m may be null: then server_node is not read, and a value without that option still loads. With a
// master, a value whose node cannot be found is released and null is returned.
value *cfg_load_value(zonf_context *ctx, zonf_section *section, master *m, first_cause &causes)
{
    LOG_TRACE();
    if (!ctx || !section) {
        LOGX(2, "invalid arguments");
        return nullptr;
    }
    auto *v = new (std::nothrow) value();
    if (!v) {
        LOGX(2, "value could not be allocated");
        return nullptr;
    }
    if (!load_value(ctx, section, m, v, causes))
        return cfg_free_value(v);
    return v;
}

// Both options are required: neither has a usable default, and the fallback given for each lies
// outside its range so that it shows up as a failure.
static bool load_schedule(zonf_context *ctx, zonf_section *section, value_group *g,
                          first_cause &causes)
{
    // The range is 0 to 0, so 0 is the one type accepted; 1 or a missing option gives -1.
    g->scheduling.type = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "scheduling_type", 0, 0, -1));
    if (g->scheduling.type == -1) {
        LOGX(3, "value group scheduling type outside range [0;%d]", SCHEDULING_PERIOD);
        causes.note(reason_format("option scheduling_type must be 0"));
        return false;
    }
    // The period is in seconds, at most one day: 86400 is kept, while 90000 falls back to 0 and is
    // refused.
    g->scheduling.data.period = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "period", 1, 86400, 0));
    if (g->scheduling.data.period == 0) {
        LOGX(3, "value group period outside [1;86400]");
        causes.note(reason_format("option period must be 1 to 86400 s"));
        return false;
    }
    return true;
}

// With fail mode none, the store flag and the replacement are not read at all.
static bool load_fail(zonf_context *ctx, zonf_section *section, value_group *g, first_cause &causes)
{
    // As with the scheduling type, -1 stands for missing or out of range, so a group must state
    // its fail mode even when it is none.
    g->fail.mode = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "fail_mode", 0, 2, -1));
    if (g->fail.mode == -1) {
        LOGX(3, "value group fail mode outside range [0;%d]", FAIL_ALL);
        causes.note(reason_format("group option fail_mode must be 0 (none), 1 (any) or 2 (all)"));
        return false;
    }
    if (g->fail.mode == FAIL_NONE)
        return true;
    // Unlike fail_mode, a missing or odd fail_store is not refused but read as 0: a value of 5
    // gives 0, and the replacement is then left unread.
    g->fail.store = static_cast<int32_t>(zonf_section_get_i64(ctx, section, "fail_store", 0, 1, 0));
    if (g->fail.store == 1)
        cfg_read_text(ctx, section, "replacement", g->fail.replacement);
    return true;
}

// Why a value section did not load, under the value's label as a read
// gives it (its name, else its section's name) when it has one.
static std::string left_out_cause(zonf_context *ctx, zonf_section *section, const std::string &cause)
{
    // An empty name counts as none and gives way to the section's name. With name 'Temp' and the
    // cause 'a value has no option server_node', the result is "value 'Temp': a value has no
    // option server_node".
    cfg_text name = cfg_get_text(ctx, section, "name");
    const char *label = name && *name.get() ? name.get() : section->name;
    // An unnamed section has nothing to be called by, so its cause goes out without a label.
    if (!label || !*label)
        return cause;
    return "value '" + reason_part(label, 40) + "': " + cause;
}

// Every child section of a group section is one of its values, whatever its
// type; one that does not load is left out and counted on the group.
static bool load_values(zonf_context *ctx, zonf_section *section, master *m, value_group *g,
                        first_cause &causes)
{
    // Each child gets a cause holder of its own, so the text stored on the group belongs to that
    // child and not to an earlier failure already in causes.
    auto load = [ctx, m, g, &causes](zonf_section *child) {
        first_cause why;
        value *v = cfg_load_value(ctx, child, m, why);
        // The count is compared before it goes up, so the text is stored for the first failure
        // only. If the second and third of three values fail, values_left_out ends at 2 and
        // first_left_out describes the second.
        if (!v && g->values_left_out++ == 0)
            g->first_left_out = left_out_cause(ctx, child, why.text());
        causes.note(why.text());
        return v;
    };
    // Values left out do not make this false; only an array that cannot be reserved does. A group
    // may therefore load with no values.
    if (!cfg_load_children(ctx, section, g->values, load)) {
        LOGX(2, "value group value allocation failure");
        return false;
    }
    return true;
}

// Reads the group's own options first and its values last, so a bad schedule or fail mode ends the
// load before a value is built. On false, g may be partly filled and the caller releases it.
static bool load_value_group(zonf_context *ctx, zonf_section *section, master *m, value_group *g,
                             first_cause &causes)
{
    // Covers load_fail as well, whose copy of the replacement text can throw.
    try {
        cfg_copy_section_name(section, g->section_name);
        g->enabled = zonf_section_get_i64(ctx, section, "enabled", 0, 1, 0) != 0;
        cfg_read_text(ctx, section, "name", g->name);
        cfg_read_text(ctx, section, "prefix", g->prefix);
        cfg_read_text(ctx, section, "midfix", g->midfix);
        cfg_read_text(ctx, section, "postfix", g->postfix);
        if (!load_schedule(ctx, section, g, causes) || !load_fail(ctx, section, g, causes))
            return false;
    } catch (const std::bad_alloc &) {
        LOGX(2, "strdup() failed");
        return false;
    }
    return load_values(ctx, section, m, g, causes);
}

// A returned group is not necessarily complete: a caller that needs all its values must look at
// values_left_out. Null means that the group itself could not be loaded.
value_group *cfg_load_value_group(zonf_context *ctx, zonf_section *section, master *m,
                                  first_cause &causes)
{
    LOG_TRACE();
    if (!ctx || !section) {
        LOGX(2, "invalid arguments");
        return nullptr;
    }
    auto *g = new (std::nothrow) value_group();
    if (!g) {
        LOGX(2, "could not allocate Value Group");
        return nullptr;
    }
    // Frees the group with the values already attached to it and passes on the null result.
    if (!load_value_group(ctx, section, m, g, causes))
        return cfg_free_value_group(g);
    return g;
}

value *cfg_load_value(zonf_context *ctx, zonf_section *section, master *m)
{
    first_cause ignored;
    return cfg_load_value(ctx, section, m, ignored);
}

value_group *cfg_load_value_group(zonf_context *ctx, zonf_section *section, master *m)
{
    // The cause is dropped, but the group still carries values_left_out and first_left_out.
    first_cause ignored;
    return cfg_load_value_group(ctx, section, m, ignored);
}
