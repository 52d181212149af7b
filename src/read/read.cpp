#include "read/read.h"

#include "log/log.h"
#include "read/attribute_fetch.h"
#include "read/node_check.h"
#include "read/value_text.h"

namespace {

// The node's answers checked, a cause under the node's label: good when
// accepted (its value in *out); failed without a cause of its own when the
// server was not asked (the fetch's cause tells).
outcome check_node(const server_node &node, node_attributes *answers, UA_Variant *out)
{
    if (!answers)
        return outcome::failure();
    return utl_check_node_attributes(*answers, out).under(utl_node_label(node.node));
}

// The node's server asked for this node alone, in a round of its own.
server_fetch fetch_node(const server_node &node, session_set &sessions)
{
    read_round round(sessions);
    return utl_fetch_attributes(*node.server, {&node.node}, round);
}

node_attributes *answers_of(server_fetch &fetch)
{
    return fetch.asked ? &fetch.answers[0] : nullptr;
}

}  // namespace

value_read utl_extract_answered_value(value &val, utl_v *v, node_attributes *answers,
                                      const std::string &earlier)
{
    UA_Variant data;
    UA_Variant_init(&data);
    value_read out;
    out.why = check_node(*val.server_node, answers, &data).after(earlier);
    out.result = utl_append_value_text(val, v, out.why.ok() ? 0 : 1, data);
    UA_Variant_clear(&data);
    return out;
}

bool utl_value_readable(value *val)
{
    if (val && val->server_node && val->server_node->server)
        return true;
    LOGX(2, "invalid argument");
    if (val) {
        ++val->read_count;
        ++val->fail_count;
    }
    return false;
}

value_read utl_extract_value_outcome(value *val, utl_v *v, session_set &sessions)
{
    LOG_TRACE();
    if (!utl_value_readable(val))
        return {-1, outcome::failure()};
    server_fetch fetch = fetch_node(*val->server_node, sessions);
    return utl_extract_answered_value(*val, v, answers_of(fetch), fetch.cause);
}

int utl_extract_value(value *val, utl_v *v, session_set &sessions)
{
    return utl_extract_value_outcome(val, v, sessions).result;
}
