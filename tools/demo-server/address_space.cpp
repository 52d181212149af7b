/*
 * Builds the demo server's nodes from the address_space table and adds three numbered series of
 * Int32 variables. For a table row, node_id_of makes the identifier, make_variable fills a
 * variable_spec with declared type and value, and add_variable hands both to the server, after
 * which the local copies are cleared. populate drives this in an order that puts parents before
 * children. A status code travels back through all steps, and the first bad one stops the
 * building.
 */
#include "address_space.h"

#include <charconv>
#include <string>

#include <open62541/nodeids.h>

namespace demo {
namespace {

constexpr UA_UInt16 demo_ns = 1;  // the server's own application namespace
// These two numbers must match the "Demo" and "Bench" rows of the table: variables are attached to
// the objects by these identifiers, not by looking up the rows.
constexpr UA_UInt32 demo_object_id = 1000;
constexpr UA_UInt32 bench_object_id = 1002;

// What a variable is declared as and what it holds.
struct variable_spec {
    // The declared type is kept apart from the value because some kinds declare a wider type than
    // they hold, or hold nothing.
    UA_NodeId data_type = UA_NODEID_NULL;
    UA_Int32 value_rank = UA_VALUERANK_SCALAR;
    UA_Variant value{};  // owned; cleared by the caller
};

// type_index must describe T exactly: the library copies through an untyped pointer and trusts the
// type entry for size and layout. The copy is deep, so value may point to short-lived memory.
template <typename T>
UA_StatusCode scalar(variable_spec &spec, T value, std::size_t type_index) {
    spec.data_type = UA_TYPES[type_index].typeId;
    return UA_Variant_setScalarCopy(&spec.value, &value, &UA_TYPES[type_index]);
}

// N comes from the array argument, so the length cannot drift from the values. The rank has to
// change along with it, as the default declares a scalar.
template <typename T, std::size_t N>
UA_StatusCode array(variable_spec &spec, const T (&values)[N], std::size_t type_index) {
    spec.data_type = UA_TYPES[type_index].typeId;
    spec.value_rank = UA_VALUERANK_ONE_DIMENSION;
    return UA_Variant_setArrayCopy(&spec.value, values, N, &UA_TYPES[type_index]);
}

UA_StatusCode string_array(variable_spec &spec) {
    UA_String texts[] = {UA_STRING_STATIC("alpha"), UA_STRING_STATIC("beta"),
                         UA_STRING_STATIC("gamma")};
    return array(spec, texts, UA_TYPES_STRING);
}

UA_StatusCode large_string(variable_spec &spec) {
    std::string text = large_string_value();
    // s only borrows the buffer of text, which lives until scalar has made its deep copy.
    UA_String s{text.size(), reinterpret_cast<UA_Byte *>(text.data())};
    return scalar(spec, s, UA_TYPES_STRING);
}

UA_StatusCode byte_string(variable_spec &spec) {
    UA_Byte bytes[] = {0x00, 0x01, 0x02, 0xff};
    // The length is given explicitly, so the leading zero byte is ordinary data and does not end
    // the value.
    UA_ByteString bs{sizeof bytes, bytes};
    return scalar(spec, bs, UA_TYPES_BYTESTRING);
}

// Last link of the chain that starts in make_variable; it holds mostly the kinds whose declared
// type or value is out of the ordinary.
UA_StatusCode other_values(node_kind kind, variable_spec &spec) {
    switch (kind) {
    case node_kind::node_id_value:
        return scalar(spec, UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER), UA_TYPES_NODEID);
    case node_kind::structure_value:
        return scalar(spec, UA_Range{0.0, 100.0}, UA_TYPES_RANGE);
    case node_kind::variant_node_id: {
        UA_StatusCode rc = scalar(spec, UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                  UA_TYPES_NODEID);
        // Must come after scalar, which has just set the type to NodeId. The variable is then
        // declared as BaseDataType while its value remains a NodeId.
        spec.data_type = UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATATYPE);
        return rc;
    }
    case node_kind::abstract_number: {
        UA_StatusCode rc = scalar(spec, UA_Double{42.25}, UA_TYPES_DOUBLE);
        // Same order as above: declared as the abstract Number, holding the Double 42.25.
        spec.data_type = UA_NODEID_NUMERIC(0, UA_NS0ID_NUMBER);
        return rc;
    }
    case node_kind::empty_int32:
        // Only the type is set. The variant stays empty, which populate has to permit on the
        // server first.
        spec.data_type = UA_TYPES[UA_TYPES_INT32].typeId;
        return UA_STATUSCODE_GOOD;
    case node_kind::large_string:
        return large_string(spec);
    default:
        // Reached by node_kind::object, which add_row handles elsewhere, and by a new kind that
        // nobody has given a value. populate then fails instead of leaving the node out.
        return UA_STATUSCODE_BADINTERNALERROR;
    }
}

// Middle link of the chain: kinds not listed here go on to other_values.
UA_StatusCode text_values(node_kind kind, variable_spec &spec) {
    switch (kind) {
    case node_kind::string:
        return scalar(spec, UA_String(UA_STRING_STATIC("Hello, OPC UA")), UA_TYPES_STRING);
    case node_kind::date_time:
        return scalar(spec, UA_DateTime_fromUnixTime(1714979289), UA_TYPES_DATETIME);  // 2024-05-06T07:08:09Z
    case node_kind::guid:
        return scalar(spec, UA_GUID("72962b91-fa75-4ae6-8d28-b404dc7daf63"), UA_TYPES_GUID);
    case node_kind::byte_string:
        return byte_string(spec);
    case node_kind::status_code:
        return scalar(spec, UA_StatusCode{UA_STATUSCODE_BADNODEIDUNKNOWN}, UA_TYPES_STATUSCODE);
    case node_kind::qualified_name:
        // The casts are needed because the library's helpers take char *. The literals are only
        // read, as scalar copies the result.
        return scalar(spec, UA_QUALIFIEDNAME(demo_ns, const_cast<char *>("DemoName")),
                      UA_TYPES_QUALIFIEDNAME);
    case node_kind::localized_text:
        return scalar(spec, UA_LOCALIZEDTEXT(const_cast<char *>("en-US"), const_cast<char *>("Hello")),
                      UA_TYPES_LOCALIZEDTEXT);
    case node_kind::enumeration:
        // This state has the value 3, the number in the table's JSON text for "ServerState".
        return scalar(spec, UA_SERVERSTATE_SUSPENDED, UA_TYPES_SERVERSTATE);
    case node_kind::int32_array: {
        const UA_Int32 values[] = {1, -2, 3};
        return array(spec, values, UA_TYPES_INT32);
    }
    case node_kind::double_array: {
        const UA_Double values[] = {0.5, -2.25, 1e10};
        return array(spec, values, UA_TYPES_DOUBLE);
    }
    case node_kind::string_array:
        return string_array(spec);
    default:
        return other_values(kind, spec);
    }
}

// Entry to the chain of three switches, which together turn a kind into a type and a value. The
// values must agree with the JSON texts in the table: changing -100 for sbyte, say, means changing
// its row too.
UA_StatusCode make_variable(node_kind kind, variable_spec &spec) {
    switch (kind) {
    case node_kind::boolean: return scalar(spec, UA_Boolean{true}, UA_TYPES_BOOLEAN);
    case node_kind::sbyte: return scalar(spec, UA_SByte{-100}, UA_TYPES_SBYTE);
    case node_kind::byte: return scalar(spec, UA_Byte{200}, UA_TYPES_BYTE);
    case node_kind::int16: return scalar(spec, UA_Int16{-30000}, UA_TYPES_INT16);
    case node_kind::uint16: return scalar(spec, UA_UInt16{60000}, UA_TYPES_UINT16);
    case node_kind::int32: return scalar(spec, UA_Int32{-2000000000}, UA_TYPES_INT32);
    case node_kind::uint32: return scalar(spec, UA_UInt32{4000000000u}, UA_TYPES_UINT32);
    case node_kind::int64: return scalar(spec, UA_Int64{-9000000000000000000}, UA_TYPES_INT64);
    case node_kind::uint64: return scalar(spec, UA_UInt64{18000000000000000000u}, UA_TYPES_UINT64);
    case node_kind::float_: return scalar(spec, UA_Float{3.5f}, UA_TYPES_FLOAT);
    case node_kind::double_: return scalar(spec, UA_Double{-1234.5625}, UA_TYPES_DOUBLE);
    default: return text_values(kind, spec);
    }
}

UA_StatusCode add_object(UA_Server *server, UA_NodeId id, const char *name) {
    UA_ObjectAttributes attr = UA_ObjectAttributes_default;
    // attr and the browse name borrow name for the length of the call, so the caller's string must
    // live until it returns.
    attr.displayName = UA_LOCALIZEDTEXT(const_cast<char *>(""), const_cast<char *>(name));
    return UA_Server_addObjectNode(server, id, UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                   UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                                   UA_QUALIFIEDNAME(demo_ns, const_cast<char *>(name)),
                                   UA_NODEID_NUMERIC(0, UA_NS0ID_BASEOBJECTTYPE), attr,
                                   nullptr, nullptr);
}

UA_StatusCode add_variable(UA_Server *server, UA_NodeId id, UA_NodeId parent,
                           const std::string &name, variable_spec &spec) {
    UA_VariableAttributes attr = UA_VariableAttributes_default;
    attr.displayName = UA_LOCALIZEDTEXT(const_cast<char *>(""), const_cast<char *>(name.c_str()));
    attr.dataType = spec.data_type;
    attr.valueRank = spec.value_rank;
    // Declared here and not inside the branch, because attr keeps a pointer to it until the node
    // is added. For the Int32 array {1, -2, 3} it is 3; scalars and the empty variable get no
    // dimensions.
    UA_UInt32 length = static_cast<UA_UInt32>(spec.value.arrayLength);
    if (spec.value_rank == UA_VALUERANK_ONE_DIMENSION) {
        attr.arrayDimensionsSize = 1;
        attr.arrayDimensions = &length;
    }
    attr.accessLevel = UA_ACCESSLEVELMASK_READ;
    attr.value = spec.value;  // shallow: addVariableNode copies it
    // The caller keeps ownership of spec.value and clears it whether or not this succeeds.
    return UA_Server_addVariableNode(server, id, parent, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
                                     UA_QUALIFIEDNAME(demo_ns, const_cast<char *>(name.c_str())),
                                     UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attr,
                                     nullptr, nullptr);
}

UA_StatusCode add_row(UA_Server *server, const node_row &row) {
    // The identifier may own memory, so from here on the paths meet at the UA_NodeId_clear below.
    UA_NodeId id = node_id_of(row);
    // A null identifier is how node_id_of reports an unknown type, a text it cannot parse or a
    // failed copy.
    if (UA_NodeId_isNull(&id))
        return UA_STATUSCODE_BADNODEIDINVALID;
    UA_StatusCode rc;
    if (row.kind == node_kind::object) {
        rc = add_object(server, id, std::string(row.name).c_str());
    } else {
        variable_spec spec;
        rc = make_variable(row.kind, spec);
        if (rc == UA_STATUSCODE_GOOD)
            rc = add_variable(server, id, UA_NODEID_NUMERIC(demo_ns, demo_object_id),
                              std::string(row.name), spec);
        // Runs after a failure too; the value starts out as an empty variant, so clearing one that
        // was never filled does nothing.
        UA_Variant_clear(&spec.value);
    }
    UA_NodeId_clear(&id);
    return rc;
}

// count Int32 variables below parent, identified by id_of(i) and named by
// name_of(i) (by their identifier unless given).
UA_StatusCode add_numbered(UA_Server *server, UA_UInt32 parent, int count,
                           std::string (*id_of)(int), std::string (*name_of)(int) = nullptr) {
    UA_StatusCode rc = UA_STATUSCODE_GOOD;
    // Stops at the first failure and returns its code; nodes added before that stay in the server.
    for (int i = 0; i < count && rc == UA_STATUSCODE_GOOD; ++i) {
        variable_spec spec;
        rc = scalar(spec, UA_Int32{i}, UA_TYPES_INT32);
        // The node identifier built below only points into id, so the string has to outlive the
        // add_variable call. For the same reason that identifier is not cleared.
        std::string id = id_of(i);
        std::string name = name_of ? name_of(i) : id;
        if (rc == UA_STATUSCODE_GOOD)
            rc = add_variable(server, UA_NODEID_STRING(demo_ns, id.data()),
                              UA_NODEID_NUMERIC(demo_ns, parent), name, spec);
        UA_Variant_clear(&spec.value);
    }
    return rc;
}

// The parent "Bench" is a row of the table, so unlike the two functions below this one creates no
// object and must run after the rows.
UA_StatusCode add_bench(UA_Server *server) {
    return add_numbered(server, bench_object_id, bench_count, bench_id);
}

UA_StatusCode add_many(UA_Server *server) {
    // The folder comes first, since its children name it as parent; if it fails, no child is
    // tried.
    UA_StatusCode rc = add_object(server, UA_NODEID_NUMERIC(demo_ns, many_object_id), "Many");
    return rc == UA_STATUSCODE_GOOD ? add_numbered(server, many_object_id, many_count, many_id) : rc;
}

UA_StatusCode add_long_names(UA_Server *server) {
    UA_StatusCode rc =
        add_object(server, UA_NODEID_NUMERIC(demo_ns, long_names_object_id), "LongNames");
    // Passing long_name separates names from identifiers: variable 7 is identified as
    // "LongNames.7", but its browse and display names are padded to 1200 bytes.
    return rc == UA_STATUSCODE_GOOD ? add_numbered(server, long_names_object_id, long_names_count,
                                                   long_names_id, long_name)
                                    : rc;
}

UA_NodeId numeric_id(std::string_view text) {
    UA_UInt32 n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a number that fits 32 bits: "1000" gives 1000, while "10x", an empty
    // text and "5000000000" give the null identifier.
    if (ec != std::errc{} || end != text.data() + text.size())
        return UA_NODEID_NULL;
    return UA_NODEID_NUMERIC(demo_ns, n);
}

// Borrows the text without copying it, so the result must not be cleared and must not outlive the
// text. The cast only satisfies the field's type; callers just read through it.
UA_String view(std::string_view text) {
    return UA_String{text.size(), reinterpret_cast<UA_Byte *>(const_cast<char *>(text.data()))};
}

}  // namespace

std::string large_string_value() {
    std::string text(large_string_size, ' ');
    // Index 25 gives 'z' and index 26 starts again at 'a'. The last of the 4194304 bytes, index
    // 4194303, is 'j', since 4194303 % 26 is 9.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// The row's type text selects the identifier form, and an unknown one leaves the result null. The
// namespace is taken from demo_ns and not from row.ns, so a row with another namespace would not
// be honoured.
UA_NodeId node_id_of(const node_row &row) {
    UA_NodeId id = UA_NODEID_NULL;
    if (row.type == "0")
        return numeric_id(row.id);
    if (row.type == "1") {
        id.namespaceIndex = demo_ns;
        id.identifierType = UA_NODEIDTYPE_STRING;
        UA_String text = view(row.id);
        // Copied so that the result owns its payload and the caller can clear it like the other
        // forms.
        if (UA_String_copy(&text, &id.identifier.string) != UA_STATUSCODE_GOOD)
            return UA_NODEID_NULL;
    } else if (row.type == "2") {
        if (UA_Guid_parse(&id.identifier.guid, view(row.id)) != UA_STATUSCODE_GOOD)
            return UA_NODEID_NULL;
        id.namespaceIndex = demo_ns;
        id.identifierType = UA_NODEIDTYPE_GUID;
    } else if (row.type == "3") {
        UA_String text = view(row.id);
        if (UA_ByteString_fromBase64(&id.identifier.byteString, &text) != UA_STATUSCODE_GOOD)
            return UA_NODEID_NULL;
        id.namespaceIndex = demo_ns;
        id.identifierType = UA_NODEIDTYPE_BYTESTRING;
    }
    return id;
}

UA_StatusCode populate(UA_Server *server) {
    // An empty Int32 variable must stay empty instead of getting a zero.
    UA_Server_getConfig(server)->allowEmptyVariables = UA_RULEHANDLING_ACCEPT;
    UA_StatusCode rc = UA_STATUSCODE_GOOD;
    // Objects are added in a pass of their own, so the order of rows does not matter: a variable
    // listed before "Demo" would still find its parent.
    for (const node_row &row : address_space)
        if (row.kind == node_kind::object && rc == UA_STATUSCODE_GOOD)
            rc = add_row(server, row);
    for (const node_row &row : address_space)
        if (row.kind != node_kind::object && rc == UA_STATUSCODE_GOOD)
            rc = add_row(server, row);
    // Needs the "Bench" object from the first pass. The two folders after it bring their own
    // objects and depend on no row.
    if (rc == UA_STATUSCODE_GOOD)
        rc = add_bench(server);
    if (rc == UA_STATUSCODE_GOOD)
        rc = add_many(server);
    if (rc == UA_STATUSCODE_GOOD)
        rc = add_long_names(server);
    return rc;
}

}  // namespace demo
