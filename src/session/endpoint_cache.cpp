/*
 * Keeps a bounded list, shared by the functions here, of what earlier sessions learnt about a
 * server's endpoint, and fills a new client configuration from it. Learning asks an open session
 * for the channel it runs on, sends GetEndpoints over it and stores the answered endpoint that
 * matches that channel and the configured identity. A failed attempt is stored in the same list as
 * an entry without an endpoint, which holds off further requests until its time has passed. In
 * endpoint_learning, begin must succeed before wait or end do anything, and end turns the answer
 * or its absence into an entry.
 */
#include "session/endpoint_cache.h"

#include "log/log.h"
#include "session/endpoint_fields.h"
#include "session/get_endpoints.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

// One entry of the list, keyed by URL, security mode and identity type. It owns deep copies of the
// endpoint and token policy and frees them in its destructor, so it must not be copied: two owners
// would free the same memory.
struct remembered {
    std::string url;
    int32_t mode;
    int32_t identity;
    // Without an endpoint: the server could not be learnt from until then.
    bool learnt = false;
    // Read only while learnt is false; the default, the clock's epoch, is replaced by
    // remember_unlearnt.
    clock_type::time_point unlearnt_until{};
    UA_EndpointDescription endpoint;
    UA_UserTokenPolicy policy;

    explicit remembered(const server &s) : url(s.url), mode(s.security.mode), identity(s.identity.type)
    {
        // Initialised to empty first, so that the destructor can clear both even when nothing was
        // ever copied into them.
        UA_EndpointDescription_init(&endpoint);
        UA_UserTokenPolicy_init(&policy);
    }
    ~remembered()
    {
        UA_EndpointDescription_clear(&endpoint);
        UA_UserTokenPolicy_clear(&policy);
    }
    remembered(const remembered &) = delete;
    remembered &operator=(const remembered &) = delete;

    bool is_for(const server &s) const
    {
        return url == s.url && mode == s.security.mode && identity == s.identity.type;
    }
};

// Most recently used first.
std::list<remembered> &cache()
{
    static std::list<remembered> entries;
    return entries;
}

// The entry for s, moved to the front, or end().
std::list<remembered>::iterator use(const server &s)
{
    // splice relinks the node without copying it, so the iterator stays valid and then equals
    // begin(). This order is what add relies on when it drops the last entry.
    std::list<remembered> &entries = cache();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&s](const remembered &r) { return r.is_for(s); });
    if (it != entries.end())
        entries.splice(entries.begin(), entries, it);
    return it;
}

} // namespace

bool utl_endpoint_recall(const server &s, UA_ClientConfig &config)
{
    auto it = use(s);
    if (it == cache().end() || !it->learnt)
        return false;
    UA_EndpointDescription endpoint;
    UA_UserTokenPolicy policy;
    // Both copies are made before config is touched, so a failure in either leaves config as it
    // was; the first copy is freed when the second fails.
    if (UA_EndpointDescription_copy(&it->endpoint, &endpoint) != UA_STATUSCODE_GOOD)
        return false;
    if (UA_UserTokenPolicy_copy(&it->policy, &policy) != UA_STATUSCODE_GOOD) {
        UA_EndpointDescription_clear(&endpoint);
        return false;
    }
    // The old values are freed first, then the plain assignments hand the copies' memory to
    // config, which owns it from here. The locals must not be cleared afterwards.
    UA_EndpointDescription_clear(&config.endpoint);
    UA_UserTokenPolicy_clear(&config.userTokenPolicy);
    config.endpoint = endpoint;
    config.userTokenPolicy = policy;
    return true;
}

void utl_endpoint_forget(const server &s)
{
    cache().remove_if([&s](const remembered &r) { return r.is_for(s); });
}

namespace {

// Whether s is to be asked for its endpoints: not when they are known, nor
// when it could not be learnt from lately.
bool worth_asking(const server &s)
{
    // An entry whose waiting time is over is erased, so the server is asked afresh. With 300
    // seconds, an attempt that failed at second 0 blocks requests up to second 300, and one made
    // at 300 goes through.
    auto it = use(s);
    if (it == cache().end())
        return true;
    if (it->learnt || clock_type::now() < it->unlearnt_until)
        return false;
    cache().erase(it);
    return true;
}

// A new entry for s at the front, the least recently used one out when full.
remembered *add(const server &s)
{
    try {
        // The old entry goes first, so there is never more than one for a key. When a 17th entry
        // is added the last is dropped; the new one is at the front, so the returned pointer stays
        // good until the entry is removed.
        utl_endpoint_forget(s);
        cache().emplace_front(s);
        if (cache().size() > ENDPOINT_MEMORY_ENTRIES)
            cache().pop_back();
        return &cache().front();
    } catch (...) {
        // Without memory the next session asks the server again.
        return nullptr;
    }
}

void remember_unlearnt(const server &s)
{
    if (remembered *r = add(s))
        r->unlearnt_until = clock_type::now() + std::chrono::seconds(ENDPOINT_UNLEARNT_SECONDS);
}

void remember(const server &s, const UA_EndpointDescription &e, const UA_UserTokenPolicy &p)
{
    remembered *r = add(s);
    if (!r)
        return;
    // The entry is already in the list when the copies are made. If one fails, pop_front takes out
    // exactly this entry, and its destructor frees whatever was copied. learnt is set last, so a
    // half-filled entry is never recalled.
    if (UA_EndpointDescription_copy(&e, &r->endpoint) != UA_STATUSCODE_GOOD ||
        UA_UserTokenPolicy_copy(&p, &r->policy) != UA_STATUSCODE_GOOD) {
        cache().pop_front();
        return;
    }
    r->learnt = true;
}

// What the session's secure channel uses, as the stack tells it.
bool channel_of(UA_Client *client, UA_String &policy, UA_MessageSecurityMode &mode)
{
    // Both attributes are read through the same variant. policy receives only a shallow view of
    // the client's string, so the caller must copy it before the client runs again and must not
    // free it.
    UA_Variant v;
    if (UA_Client_getConnectionAttribute(client, UA_QUALIFIEDNAME(0, const_cast<char *>("securityPolicyUri")),
                                         &v) != UA_STATUSCODE_GOOD ||
        !UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_STRING]))
        return false;
    policy = *static_cast<UA_String *>(v.data);
    if (UA_Client_getConnectionAttribute(client, UA_QUALIFIEDNAME(0, const_cast<char *>("securityMode")),
                                         &v) != UA_STATUSCODE_GOOD ||
        !UA_Variant_hasScalarType(&v, &UA_TYPES[UA_TYPES_MESSAGESECURITYMODE]))
        return false;
    mode = *static_cast<UA_MessageSecurityMode *>(v.data);
    return true;
}

// The first token policy of the endpoint for the identity, as the stack
// picks it when it selects by itself.
const UA_UserTokenPolicy *token_policy(const UA_EndpointDescription &e, int32_t identity)
{
    // Any identity other than IDENTITY_CREDENTIALS looks for an anonymous token.
    UA_UserTokenType wanted =
        identity == IDENTITY_CREDENTIALS ? UA_USERTOKENTYPE_USERNAME : UA_USERTOKENTYPE_ANONYMOUS;
    for (size_t i = 0; i < e.userIdentityTokensSize; ++i)
        if (utl_sent(e.userIdentityTokens[i].tokenType) == wanted)
            return &e.userIdentityTokens[i];
    return nullptr;
}

// What learning from a GetEndpoints that did not answer leaves.
void note_unanswered(const server &s, UA_StatusCode status)
{
    LOGX(4, "no answer to GetEndpoints within the timeout of %d ms (%s): not asked again for %d s",
         s.timeout, UA_StatusCode_name(status), static_cast<int>(ENDPOINT_UNLEARNT_SECONDS));
    remember_unlearnt(s);
}

} // namespace

bool utl_endpoint_learn_from(const server &s, const UA_GetEndpointsResponse &response,
                             const UA_String &policy, UA_MessageSecurityMode mode)
{
    if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD) {
        for (size_t i = 0; i < response.endpointsSize; ++i) {
            const UA_EndpointDescription &e = response.endpoints[i];
            const UA_UserTokenPolicy *p = token_policy(e, s.identity.type);
            // Mode and policy must be those of the running channel, so that the stored endpoint is
            // one that a session has been opened with. An endpoint that fits the channel but has
            // no token policy for the identity is passed over.
            if (utl_sent(e.securityMode) != mode || !UA_String_equal(&e.securityPolicyUri, &policy) || !p)
                continue;
            // The first fitting endpoint decides: if it is larger than 65536 bytes encoded, the
            // search ends and the server is remembered as unlearnt, though a later one might fit
            // too.
            if (UA_calcSizeBinary(&e, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]) >
                ENDPOINT_MEMORY_ENTRY_BYTES)
                break;
            remember(s, e, *p);
            return true;
        }
    }
    LOGX(4, "no endpoint learnt from GetEndpoints (%s)",
         UA_StatusCode_name(response.responseHeader.serviceResult));
    remember_unlearnt(s);
    return false;
}

void utl_endpoint_learn(const server &s, UA_Client *client,
                        std::chrono::steady_clock::time_point deadline)
{
    endpoint_learning learning;
    // wait() is null when the request is already done; then there is nothing to step and end()
    // settles the result at once.
    if (learning.begin(s, client, deadline) && learning.wait())
        utl_step_clients({learning.wait()});
    learning.end();
}

endpoint_learning::~endpoint_learning()
{
    UA_String_clear(&policy_);
}

bool endpoint_learning::begin(const server &s, UA_Client *client,
                              std::chrono::steady_clock::time_point deadline)
{
    LOG_TRACE();
    UA_String policy = UA_STRING_NULL;
    // The list is consulted before the client, so a known server costs no further work. When begin
    // returns false server_ stays null, and a following end() records nothing.
    if (!client || !worth_asking(s) || !channel_of(client, policy, mode_))
        return false;
    // Copied: the attribute is the client's and goes with its next step.
    if (UA_String_copy(&policy, &policy_) != UA_STATUSCODE_GOOD)
        return false;
    // Only the address is kept, so s must live until end() has run.
    server_ = &s;
    wait_ = utl_send_endpoints_request(client, s.url, deadline, answer_, job_, sent_);
    return true;
}

stepped_client *endpoint_learning::wait()
{
    return server_ && !wait_.done ? &wait_ : nullptr;
}

void endpoint_learning::end()
{
    if (!server_)
        return;
    // A request that could not be sent has no job status, so the send's own status stands in. The
    // job's status is read before the job is abandoned.
    const UA_StatusCode status = sent_ == UA_STATUSCODE_GOOD ? job_.status(wait_) : sent_;
    job_.abandon();
    if (status == UA_STATUSCODE_GOOD)
        utl_endpoint_learn_from(*server_, answer_.response, policy_, mode_);
    else
        note_unanswered(*server_, status);
    // Makes a second end() do nothing and wait() return null.
    server_ = nullptr;
}
