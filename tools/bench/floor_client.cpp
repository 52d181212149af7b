#include "floor_client.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/types.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

void quiet(void *, UA_LogLevel, UA_LogCategory, const char *, va_list) {}
UA_Logger quiet_logger{quiet, nullptr, nullptr};

// NodeClass, DataType, ValueRank and Value: what the plug-in reads of a node.
constexpr UA_AttributeId attributes[] = {UA_ATTRIBUTEID_NODECLASS, UA_ATTRIBUTEID_DATATYPE,
                                         UA_ATTRIBUTEID_VALUERANK, UA_ATTRIBUTEID_VALUE};
constexpr size_t per_node = sizeof attributes / sizeof attributes[0];

struct client_deleter {
    void operator()(UA_Client *c) const { UA_Client_delete(c); }
};
using client_ptr = std::unique_ptr<UA_Client, client_deleter>;

client_ptr connected_client(const std::string &url, unsigned timeout_ms)
{
    UA_ClientConfig config;
    std::memset(&config, 0, sizeof config);
    config.logging = &quiet_logger;
    config.timeout = timeout_ms;
    config.secureChannelLifeTime = 1200000;
    config.requestedSessionTimeout = 7200000;
    config.securityMode = UA_MESSAGESECURITYMODE_NONE;
    if (UA_ClientConfig_setDefault(&config) != UA_STATUSCODE_GOOD)
        return nullptr;
    client_ptr client(UA_Client_newWithConfig(&config));
    if (!client || UA_Client_connect(client.get(), url.c_str()) != UA_STATUSCODE_GOOD)
        return nullptr;
    return client;
}

// Closes the session and the channel, stepping the client only while it
// waits for the server: the synchronous disconnect idles for its event
// loop's full wait after the channel is already gone.
void close_session(UA_Client *client, unsigned timeout_ms)
{
    UA_Client_disconnectAsync(client);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        UA_SecureChannelState channel;
        UA_SessionState session;
        UA_StatusCode status;
        UA_Client_getState(client, &channel, &session, &status);
        if (channel == UA_SECURECHANNELSTATE_CLOSED)
            return;
        UA_Client_run_iterate(client, session == UA_SESSIONSTATE_CLOSED ? 0 : 50);
    }
}

bool append_value(UA_Client *client, const UA_DataValue *r, std::string &text)
{
    for (size_t i = 0; i < per_node; ++i)
        if (r[i].status != UA_STATUSCODE_GOOD || !r[i].hasValue)
            return false;
    // Servers send the node class as an Int32 as often as an enumeration.
    bool class_type = UA_Variant_hasScalarType(&r[0].value, &UA_TYPES[UA_TYPES_NODECLASS]) ||
                      UA_Variant_hasScalarType(&r[0].value, &UA_TYPES[UA_TYPES_INT32]);
    if (!class_type || *static_cast<UA_Int32 *>(r[0].value.data) != UA_NODECLASS_VARIABLE ||
        !UA_Variant_hasScalarType(&r[1].value, &UA_TYPES[UA_TYPES_NODEID]) ||
        !UA_Client_findDataType(client, static_cast<UA_NodeId *>(r[1].value.data)))
        return false;
    UA_EncodeJsonOptions options;
    std::memset(&options, 0, sizeof options);
    options.prettyPrint = true;
    UA_ByteString json = UA_BYTESTRING_NULL;
    if (UA_encodeJson(&r[3].value, &UA_TYPES[UA_TYPES_VARIANT], &json, &options) !=
        UA_STATUSCODE_GOOD)
        return false;
    text.append(reinterpret_cast<const char *>(json.data), json.length);
    UA_ByteString_clear(&json);
    return true;
}

void read_nodes(UA_Client *client, const std::vector<std::string> &node_ids, floor_result &out)
{
    std::vector<UA_ReadValueId> ids(node_ids.size() * per_node);
    for (size_t n = 0; n < node_ids.size(); ++n)
        for (size_t a = 0; a < per_node; ++a) {
            UA_ReadValueId &id = ids[n * per_node + a];
            UA_ReadValueId_init(&id);
            // The texts outlive the request, so the identifiers borrow them.
            id.nodeId = UA_NODEID_STRING(1, const_cast<char *>(node_ids[n].c_str()));
            id.attributeId = attributes[a];
        }
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = ids.data();
    request.nodesToReadSize = ids.size();
    request.timestampsToReturn = UA_TIMESTAMPSTORETURN_NEITHER;
    UA_ReadResponse response = UA_Client_Service_read(client, request);
    if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
        response.resultsSize == ids.size()) {
        out.text.push_back('[');
        for (size_t n = 0; n < node_ids.size(); ++n) {
            if (n > 0)
                out.text.push_back(',');
            if (append_value(client, &response.results[n * per_node], out.text))
                ++out.values_read;
        }
        out.text.push_back(']');
    }
    UA_ReadResponse_clear(&response);
}

} // namespace

floor_result floor_session(const std::string &url, const std::vector<std::string> &node_ids,
                           unsigned timeout_ms)
{
    floor_result out;
    client_ptr client = connected_client(url, timeout_ms);
    if (!client)
        return out;
    if (!node_ids.empty())
        read_nodes(client.get(), node_ids, out);
    out.ok = out.values_read == static_cast<int>(node_ids.size());
    close_session(client.get(), timeout_ms);
    return out;
}
