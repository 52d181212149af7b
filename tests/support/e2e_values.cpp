/*
 * Works out, without a connection, the JSON text a client should get for a demo node, and builds
 * the node tables for requests. Text given in the node's row wins; otherwise the value is read
 * from a server object in this process, passed through the binary encoding and back, and then
 * encoded as JSON.
 */
#include "support/e2e_values.h"

#include "demo_server.h"

#include <open62541/server.h>

#include <memory>
#include <stdexcept>

namespace e2e {

namespace {

// The demo server's nodes, built in this process and never started.
demo::server &oracle()
{
    // Built at the first value that needs it and shared by later ones, since the static is
    // initialised once. The log level lies above the highest one, which silences the stack.
    static std::unique_ptr<demo::server> s = [] {
        demo::server_options o;
        o.port = 0;
        o.log_level = UA_LOGLEVEL_FATAL + 1;
        return std::make_unique<demo::server>(o);
    }();
    return *s;
}

// A Variant as a remote client gets it: encoded and decoded in binary, so
// that, for instance, an enumeration arrives as its Int32.
UA_StatusCode over_the_wire(const UA_Variant &in, UA_Variant &out)
{
    // Starts out null so that the encoder allocates the buffer, and the clear below is valid
    // whether or not encoding worked.
    UA_ByteString bin = UA_BYTESTRING_NULL;
    UA_StatusCode rc = UA_encodeBinary(&in, &UA_TYPES[UA_TYPES_VARIANT], &bin);
    if (rc == UA_STATUSCODE_GOOD)
        rc = UA_decodeBinary(&bin, &out, &UA_TYPES[UA_TYPES_VARIANT], nullptr);
    UA_ByteString_clear(&bin);
    return rc;
}

std::string encode(const UA_Variant &v)
{
    UA_EncodeJsonOptions options{};
    options.prettyPrint = true;
    UA_ByteString text = UA_BYTESTRING_NULL;
    UA_StatusCode rc = UA_encodeJson(&v, &UA_TYPES[UA_TYPES_VARIANT], &text, &options);
    // Copied before the buffer is freed; the status is checked only after that, so the throw leaks
    // nothing.
    std::string out(reinterpret_cast<const char *>(text.data), text.length);
    UA_ByteString_clear(&text);
    if (rc != UA_STATUSCODE_GOOD)
        throw std::runtime_error("UA_encodeJson failed");
    return out;
}

}  // namespace

std::string expected_json(const demo::node_row &row)
{
    if (!row.json.empty())
        return std::string(row.json);
    UA_NodeId id = demo::node_id_of(row);
    UA_Variant local, remote;
    // Both are initialised before the first call that can fail, so the clears below hold on each
    // path.
    UA_Variant_init(&local);
    UA_Variant_init(&remote);
    UA_StatusCode rc = UA_Server_readValue(oracle().raw(), id, &local);
    if (rc == UA_STATUSCODE_GOOD)
        rc = over_the_wire(local, remote);
    std::string out = rc == UA_STATUSCODE_GOOD ? encode(remote) : std::string();
    UA_Variant_clear(&local);
    UA_Variant_clear(&remote);
    UA_NodeId_clear(&id);
    // Thrown only after the clean-up. A node that cannot be read stops the test instead of
    // yielding an empty expectation.
    if (rc != UA_STATUSCODE_GOOD)
        throw std::runtime_error("cannot read " + std::string(row.name));
    return out;
}

nlohmann::json node_table(const demo::node_row &row)
{
    return {{"name", row.name}, {"ns", row.ns}, {"type", row.type}, {"id", row.id}};
}

nlohmann::json node_table(const char *name)
{
    const demo::node_row *row = demo::find_node(name);
    // An unknown name throws, so a misspelt node is not sent as a request.
    if (!row)
        throw std::invalid_argument(std::string("no node ") + name);
    return node_table(*row);
}

}  // namespace e2e
