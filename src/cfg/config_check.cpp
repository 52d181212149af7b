/*
 * Reports, for each section of the stored package, whether it loads and if not why, and hands back
 * the loaded master. The master loader runs once and tells the outcome of sections through a
 * callback, which fills a map keyed by section pointer. Each listed section then becomes a row,
 * judged from that map or, for nodes and values it has no word on, by its parent and by its
 * presence in the master. Options are added last from a separate libuci read, matched to the rows
 * by section name.
 */
#include "cfg/config_check.h"

#include "cfg/master_loader.h"
#include "cfg/owners.h"
#include "cfg/section_text.h"
#include "cfg/server_node_loader.h"
#include "cfg/section_walk.h"
#include "base/stored_package.h"
#include "cfg/value_loader.h"
#include "log/log.h"
#include "log/reason.h"
#include "base/c_owner.h"

#include <cxx/uci.h>

#include <cstring>
#include <map>

namespace {

// The default stands for a section that did not load and gave no reason.
struct section_outcome {
    bool loaded = false;
    std::string reason;
};
using outcomes = std::map<const zonf_section *, section_outcome>;

// What follows the prefix in a section's type is its parent's name: "server_node_plc" loses 12
// characters and leaves "plc".
constexpr char node_prefix[] = "server_node_";
constexpr char value_prefix[] = "value_";

// A type shorter than the prefix compares unequal, so plain "server" does not count as a
// "server_node_" type.
bool has_prefix(const std::string &type, const char *prefix)
{
    return type.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string label(const char *text)
{
    return reason_part(text ? text : "", 60);
}

// Why a node's or value's parent section keeps it from loading, or empty
// when the parent loaded.
std::string parent_fault(const zonf_section *s, const char *prefix, const char *parent_type,
                         const char *parent_word, const outcomes &loaded)
{
    const std::string parent_name = label(s->type + std::strlen(prefix));
    // The tests go from coarse to fine: no parent at all, a parent of the wrong type, then one of
    // the right type that failed or has no reported outcome. The later ones use s->parent, so the
    // null test comes first.
    if (!s->parent)
        return "its " + std::string(parent_word) + " '" + parent_name + "' is not there";
    if (!cfg_section_is(s->parent, parent_type))
        return "'" + parent_name + "' is no " + parent_type + " section";
    auto it = loaded.find(s->parent);
    if (it == loaded.end() || !it->second.loaded)
        return "its " + std::string(parent_word) + " '" + parent_name + "' did not load";
    return {};
}

// Finds the record loaded from the section of that name. Null for a null name, for no match, and
// past empty slots in the list.
template <typename Records>
auto *find_by_section(const Records &records, const char *name)
{
    for (const auto &r : records)
        if (r && name && r->section_name == name)
            return r.get();
    return static_cast<typename Records::value_type::pointer>(nullptr);
}

// A node under a server that loaded: it loaded with it, or the node loader
// says again why not.
void check_node(zonf_context *ctx, zonf_section *s, const master &m, checked_section &row)
{
    // The parent is not null here, because check_section calls this only after parent_fault found
    // nothing wrong.
    const server *srv = find_by_section(m.servers, s->parent->name);
    row.loaded = srv && find_by_section(srv->server_nodes, s->name);
    if (row.loaded)
        return;
    first_cause why;
    // A second load made just for its reason; the result is freed at once and does not change
    // row.loaded, which rests on the master alone.
    cfg_free_server_node(cfg_load_server_node(ctx, s, nullptr, why));
    row.reason = why.text();
}

void check_value(zonf_context *ctx, zonf_section *s, master &m, checked_section &row)
{
    const value_group *g = find_by_section(m.value_groups, s->parent->name);
    row.loaded = g && find_by_section(g->values, s->name);
    if (row.loaded)
        return;
    first_cause why;
    // Same approach as for a node, but given the master, whose servers and nodes the value may
    // refer to.
    cfg_free_value(cfg_load_value(ctx, s, &m, why));
    row.reason = why.text();
}

void check_section(zonf_context *ctx, zonf_section *s, master &m, const outcomes &loaded,
                   checked_section &row)
{
    // A reported outcome is taken before the type is looked at. The order matters: "value_group"
    // also begins with "value_" and would otherwise be judged as a value.
    auto told = loaded.find(s);
    if (told != loaded.end()) {
        row.loaded = told->second.loaded;
        row.reason = told->second.reason;
    } else if (row.type == "main") {
        // Both type and name have to be "main"; a section of that type under another name gets a
        // row that says it is not read.
        row.loaded = row.section == "main";
        if (!row.loaded)
            row.reason = "section main is read only as 'main'";
    } else if (has_prefix(row.type, node_prefix)) {
        row.reason = parent_fault(s, node_prefix, "server", "server", loaded);
        if (row.reason.empty())
            check_node(ctx, s, m, row);
    } else if (has_prefix(row.type, value_prefix)) {
        row.reason = parent_fault(s, value_prefix, "value_group", "group", loaded);
        if (row.reason.empty())
            check_value(ctx, s, m, row);
    } else {
        row.reason = "section type '" + label(s->type) + "' is none that the reader reads";
    }
    if (row.loaded)
        row.reason.clear();
}

bool has_enabled_option(const std::string &type)
{
    // The prefix test takes in "value_group" too, so groups get the flag as well as values.
    return type == "server" || has_prefix(type, value_prefix);
}

checked_section row_of(zonf_context *ctx, zonf_section *s)
{
    checked_section row;
    row.section = s->name ? s->name : "";
    row.type = s->type ? s->type : "";
    std::optional<std::string> name;
    if (cfg_read_text(ctx, s, "name", name))
        row.name = name;
    // Other types keep the row's default, so a missing switch is not mistaken for one that is off.
    if (has_enabled_option(row.type))
        row.enabled = zonf_section_get_i64(ctx, s, "enabled", 0, 1, 0) != 0;
    return row;
}

// The stored options of each row's section, read with libuci, which alone
// lists them; a password is never among them.
void add_options(std::vector<checked_section> &rows)
{
    c_owner<uci_context, uci_free_context> uci(uci_alloc_context());
    uci_package *pkg = nullptr;
    // The package is checked for a fault before libuci loads it. Any failure here just leaves the
    // rows without options; the verdicts already in them stand.
    if (!uci || cfg_package_fault(uci.get(), "opcua_client") ||
        uci_load(uci.get(), "opcua_client", &pkg) != 0 || !pkg)
        return;
    for (checked_section &row : rows) {
        uci_section *s = uci_lookup_section(uci.get(), pkg, row.section.c_str());
        if (!s)
            continue;
        // Only the presence of a password is recorded, never its text.
        if (row.type == "server")
            row.password_set = uci_lookup_option(uci.get(), s, "password") != nullptr;
        uci_element *e;
        uci_foreach_element(&s->options, e)
        {
            uci_option *o = uci_to_option(e);
            if (!e->name || std::strcmp(e->name, "password") == 0)
                continue;
            std::vector<std::string> texts;
            // A plain option gives one text and a list one per item, so a list of "a" and "b"
            // becomes two entries in order.
            if (o->type == UCI_TYPE_STRING && o->v.string) {
                texts.emplace_back(o->v.string);
            } else if (o->type == UCI_TYPE_LIST) {
                uci_element *item;
                uci_foreach_element(&o->v.list, item)
                {
                    texts.emplace_back(item->name ? item->name : "");
                }
            }
            row.options.emplace_back(e->name, std::move(texts));
        }
    }
    // The rows hold their own string copies by now, so the package's memory can go.
    uci_unload(uci.get(), pkg);
}

}  // namespace

outcome cfg_check_stored_config(std::vector<checked_section> &rows, master *&result)
{
    LOG_TRACE();
    // Both results are reset first, so after a failure the caller finds no rows and a null master
    // instead of old content.
    rows.clear();
    result = nullptr;
    c_owner<zonf_context, zonf_context_free> ctx(cfg_open_stored_package());
    if (!ctx) {
        // A known fault of the package gives a more exact message than the general one below.
        if (std::optional<std::string> fault = cfg_package_fault("opcua_client"))
            return failure(UA_STATUSCODE_BADCONFIGURATIONERROR, "%s: left unread",
                           reason_part(*fault, 160).c_str());
        return outcome::failure(
            "the stored package opcua_client does not load (missing, or not UCI text)",
            UA_STATUSCODE_BADCONFIGURATIONERROR);
    }
    // The keys are pointers into ctx, so the map is meaningful only while that context lives.
    outcomes loaded;
    first_cause ignored;
    master_owner m(cfg_load_master(ctx.get(), ignored,
                                   [&loaded](const zonf_section *s, bool ok, const std::string &reason) {
                                       // Keeps each section's own reason; the loader's single
                                       // first cause would not say which section it belongs to and
                                       // is ignored.
                                       loaded[s] = {ok, reason};
                                   }));
    if (!m)
        return outcome::failure("the stored package cannot be loaded (out of memory)",
                                UA_STATUSCODE_BADOUTOFMEMORY);
    cfg_section_listing listing(ctx.get());
    for (size_t i = 0; i < listing.get().count; ++i) {
        zonf_section *s = listing.get().items[i];
        if (!s)
            continue;
        rows.push_back(row_of(ctx.get(), s));
        // Works on the row just added; the reference is not kept, as the next push_back may move
        // the rows.
        check_section(ctx.get(), s, *m, loaded, rows.back());
    }
    // Needs the finished rows, since it looks sections up by the names and types stored in them.
    add_options(rows);
    result = m.release();
    return {};
}
