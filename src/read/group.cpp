#include "read/group.h"

#include "log/log.h"
#include "log/reason.h"
#include "read/fetch_together.h"
#include "read/read.h"
#include "session/server_prefix.h"

#include <map>
#include <set>

namespace {

// The value's name, else its section's name.
std::string value_label(const value &val)
{
    if (!val.name.empty())
        return reason_part(val.name, 40);
    return val.section_name ? reason_part(*val.section_name, 40) : "";
}

server *server_of(const value *val)
{
    return val && val->server_node ? val->server_node->server : nullptr;
}

// What one server answered for a group: fetched once, by the first of its
// enabled values that is read, for every enabled value of that server from
// there on.
struct server_answers {
    size_t asker = 0;   // position of the value whose read fetched them
    bool asked = false; // false: no session to ask (the asker's read logged why)
    std::string cause;  // the fetch's, the asker's to give
    std::map<size_t, node_attributes> by_position;
};

// What a group's read fetched, per server, until each value has taken its own.
// Every enabled server of the group is asked at once when the read begins,
// each for the enabled values from its first one on; a server's answers are
// taken where that first value is read.
class group_answers {
public:
    group_answers(value_group &g, read_round &round) : group_(g), fetches_(round)
    {
        for (size_t i = 0; i < group_.values.size(); ++i) {
            const value *val = group_.values[i].get();
            server *s = val && val->enabled ? server_of(val) : nullptr;
            if (s && s->enabled && !begun_.count(s)) {
                begun_.insert(s);
                fetches_.begin(*s, nodes_from(*s, i));
            }
        }
    }

    // The answers for the value at position i, its server's taken on first
    // need; null when its server was not asked. The fetch's cause goes to
    // the value that fetched.
    node_attributes *of_value(size_t i, std::string &cause)
    {
        server *s = server_of(group_.values[i].get());
        // A disabled server is never asked: each of its values says so, as alone.
        if (utl_server_disabled(*s))
            return nullptr;
        auto found = by_server_.find(s);
        if (found == by_server_.end())
            found = by_server_.emplace(s, take(*s, i)).first;
        server_answers &answers = found->second;
        if (answers.asker == i)
            cause = answers.cause;
        if (answers.asked)
            return &answers.by_position.at(i);
        if (answers.asker != i)
            LOGX(3, "%snot reached in this read: value not read", server_prefix(*s).text);
        return nullptr;
    }

    // What the value's read left goes at once.
    void drop(size_t i)
    {
        auto found = by_server_.find(server_of(group_.values[i].get()));
        if (found != by_server_.end())
            found->second.by_position.erase(i);
    }

private:
    // The positions of s's enabled values from the first on.
    std::vector<size_t> positions_from(const server &s, size_t first) const
    {
        std::vector<size_t> positions;
        for (size_t j = first; j < group_.values.size(); ++j) {
            const value *later = group_.values[j].get();
            if (later && later->enabled && server_of(later) == &s)
                positions.push_back(j);
        }
        return positions;
    }

    std::vector<const UA_NodeId *> nodes_from(const server &s, size_t first) const
    {
        std::vector<const UA_NodeId *> nodes;
        for (size_t j : positions_from(s, first))
            nodes.push_back(&group_.values[j]->server_node->node);
        return nodes;
    }

    server_answers take(server &s, size_t first)
    {
        server_fetch fetched = fetches_.take(s);
        server_answers answers;
        answers.asker = first;
        answers.asked = fetched.asked;
        answers.cause = std::move(fetched.cause);
        if (fetched.asked) {
            const std::vector<size_t> positions = positions_from(s, first);
            for (size_t k = 0; k < positions.size(); ++k)
                answers.by_position.emplace(positions[k], std::move(fetched.answers[k]));
        }
        return answers;
    }

    value_group &group_;
    fetches_together fetches_;
    std::set<const server *> begun_;
    std::map<const server *, server_answers> by_server_;
};

// The value at position i through the value step, its cause under its label.
value_read read_value_at(value_group &g, group_answers &answers, size_t i, utl_v *v)
{
    LOG_TRACE();
    value *val = g.values[i].get();
    if (!utl_value_readable(val))
        return {-1, outcome::failure()};
    std::string fetch_cause;
    node_attributes *answered = answers.of_value(i, fetch_cause);
    value_read read = utl_extract_answered_value(*val, v, answered, fetch_cause);
    read.why = read.why.under("value '" + value_label(*val) + "'");
    answers.drop(i);
    return read;
}

// The values' texts joined by the midfix: 0 read, 1 the fail mode fails the
// group, -1 critical; v back at its entry length unless 0. The first cause
// of the values that failed goes into failures.
int utl_extract_values_loop(value_group *g, utl_v *v, read_round &round, first_cause &failures)
{
    LOG_TRACE();
    if (!g || !v) {
        LOGX(2, "invalid arguments");
        return -1;
    }
    const size_t values_start = v->len;
    bool some_failed = false;
    bool some_read = false;
    group_answers answers(*g, round);
    for (size_t i = 0; i < g->values.size(); ++i) {
        if (!g->values[i] || !g->values[i]->enabled)
            continue;
        const value_read read = read_value_at(*g, answers, i, v);
        failures.note(read.why);
        const int result = read.result;
        if (result < 0) {
            LOGX(2, "critical utl_extract_value() error");
            v->len = values_start;
            return -1;
        }
        if (result == 0) {
            some_read = true;
        } else {
            some_failed = true;
            if (g->fail.mode == FAIL_ANY) {
                v->len = values_start;
                return 1;
            }
        }
        if (utl_enabled_values_ahead(g, i) && !utl_v_add_text(v, g->midfix)) {
            LOGX(2, "failed to append midfix");
            v->len = values_start;
            return -1;
        }
    }
    if (some_failed && !some_read && g->fail.mode == FAIL_ALL) {
        v->len = values_start;
        return 1;
    }
    return 0;
}

// The group's prefix, values and postfix, or its replacement alone: as
// utl_extract_values returns.
int read_group(value_group *g, utl_v *v, read_round &round, first_cause &failures)
{
    const size_t entry = v->len;
    if (!utl_v_add_text(v, g->prefix)) {
        LOGX(2, "failed to append prefix");
        v->len = entry;
        return -1;
    }
    int result = utl_extract_values_loop(g, v, round, failures);
    if (result < 0) {
        LOGX(2, "critical utl_extract_values_loop() fail");
        v->len = entry;
        return -1;
    }
    if (result == 1) {
        LOGX(5, "group failure");
        v->len = entry;
        if (!utl_v_add_text(v, g->fail.replacement)) {
            LOGX(2, "failed to append replacement");
            v->len = entry;
            return -1;
        }
    } else if (!utl_v_add_text(v, g->postfix)) {
        LOGX(2, "failed to append postfix");
        v->len = entry;
        return -1;
    }
    ++g->read_count;
    g->fail_count += static_cast<uint32_t>(result);
    return result;
}

}  // namespace

bool utl_enabled_values_ahead(const value_group *g, size_t i)
{
    LOG_TRACE();
    if (!g)
        return false;
    for (size_t j = i + 1; j < g->values.size(); ++j)
        if (g->values[j] && g->values[j]->enabled)
            return true;
    return false;
}

int utl_extract_values(value_group *g, utl_v *v, session_set &sessions)
{
    read_round round(sessions);
    return utl_extract_values(g, v, round);
}

group_read utl_extract_values_outcome(value_group *g, utl_v *v, session_set &sessions)
{
    read_round round(sessions);
    return utl_extract_values_outcome(g, v, round);
}

int utl_extract_values(value_group *g, utl_v *v, read_round &round)
{
    return utl_extract_values_outcome(g, v, round).result;
}

group_read utl_extract_values_outcome(value_group *g, utl_v *v, read_round &round)
{
    LOG_TRACE();
    if (!g || !v) {
        LOGX(2, "invalid arguments");
        return {-1, {}};
    }
    first_cause failures;
    const int result = read_group(g, v, round, failures);
    return {result, failures.take()};
}
