// The text form of node identifiers: "ns", "type" (a row of `types`) and "id".
#include "base/node_id.h"

#include "log/log.h"
#include "log/utf8_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct node_id_type {
    const char *name;
    UA_NodeIdType type;
};

// A row's place here is the type number of the text form, used both to scan and to print, so the
// order must stay. It differs from the stack's own enum: a GUID is row 2 here but 4 there.
const node_id_type types[] = {
    {"numeric", UA_NODEIDTYPE_NUMERIC},
    {"string", UA_NODEIDTYPE_STRING},
    {"guid", UA_NODEIDTYPE_GUID},
    {"bytestring", UA_NODEIDTYPE_BYTESTRING},
};
constexpr long type_count = sizeof types / sizeof types[0];

// A whole decimal number: something to convert, no error, nothing after it.
// Leading blanks and a sign are the C library's to accept.
bool whole_decimal(const char *text, const char *end)
{
    // Needs errno set to 0 before the conversion. For "12x" end stands on the x, and for "abc" or
    // blanks alone it stays at the start, so these fail; the empty text also ends at its NUL,
    // hence its own test.
    return errno == 0 && *text != '\0' && *end == '\0';
}

bool scan_long(const char *text, long min, long max, long *out)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would fail a good
    // number.
    errno = 0;
    long v = strtol(text, &end, 10);
    // Compared as a signed long, so no value wraps into the range.
    if (!whole_decimal(text, end) || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Borrows the text for a call that only reads it: the result must not be cleared, nor outlive the
// text.
UA_String view(const char *text)
{
    UA_String s;
    s.length = strlen(text);
    s.data = reinterpret_cast<UA_Byte *>(const_cast<char *>(text));
    return s;
}

bool scan_numeric(const char *id, UA_NodeId *node)
{
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(id, &end, 10);
    // long long holds the whole range even where long has 32 bits: 4294967295 passes, 4294967296
    // is refused instead of wrapping to 0.
    if (!whole_decimal(id, end) || v < 0 || v > 0xFFFFFFFFLL) {
        LOGX(3, "invalid numeric node id");
        return false;
    }
    node->identifier.numeric = static_cast<UA_UInt32>(v);
    return true;
}

// Fills only the identifier member that belongs to type. After false the node owns no memory, so
// the caller may drop it without a clear.
bool scan_identifier(UA_NodeIdType type, const char *id, UA_NodeId *node)
{
    // An empty string or byte string names no node: it is not sent.
    if (*id == '\0' && (type == UA_NODEIDTYPE_STRING || type == UA_NODEIDTYPE_BYTESTRING)) {
        LOGX(3, "empty string or byte string node id");
        return false;
    }
    switch (type) {
    case UA_NODEIDTYPE_NUMERIC:
        return scan_numeric(id, node);
    case UA_NODEIDTYPE_STRING:
        node->identifier.string = UA_String_fromChars(id);
        if (!node->identifier.string.data) {
            LOGX(2, "string node id allocation failure");
            return false;
        }
        return true;
    case UA_NODEIDTYPE_GUID:
        if (UA_Guid_parse(&node->identifier.guid, view(id)) != UA_STATUSCODE_GOOD) {
            LOGX(3, "invalid guid node id");
            return false;
        }
        return true;
    case UA_NODEIDTYPE_BYTESTRING: {
        UA_String text = view(id);
        if (UA_ByteString_fromBase64(&node->identifier.byteString, &text) != UA_STATUSCODE_GOOD) {
            // Drops anything the failed decoding left in the node, which the caller will not
            // release.
            UA_ByteString_clear(&node->identifier.byteString);
            LOGX(3, "invalid binary node id (from base64)");
            return false;
        }
        return true;
    }
    }
    return false;
}

}  // namespace

// ns "2", type "1" and id "Pump" give the string node Pump in namespace 2. ns, type and id all "0"
// scan well yet equal the null identifier, so a caller cannot tell that node from a failure.
UA_NodeId utl_scan_node_id(const char *ns, const char *type, const char *id)
{
    LOG_TRACE();
    if (!ns || !type || !id) {
        LOGX(3, "one of ns, type or data is unavailable");
        return UA_NODEID_NULL;
    }
    long ns_index = 0;
    if (!scan_long(ns, 0, 65535, &ns_index)) {
        LOGX(3, "invalid namespace index");
        return UA_NODEID_NULL;
    }
    long row = 0;
    // The upper bound keeps row a valid index into the table.
    if (!scan_long(type, 0, type_count - 1, &row)) {
        LOGX(3, "invalid node id type");
        return UA_NODEID_NULL;
    }
    UA_NodeId node = UA_NODEID_NULL;
    node.namespaceIndex = static_cast<UA_UInt16>(ns_index);
    node.identifierType = types[row].type;
    if (!scan_identifier(types[row].type, id, &node))
        return UA_NODEID_NULL;
    return node;
}

namespace {

// Takes over what the stack printed into text and releases it.
bool take_printed(UA_StatusCode status, UA_String &printed, std::string &text)
{
    if (status == UA_STATUSCODE_GOOD)
        text.assign(reinterpret_cast<const char *>(printed.data), printed.length);
    UA_String_clear(&printed);
    if (status != UA_STATUSCODE_GOOD)
        LOGX(2, "node id printing failure (%s)", UA_StatusCode_name(status));
    return status == UA_STATUSCODE_GOOD;
}

bool print_identifier(const UA_NodeId &node, std::string &text)
{
    // Starts empty, so that clearing it is valid even when the stack printed nothing.
    UA_String printed = UA_STRING_NULL;
    switch (node.identifierType) {
    case UA_NODEIDTYPE_NUMERIC:
        text = std::to_string(node.identifier.numeric);
        return true;
    case UA_NODEIDTYPE_STRING:
        text.assign(reinterpret_cast<const char *>(node.identifier.string.data),
                    node.identifier.string.length);
        if (text.find('\0') == std::string::npos && utf8_valid(text))
            return true;
        LOGX(4, "string node id holds a NUL byte or is no UTF-8");
        return false;
    case UA_NODEIDTYPE_GUID:
        return take_printed(UA_Guid_print(&node.identifier.guid, &printed), printed, text);
    case UA_NODEIDTYPE_BYTESTRING:
        return take_printed(UA_ByteString_toBase64(&node.identifier.byteString, &printed),
                            printed, text);
    }
    return false;
}

}  // namespace

// An unknown type leaves out as it was, but when the identifier fails, ns and type are already set
// and id may hold refused text: use out only after true.
bool utl_print_node_id(const UA_NodeId &node, node_id_text &out)
{
    for (long row = 0; row < type_count; ++row) {
        if (types[row].type != node.identifierType)
            continue;
        out.ns = node.namespaceIndex;
        out.type = static_cast<int>(row);
        return print_identifier(node, out.id);
    }
    LOGX(3, "unknown node id type %d", static_cast<int>(node.identifierType));
    return false;
}
