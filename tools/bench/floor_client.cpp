#include "floor_client.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_highlevel_async.h>
#include <open62541/types.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

namespace {

using steady = std::chrono::steady_clock;
constexpr unsigned timeout_ms = 10000;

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

} // namespace

struct known_endpoints::entry {
    std::string url;
    UA_EndpointDescription endpoint;
    UA_UserTokenPolicy token;
};

namespace {

const UA_UserTokenPolicy *anonymous_policy(const UA_EndpointDescription &e)
{
    for (size_t i = 0; i < e.userIdentityTokensSize; ++i)
        if (e.userIdentityTokens[i].tokenType == UA_USERTOKENTYPE_ANONYMOUS)
            return &e.userIdentityTokens[i];
    return nullptr;
}

// The None endpoint with an anonymous login among the offers.
const UA_EndpointDescription *none_endpoint(const UA_EndpointDescription *offers, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (offers[i].securityMode == UA_MESSAGESECURITYMODE_NONE && anonymous_policy(offers[i]))
            return &offers[i];
    return nullptr;
}

// A client configured as the plug-in configures its own for a None session:
// the endpoint given by its URL alone (so the connect neither asks
// FindServers nor GetEndpoints) or, when known, the whole description.
client_ptr new_client(const std::string &url, const known_endpoints::entry *known)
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
    if (known) {
        UA_EndpointDescription_copy(&known->endpoint, &config.endpoint);
        UA_UserTokenPolicy_copy(&known->token, &config.userTokenPolicy);
    } else {
        config.endpoint.endpointUrl = UA_STRING_ALLOC(url.c_str());
        config.endpoint.securityMode = UA_MESSAGESECURITYMODE_NONE;
        config.endpoint.securityPolicyUri =
            UA_STRING_ALLOC("http://opcfoundation.org/UA/SecurityPolicy#None");
    }
    return client_ptr(UA_Client_newWithConfig(&config));
}

// The client's channel, session and connection status at one look.
struct client_state {
    UA_SecureChannelState channel;
    UA_SessionState session;
    UA_StatusCode status;
};

client_state state_of(UA_Client *client)
{
    client_state s;
    UA_Client_getState(client, &s.channel, &s.session, &s.status);
    return s;
}

// How long one step of the client waits for the server.
constexpr UA_UInt32 step_wait_ms = 50;

// Steps the client until done() holds or the timeout passes, each step
// waiting for the server at most wait_ms(). Whether done() held.
template <class Done, class Wait>
bool step_until(UA_Client *client, Done done, Wait wait_ms)
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < deadline) {
        if (done())
            return true;
        UA_Client_run_iterate(client, wait_ms());
    }
    return false;
}

template <class Done> bool step_until(UA_Client *client, Done done)
{
    return step_until(client, done, [] { return step_wait_ms; });
}

// What a first call's GetEndpoints gave: whether it offers the login that
// the session takes.
struct offered_login {
    bool answered = false, found = false;
};

void take_offers(UA_Client *client, void *userdata, UA_UInt32, void *response)
{
    auto *login = static_cast<offered_login *>(userdata);
    auto *r = static_cast<UA_GetEndpointsResponse *>(response);
    login->answered = true;
    const UA_EndpointDescription *chosen = none_endpoint(r->endpoints, r->endpointsSize);
    login->found = r->responseHeader.serviceResult == UA_STATUSCODE_GOOD && chosen &&
                   UA_String_equal(&anonymous_policy(*chosen)->policyId,
                                   &UA_Client_getConfig(client)->userTokenPolicy.policyId);
}

// A first call's connect: the channel, GetEndpoints on it, and once its
// answer is in, the session on the same channel, as the stack's own connect
// goes on after its own GetEndpoints. The stack takes a session's endpoint
// only from its configuration, never from an answer to the application: the
// client is configured with the endpoint learnt before, and the answer must
// offer the same login.
bool connect_first(UA_Client *client, const std::string &url)
{
    if (UA_Client_connectSecureChannel(client, url.c_str()) != UA_STATUSCODE_GOOD)
        return false;
    UA_Client_getConfig(client)->noSession = false;
    UA_GetEndpointsRequest request;
    UA_GetEndpointsRequest_init(&request);
    request.endpointUrl = UA_STRING(const_cast<char *>(url.c_str()));
    offered_login login;
    if (__UA_Client_AsyncService(client, &request, &UA_TYPES[UA_TYPES_GETENDPOINTSREQUEST],
                                 take_offers, &UA_TYPES[UA_TYPES_GETENDPOINTSRESPONSE], &login,
                                 nullptr) != UA_STATUSCODE_GOOD)
        return false;
    client_state s{};
    bool settled = step_until(client, [&] {
        s = state_of(client);
        return s.session == UA_SESSIONSTATE_ACTIVATED || s.status != UA_STATUSCODE_GOOD ||
               (login.answered && !login.found);
    });
    return settled && s.session == UA_SESSIONSTATE_ACTIVATED && login.found;
}

// Closes the session and the channel, stepping the client only while it
// waits for the server: the synchronous disconnect idles for its event
// loop's full wait after the channel is already gone.
void close_session(UA_Client *client)
{
    UA_Client_disconnectAsync(client);
    client_state s{};
    step_until(
        client,
        [&] {
            s = state_of(client);
            return s.channel == UA_SECURECHANNELSTATE_CLOSED;
        },
        [&] { return s.session == UA_SESSIONSTATE_CLOSED ? 0u : step_wait_ms; });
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
                ++out.items;
        }
        out.text.push_back(']');
    }
    out.ok = out.items == static_cast<int>(node_ids.size());
    UA_ReadResponse_clear(&response);
}

UA_BrowseDescription children_of(const UA_NodeId &node)
{
    UA_BrowseDescription d;
    UA_BrowseDescription_init(&d);
    d.nodeId = node;
    d.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    d.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HIERARCHICALREFERENCES);
    d.includeSubtypes = true;
    d.resultMask = UA_BROWSERESULTMASK_NODECLASS | UA_BROWSERESULTMASK_BROWSENAME |
                   UA_BROWSERESULTMASK_DISPLAYNAME;
    return d;
}

// The answers of the browse's second step, sent together.
struct second_step {
    int pending = 2;
    bool ok = true;
    size_t browsed = 0;
    std::vector<UA_NodeId> types; // one per variable; null when not read
};

void on_children_browsed(UA_Client *, void *userdata, UA_UInt32, UA_BrowseResponse *r)
{
    auto *s = static_cast<second_step *>(userdata);
    s->ok = s->ok && r->responseHeader.serviceResult == UA_STATUSCODE_GOOD;
    s->browsed = r->resultsSize;
    --s->pending;
}

void on_types_read(UA_Client *, void *userdata, UA_UInt32, UA_ReadResponse *r)
{
    auto *s = static_cast<second_step *>(userdata);
    s->ok = s->ok && r->responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
            r->resultsSize == s->types.size();
    for (size_t i = 0; s->ok && i < r->resultsSize; ++i)
        if (UA_Variant_hasScalarType(&r->results[i].value, &UA_TYPES[UA_TYPES_NODEID]))
            UA_NodeId_copy(static_cast<UA_NodeId *>(r->results[i].value.data), &s->types[i]);
    --s->pending;
}

// The browse names of the data types the stack has no description of, in
// one Read, as the answer names each type.
bool name_unknown_types(UA_Client *client, const std::vector<UA_NodeId> &types)
{
    std::vector<UA_ReadValueId> ids;
    for (const auto &t : types)
        if (!UA_NodeId_isNull(&t) && !UA_Client_findDataType(client, &t)) {
            UA_ReadValueId id;
            UA_ReadValueId_init(&id);
            id.nodeId = t;
            id.attributeId = UA_ATTRIBUTEID_BROWSENAME;
            ids.push_back(id);
        }
    if (ids.empty())
        return true;
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = ids.data();
    request.nodesToReadSize = ids.size();
    UA_ReadResponse response = UA_Client_Service_read(client, request);
    bool ok = response.responseHeader.serviceResult == UA_STATUSCODE_GOOD &&
              response.resultsSize == ids.size();
    UA_ReadResponse_clear(&response);
    return ok;
}

// The node's children; then, at once, whether each has children of its own
// and the data types of the variables among them; then the names of the
// types the stack does not know.
void browse_node(UA_Client *client, unsigned numeric_id, floor_result &out)
{
    UA_BrowseRequest first;
    UA_BrowseRequest_init(&first);
    UA_BrowseDescription node = children_of(UA_NODEID_NUMERIC(1, numeric_id));
    first.nodesToBrowse = &node;
    first.nodesToBrowseSize = 1;
    UA_BrowseResponse children = UA_Client_Service_browse(client, first);
    if (children.responseHeader.serviceResult != UA_STATUSCODE_GOOD || children.resultsSize != 1) {
        UA_BrowseResponse_clear(&children);
        return;
    }
    const UA_BrowseResult &found = children.results[0];
    std::vector<UA_BrowseDescription> grandchildren;
    std::vector<UA_ReadValueId> types;
    for (size_t i = 0; i < found.referencesSize; ++i) {
        const UA_NodeId &child = found.references[i].nodeId.nodeId;
        grandchildren.push_back(children_of(child));
        if (found.references[i].nodeClass == UA_NODECLASS_VARIABLE) {
            UA_ReadValueId id;
            UA_ReadValueId_init(&id);
            id.nodeId = child;
            id.attributeId = UA_ATTRIBUTEID_DATATYPE;
            types.push_back(id);
        }
    }
    UA_BrowseRequest browse;
    UA_BrowseRequest_init(&browse);
    browse.nodesToBrowse = grandchildren.data();
    browse.nodesToBrowseSize = grandchildren.size();
    browse.requestedMaxReferencesPerNode = 1;
    UA_ReadRequest read;
    UA_ReadRequest_init(&read);
    read.nodesToRead = types.data();
    read.nodesToReadSize = types.size();
    second_step step;
    step.types.resize(types.size(), UA_NODEID_NULL);
    if (UA_Client_sendAsyncBrowseRequest(client, &browse, on_children_browsed, &step, nullptr) !=
            UA_STATUSCODE_GOOD ||
        UA_Client_sendAsyncReadRequest(client, &read, on_types_read, &step, nullptr) !=
            UA_STATUSCODE_GOOD)
        step.ok = false;
    step_until(client, [&] { return !step.ok || step.pending == 0; });
    // The callbacks of requests still out run while the step lives.
    if (step.pending > 0)
        UA_Client_disconnect(client);
    out.items = static_cast<int>(found.referencesSize);
    out.ok = step.ok && step.pending == 0 && step.browsed == grandchildren.size() &&
             name_unknown_types(client, step.types);
    for (auto &t : step.types)
        UA_NodeId_clear(&t);
    UA_BrowseResponse_clear(&children);
}

void list_endpoints(UA_Client *client, const std::string &url, floor_result &out)
{
    size_t n = 0;
    UA_EndpointDescription *offers = nullptr;
    // Asked on a channel of its own, which is closed after the answer.
    out.ok = UA_Client_connectSecureChannel(client, url.c_str()) == UA_STATUSCODE_GOOD &&
             UA_Client_getEndpoints(client, url.c_str(), &n, &offers) == UA_STATUSCODE_GOOD;
    out.answered = steady::now();
    close_session(client);
    out.items = static_cast<int>(n);
    UA_Array_delete(offers, n, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
}

floor_result one_server(const floor_request &r, const std::string &url,
                        const known_endpoints &known)
{
    floor_result out;
    // A session is opened on the endpoint learnt before; list_endpoints opens none.
    bool needs_endpoint = r.kind != floor_kind::endpoints;
    const known_endpoints::entry *entry = needs_endpoint ? known.find(url) : nullptr;
    client_ptr client = new_client(url, entry);
    if (!client || (needs_endpoint && !entry))
        return out;
    if (r.kind == floor_kind::endpoints) {
        list_endpoints(client.get(), url, out);
        return out;
    }
    bool connected = r.first ? connect_first(client.get(), url)
                             : UA_Client_connect(client.get(), url.c_str()) == UA_STATUSCODE_GOOD;
    if (connected) {
        if (r.kind == floor_kind::session)
            out.ok = true;
        else if (r.kind == floor_kind::read)
            read_nodes(client.get(), r.node_ids, out);
        else
            browse_node(client.get(), r.browse_numeric_id, out);
    }
    out.answered = steady::now();
    close_session(client.get());
    return out;
}

} // namespace

known_endpoints::known_endpoints() = default;

known_endpoints::~known_endpoints()
{
    for (auto &e : entries_) {
        UA_EndpointDescription_clear(&e->endpoint);
        UA_UserTokenPolicy_clear(&e->token);
    }
}

bool known_endpoints::learn(const std::string &url)
{
    if (find(url))
        return true;
    client_ptr client = new_client(url, nullptr);
    size_t n = 0;
    UA_EndpointDescription *offers = nullptr;
    if (!client || UA_Client_getEndpoints(client.get(), url.c_str(), &n, &offers) !=
                       UA_STATUSCODE_GOOD)
        return false;
    const UA_EndpointDescription *chosen = none_endpoint(offers, n);
    if (chosen) {
        auto e = std::make_unique<entry>();
        e->url = url;
        UA_EndpointDescription_copy(chosen, &e->endpoint);
        UA_UserTokenPolicy_copy(anonymous_policy(*chosen), &e->token);
        entries_.push_back(std::move(e));
    }
    UA_Array_delete(offers, n, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    return chosen != nullptr;
}

const known_endpoints::entry *known_endpoints::find(const std::string &url) const
{
    for (const auto &e : entries_)
        if (e->url == url)
            return e.get();
    return nullptr;
}

floor_result floor_call(const floor_request &request, const known_endpoints &known)
{
    if (request.urls.size() == 1)
        return one_server(request, request.urls[0], known);
    // A group over several servers: each on a thread of its own, all at once;
    // the answer is there when the last server's is.
    std::vector<std::future<floor_result>> parts;
    for (const auto &url : request.urls)
        parts.push_back(std::async(std::launch::async,
                                   [&, url] { return one_server(request, url, known); }));
    floor_result out;
    out.ok = true;
    out.text = "[";
    for (auto &p : parts) {
        floor_result r = p.get();
        out.ok = out.ok && r.ok;
        out.items += r.items;
        out.answered = std::max(out.answered, r.answered);
        if (r.text.size() < 2)
            continue;
        if (out.text.size() > 1)
            out.text += ',';
        out.text.append(r.text, 1, r.text.size() - 2);
    }
    out.text += "]";
    return out;
}
