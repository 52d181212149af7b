#include "read/read.h"

#include "log/log.h"
#include "log/reason.h"
#include "read/attribute_fetch.h"
#include "read/node_check.h"
#include "read/value_text.h"

namespace {

// The node's answers checked under its label: 0 accepted (its value in
// *out), 1 refused or not asked.
int check_node(const server_node &node, node_attributes *answers, UA_Variant *out)
{
    if (!answers)
        return 1;
    reason_scope scope(utl_node_label(node.node));
    return utl_check_node_attributes(*answers, out);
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

int utl_extract_answered_value(value &val, utl_v *v, node_attributes *answers)
{
    UA_Variant data;
    UA_Variant_init(&data);
    int read = check_node(*val.server_node, answers, &data);
    int result = utl_append_value_text(val, v, read, data);
    UA_Variant_clear(&data);
    return result;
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

int utl_extract_value(value *val, utl_v *v, session_set &sessions)
{
    LOG_TRACE();
    if (!utl_value_readable(val))
        return -1;
    server_fetch fetch = fetch_node(*val->server_node, sessions);
    return utl_extract_answered_value(*val, v, answers_of(fetch));
}
