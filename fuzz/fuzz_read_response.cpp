// The second phase of a read on a server's answer: the input's first byte
// says how many nodes were asked (1 to 4), the rest is decoded by the stack
// as the binary Read response to the four attributes of each. Each node's
// answers go through the value step as a read does (the checks, the JSON
// text, the value's framing); what it appends and notes must be what a
// caller is promised.
#include "log/log.h"
#include "log/reason.h"
#include "read/node_attributes.h"
#include "read/read.h"
#include "base/vector.h"

#include <json-c/json.h>
#include <open62541/types.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string prefix = "<", postfix = ">", replacement = "R";

// A JSON text that json-c takes whole.
bool is_json(const std::string &text)
{
    json_tokener *tok = json_tokener_new();
    if (!tok)
        return true;  // no memory to judge: not the text's fault
    json_object *obj = json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size()));
    bool whole = obj && json_tokener_get_error(tok) == json_tokener_success &&
                 json_tokener_get_parse_end(tok) == text.size();
    json_object_put(obj);
    json_tokener_free(tok);
    return whole;
}

// The value step on one node's answers, and its promises.
void read_one(node_attributes &answers)
{
    server s;
    server_node node;
    node.server = &s;
    value val;
    val.server_node = &node;
    val.prefix = prefix;
    val.postfix = postfix;
    val.replacement = replacement;
    owned_vector out;
    const value_read read = utl_extract_answered_value(val, &out.v, &answers);
    const int result = read.result;
    std::string text(reinterpret_cast<const char *>(out.v.data), out.v.len);
    const std::string &reason = read.why.reason();
    bool kept = val.read_count == 1 && val.fail_count == (result == 0 ? 0u : 1u) && reason.size() < 200;
    if (result == 0)
        kept = kept && reason.empty() && text.size() >= prefix.size() + postfix.size() &&
               text.compare(0, prefix.size(), prefix) == 0 &&
               text.compare(text.size() - postfix.size(), postfix.size(), postfix) == 0 &&
               is_json(text.substr(prefix.size(), text.size() - prefix.size() - postfix.size()));
    else if (result == 1)
        kept = kept && text == replacement && !reason.empty();
    else
        kept = kept && text.empty();
    if (!kept)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (log_init(2, 8), true);  // format every line, write none
    (void)quiet;
    if (size < 1)
        return 0;
    const size_t nodes = 1 + data[0] % 4;
    UA_ByteString wire;
    wire.length = size - 1;
    wire.data = const_cast<UA_Byte *>(data + 1);
    UA_ReadResponse response;
    UA_ReadResponse_init(&response);
    if (UA_decodeBinary(&wire, &response, &UA_TYPES[UA_TYPES_READRESPONSE], nullptr) !=
        UA_STATUSCODE_GOOD)
        return 0;
    std::vector<node_attributes> answers(nodes);
    utl_file_read_response(response, 0, nodes * SLOT_COUNT, answers);
    UA_ReadResponse_clear(&response);
    for (node_attributes &a : answers)
        read_one(a);
    return 0;
}
