// The configuration dump: one warning line per field, behind a prefix that
// names the structure and its section.
#include "cfg/dump.h"

#include "log/log.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr int level = 4;

// A fixed buffer: a longer prefix is cut at 255 characters.
struct prefix {
    char text[256] = {};
    // No kind: no prefix is made, for lines that are not written.
    prefix(const char *kind, const std::optional<std::string> &section_name)
    {
        if (kind)
            snprintf(text, sizeof text, "%s('%s')->", kind, section_name ? section_name->c_str() : "");
    }
};

const char *text_of(const std::optional<std::string> &s)
{
    return s ? s->c_str() : "";
}

// The loaders store only indexes of the table; anything else reads as unknown.
template <size_t N>
const char *name_in(const char *const (&names)[N], int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "UNKNOWN";
}

const char *const identity_names[] = {"ANONYMOUS", "CREDENTIALS"};
const char *const security_names[] = {"NONE", "SIGN-IN", "SIGN & ENCRYPT"};
const char *const fail_mode_names[] = {"none", "any", "all"};

// Sizes only: the key and certificates never reach the log.
void log_security(const char *p, const server *s)
{
    LOGX(level, "%ssecurity.application_URI='%s'", p, text_of(s->security.application_URI));
    LOGX(level, "%ssecurity.certificate=%zuB", p, s->security.certificate.size());
    LOGX(level, "%ssecurity.key=%zuB", p, s->security.key.size());
    LOGX(level, "%ssecurity.tcl_size=%zu", p, s->security.tcl.size());
    for (size_t i = 0; i < s->security.tcl.size(); ++i)
        LOGX(level, "%ssecurity.tcl[%zu]=%zuB", p, i, s->security.tcl[i].size());
}

}  // namespace

void utl_log_master(const master *m)
{
    LOG_TRACE();
    // Nothing of a dump passes below level 2, and below its own level only
    // the line of a node that cannot be printed; what would be dropped is
    // not made.
    if (!m || !log_level_passes(2))
        return;
    if (!log_level_passes(level)) {
        for (const auto &s : m->servers)
            utl_log_server(s.get());
        return;
    }
    LOGX(level, "main->enabled=1");
    LOGX(level, "main->server_count=%zu", m->servers.size());
    LOGX(level, "main->value_group_count=%zu", m->value_groups.size());
    for (const auto &s : m->servers)
        utl_log_server(s.get());
    for (const auto &g : m->value_groups)
        utl_log_value_group(g.get());
}

// The password is never written.
void utl_log_server(const server *s)
{
    LOG_TRACE();
    if (!s || !log_level_passes(2))
        return;
    if (!log_level_passes(level)) {
        for (const auto &n : s->server_nodes)
            utl_log_server_node(n.get());
        return;
    }
    prefix pre("server", s->section_name);
    const char *p = pre.text;
    LOGX(level, "%senabled=%d", p, s->enabled ? 1 : 0);
    LOGX(level, "%ssection_name='%s'", p, text_of(s->section_name));
    LOGX(level, "%sname='%s'", p, s->name.c_str());
    LOGX(level, "%surl='%s'", p, s->url.c_str());
    LOGX(level, "%stimeout=%d", p, s->timeout);
    LOGX(level, "%sidentity.type='%s'", p, name_in(identity_names, s->identity.type));
    if (s->identity.type == IDENTITY_CREDENTIALS)
        LOGX(level, "%sidentity.username='%s'", p, s->identity.username.c_str());
    LOGX(level, "%ssecurity.mode='%s'", p, name_in(security_names, s->security.mode));
    if (s->security.mode != SECURITY_NONE)
        log_security(p, s);
    LOGX(level, "%sserver_node_count=%zu", p, s->server_nodes.size());
    for (const auto &n : s->server_nodes)
        utl_log_server_node(n.get());
}

void utl_log_server_node(const server_node *n)
{
    LOG_TRACE();
    if (!n || !log_level_passes(2))
        return;
    // Below the dump's own level, the node is still printed: its failure
    // line is the one line of a node that may pass.
    const bool fields = log_level_passes(level);
    prefix pre(fields ? "server_node" : nullptr, n->section_name);
    const char *p = pre.text;
    if (fields) {
        LOGX(level, "%ssection_name='%s'", p, text_of(n->section_name));
        LOGX(level, "%sname='%s'", p, n->name.c_str());
    }
    UA_String text = UA_STRING_NULL;
    if (UA_NodeId_print(&n->node, &text) != UA_STATUSCODE_GOOD) {
        LOGX(2, "UA_NodeId_print() fail");
        UA_String_clear(&text);
        return;
    }
    const char *chars = text.data ? reinterpret_cast<const char *>(text.data) : "";
    if (fields)
        LOGX(level, "%snode=%.*s", p, static_cast<int>(text.length), chars);
    UA_String_clear(&text);
}

void utl_log_value_group(const value_group *g)
{
    LOG_TRACE();
    if (!g || !log_level_passes(level))
        return;
    prefix pre("value_group", g->section_name);
    const char *p = pre.text;
    LOGX(level, "%senabled=%d", p, g->enabled ? 1 : 0);
    LOGX(level, "%ssection_name='%s'", p, text_of(g->section_name));
    LOGX(level, "%sname='%s'", p, g->name.c_str());
    LOGX(level, "%sscheduling.type=period", p);
    LOGX(level, "%sscheduling.data.period=%d", p, g->scheduling.data.period);
    LOGX(level, "%sfail.mode=%s", p, name_in(fail_mode_names, g->fail.mode));
    if (g->fail.mode != FAIL_NONE) {
        LOGX(level, "%sfail.store=%d", p, g->fail.store);
        if (g->fail.store != 0)
            LOGX(level, "%sfail.replacement='%s'", p, g->fail.replacement.c_str());
    }
    LOGX(level, "%sprefix='%s'", p, g->prefix.c_str());
    LOGX(level, "%smidfix='%s'", p, g->midfix.c_str());
    LOGX(level, "%spostfix='%s'", p, g->postfix.c_str());
    LOGX(level, "%svalue_count=%zu", p, g->values.size());
    for (const auto &v : g->values)
        utl_log_value(v.get());
}

void utl_log_value(const value *v)
{
    LOG_TRACE();
    if (!v || !log_level_passes(level))
        return;
    prefix pre("value", v->section_name);
    const char *p = pre.text;
    LOGX(level, "%senabled=%d", p, v->enabled ? 1 : 0);
    LOGX(level, "%ssection_name='%s'", p, text_of(v->section_name));
    LOGX(level, "%sname='%s'", p, v->name.c_str());
    LOGX(level, "%sprefix='%s'", p, v->prefix.c_str());
    LOGX(level, "%spostfix='%s'", p, v->postfix.c_str());
    LOGX(level, "%sreplacement='%s'", p, v->replacement.c_str());
}
