// The demo server's address space: one table that builds the server's nodes
// and tells tests and the demo what each node holds and how a client sees it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <open62541/server.h>

namespace demo {

// What a node is made of; address_space.cpp turns each kind into a node.
enum class node_kind {
    boolean, sbyte, byte, int16, uint16, int32, uint32, int64, uint64,
    float_, double_, string, date_time, guid, byte_string, status_code,
    qualified_name, localized_text, enumeration,
    int32_array, double_array, string_array,
    node_id_value,      // DataType NodeId
    structure_value,    // DataType Range, an ExtensionObject on the wire
    variant_node_id,    // DataType BaseDataType, holding a NodeId
    abstract_number,    // DataType Number (no description in the client's tables), holding a Double
    empty_int32,        // DataType Int32, no value at all
    object,             // an Object node, not a Variable
    large_string,       // a String of large_string_size bytes
};

inline constexpr std::size_t large_string_size = 4u * 1024u * 1024u;
// The text of "LargeString": the alphabet over and over, large_string_size bytes.
std::string large_string_value();

struct node_row {
    std::string_view name;  // browse and display name
    // The client's text form of the identifier: namespace, identifier type
    // (0 numeric, 1 string, 2 guid, 3 bytestring with base64 id) and identifier.
    std::string_view ns;
    std::string_view type;
    std::string_view id;
    node_kind kind;
    // UA_encodeJson of the value as a Variant with only prettyPrint set;
    // empty when the client does not read the node or the text is too long
    // to list (compute it with UA_encodeJson then).
    std::string_view json;
    // Why the client turns the node down (its log text), empty when it reads it.
    std::string_view refusal;
};

inline constexpr std::string_view refused_kind = "unsupported data type kind";
inline constexpr std::string_view refused_type = "unrecognized data type";
inline constexpr std::string_view refused_empty = "mismatched value";
inline constexpr std::string_view refused_class = "node class 1 != 2";

// Namespace 1. Every variable is readable by anyone and sits below the
// object "Demo" in the Objects folder.
inline constexpr std::array<node_row, 30> address_space{{
    {"Demo", "1", "0", "1000", node_kind::object, "", refused_class},
    {"Boolean", "1", "1", "Demo.Boolean", node_kind::boolean,
     "{\n\t\"Body\": true\n}", ""},
    {"SByte", "1", "1", "Demo.SByte", node_kind::sbyte,
     "{\n\t\"Body\": -100\n}", ""},
    {"Byte", "1", "1", "Demo.Byte", node_kind::byte,
     "{\n\t\"Body\": 200\n}", ""},
    {"Int16", "1", "1", "Demo.Int16", node_kind::int16,
     "{\n\t\"Body\": -30000\n}", ""},
    {"UInt16", "1", "1", "Demo.UInt16", node_kind::uint16,
     "{\n\t\"Body\": 60000\n}", ""},
    {"Int32", "1", "0", "1001", node_kind::int32,
     "{\n\t\"Body\": -2000000000\n}", ""},
    {"UInt32", "1", "1", "Demo.UInt32", node_kind::uint32,
     "{\n\t\"Body\": 4000000000\n}", ""},
    {"Int64", "1", "1", "Demo.Int64", node_kind::int64,
     "{\n\t\"Body\": \"-9000000000000000000\"\n}", ""},
    {"UInt64", "1", "1", "Demo.UInt64", node_kind::uint64,
     "{\n\t\"Body\": \"18000000000000000000\"\n}", ""},
    {"Float", "1", "1", "Demo.Float", node_kind::float_,
     "{\n\t\"Body\": 3.5\n}", ""},
    {"Double", "1", "2", "7a3e1c52-9b0d-4f6e-8a21-5c4d3b2a1f00", node_kind::double_,
     "{\n\t\"Body\": -1234.5625\n}", ""},
    {"String", "1", "3", "RGVtby5TdHJpbmc=", node_kind::string,
     "{\n\t\"Body\": \"Hello, OPC UA\"\n}", ""},
    {"DateTime", "1", "1", "Demo.DateTime", node_kind::date_time,
     "{\n\t\"Body\": \"2024-05-06T07:08:09Z\"\n}", ""},
    {"Guid", "1", "1", "Demo.Guid", node_kind::guid,
     "{\n\t\"Body\": \"72962B91-FA75-4AE6-8D28-B404DC7DAF63\"\n}", ""},
    {"ByteString", "1", "1", "Demo.ByteString", node_kind::byte_string,
     "{\n\t\"Body\": \"AAEC/w==\"\n}", ""},
    {"StatusCode", "1", "1", "Demo.StatusCode", node_kind::status_code,
     "{\n\t\"Body\": {\n\t\t\"Code\": 2150891520,\n\t\t\"Symbol\": \"BadNodeIdUnknown\"\n\t}\n}", ""},
    {"QualifiedName", "1", "1", "Demo.QualifiedName", node_kind::qualified_name,
     "{\n\t\"Body\": {\n\t\t\"Name\": \"DemoName\",\n\t\t\"Uri\": 1\n\t}\n}", ""},
    {"LocalizedText", "1", "1", "Demo.LocalizedText", node_kind::localized_text,
     "{\n\t\"Body\": \"Hello\"\n}", ""},
    {"ServerState", "1", "1", "Demo.ServerState", node_kind::enumeration,
     "{\n\t\"Body\": 3\n}", ""},
    {"Int32Array", "1", "1", "Demo.Int32Array", node_kind::int32_array,
     "{\n\t\"Body\": [1, -2, 3\n\t]\n}", ""},
    {"DoubleArray", "1", "1", "Demo.DoubleArray", node_kind::double_array,
     "{\n\t\"Body\": [0.5, -2.25, 1e+10\n\t]\n}", ""},
    {"StringArray", "1", "1", "Demo.StringArray", node_kind::string_array,
     "{\n\t\"Body\": [\n\t\t\"alpha\",\n\t\t\"beta\",\n\t\t\"gamma\"\n\t]\n}", ""},
    {"NodeIdValue", "1", "1", "Demo.NodeIdValue", node_kind::node_id_value, "", refused_kind},
    {"Range", "1", "1", "Demo.Range", node_kind::structure_value, "", refused_kind},
    {"VariantNodeId", "1", "1", "Demo.VariantNodeId", node_kind::variant_node_id, "", refused_kind},
    {"Number", "1", "1", "Demo.Number", node_kind::abstract_number, "", refused_type},
    {"Empty", "1", "1", "Demo.Empty", node_kind::empty_int32, "", refused_empty},
    {"LargeString", "1", "1", "Demo.LargeString", node_kind::large_string, "", ""},
    {"Bench", "1", "0", "1002", node_kind::object, "", refused_class},
}};

// The row of that name, or null.
constexpr const node_row *find_node(std::string_view name) {
    for (const node_row &row : address_space)
        if (row.name == name)
            return &row;
    return nullptr;
}

// Benchmark variables below the object "Bench": "Bench.0" to "Bench.99",
// namespace 1, string identifiers, Int32 holding their number.
inline constexpr int bench_count = 100;
inline std::string bench_id(int i) { return "Bench." + std::to_string(i); }

// A folder of more children than one browse answers with: the object "Many"
// (namespace 1, numeric 1003) in the Objects folder, holding the Int32
// variables "Many.0" to "Many.1000" (string identifiers, value = number).
inline constexpr UA_UInt32 many_object_id = 1003;
inline constexpr int many_count = 1001;
inline std::string many_id(int i) { return "Many." + std::to_string(i); }

// A folder whose children's names are long: the object "LongNames"
// (namespace 1, numeric 1004) in the Objects folder, holding the Int32
// variables "LongNames.0" to "LongNames.999" (string identifiers, value =
// number), each named by its identifier, a dot and 'x' up to
// long_name_size bytes. Their rows together are more than one ubus reply
// carries (1 MiB), their browse answer less than one OPC UA message (4 MiB).
inline constexpr UA_UInt32 long_names_object_id = 1004;
inline constexpr int long_names_count = 1000;
inline constexpr std::size_t long_name_size = 1200;
inline std::string long_names_id(int i) { return "LongNames." + std::to_string(i); }
inline std::string long_name(int i)
{
    std::string name = long_names_id(i) + ".";
    name.resize(long_name_size, 'x');
    return name;
}

// The open62541 node identifier of a row (owns a string or byte-string payload).
UA_NodeId node_id_of(const node_row &row);

// Adds the table's nodes, the benchmark variables and the folders "Many" and
// "LongNames".
UA_StatusCode populate(UA_Server *server);

}  // namespace demo
