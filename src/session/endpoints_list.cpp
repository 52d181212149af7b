/*
 * Lists a server's endpoints for the caller: GetEndpoints is sent over a channel without security,
 * and each description in the answer is turned into plain text and option numbers. Endpoints with
 * an unknown security mode are dropped. When the request fails, the outcome carries a reason
 * worded by the kind of failure, followed by the underlying cause.
 */
#include "session/endpoints_list.h"

#include "session/memory_budget.h"

#include "log/log.h"
#include "log/reason.h"
#include "log/utf8_text.h"
#include "identity/certificate_facts.h"
#include "session/connect_reason.h"
#include "session/endpoint_fields.h"
#include "session/get_endpoints.h"


#include <algorithm>
#include <chrono>
#include <new>

namespace {

// The server's text as the reply may carry it.
std::string text_of(const UA_String &s)
{
    // The view is built from pointer and length because a UA_String has no terminating zero.
    return utf8_mend(std::string_view(reinterpret_cast<const char *>(s.data), s.length));
}

// "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256" -> "Basic256Sha256"
std::string policy_name(const UA_String &uri)
{
    // Text without a '#' is returned whole, so an unfamiliar policy still shows up; an empty URI
    // gives an empty name.
    std::string text = text_of(uri);
    std::size_t hash = text.rfind('#');
    return hash == std::string::npos ? text : text.substr(hash + 1);
}

// An absent policy counts the same as the policy None: neither encrypts.
bool no_policy(const std::string &name)
{
    return name.empty() || name == "None";
}

// The certificate in base64 and its SHA-1 thumbprint in hex.
void describe_certificate(const UA_ByteString &der, listed_endpoint &e)
{
    if (der.length == 0)
        return;
    UA_String base64 = UA_STRING_NULL;
    // Thrown as bad_alloc so that this failure leaves by the same path as a failed string
    // allocation. The base64 buffer belongs to this function and is freed once its text is copied.
    if (UA_ByteString_toBase64(&der, &base64) != UA_STATUSCODE_GOOD)
        throw std::bad_alloc();
    e.certificate = text_of(base64);
    UA_String_clear(&base64);
    e.thumbprint = utl_sha1_hex(der);
}

// The identity types of the token policies (others have no number in the
// server section) and whether a user name goes encrypted: its token's own
// policy, or the channel's when the token names none.
void describe_tokens(const UA_EndpointDescription &d, listed_endpoint &e)
{
    std::string channel_policy = policy_name(d.securityPolicyUri);
    for (std::size_t i = 0; i < d.userIdentityTokensSize; ++i) {
        const UA_UserTokenPolicy &t = d.userIdentityTokens[i];
        const int type = utl_option_identity(t.tokenType);
        if (type < 0)
            continue;
        if (std::find(e.identities.begin(), e.identities.end(), type) == e.identities.end())
            e.identities.push_back(type);
        std::string token_policy = policy_name(t.securityPolicyUri);
        // One user name token that encrypts is enough to set the flag, and later ones do not reset
        // it. On a Basic256Sha256 channel a token naming no policy counts as encrypted, while a
        // token naming None does not, because its own policy goes before the channel's.
        if (type == IDENTITY_CREDENTIALS && !no_policy(token_policy.empty() ? channel_policy : token_policy))
            e.password_encrypted = true;
    }
    // Sorted, so the result does not depend on the order in which the server lists its tokens.
    std::sort(e.identities.begin(), e.identities.end());
}

listed_endpoint describe(const UA_EndpointDescription &d)
{
    listed_endpoint e;
    // May be -1 here; utl_list_endpoints checks for it and skips the endpoint.
    e.security_mode = utl_option_security_mode(d.securityMode);
    e.security_policy = policy_name(d.securityPolicyUri);
    e.endpoint_url = text_of(d.endpointUrl);
    e.application_uri = text_of(d.server.applicationUri);
    describe_tokens(d, e);
    describe_certificate(d.serverCertificate, e);
    return e;
}

// The connection's own failures read as for a session; the rest is the service's.
std::string failure_reason(const server &s, UA_StatusCode status)
{
    // These statuses mean that the server was not reached or the connection broke, so the
    // session's wording applies. No facts are passed along, as no session was attempted.
    if (status == UA_STATUSCODE_BADTIMEOUT || status == UA_STATUSCODE_BADCONNECTIONREJECTED ||
        status == UA_STATUSCODE_BADCONNECTIONCLOSED || status == UA_STATUSCODE_BADNOTCONNECTED ||
        status == UA_STATUSCODE_BADTCPENDPOINTURLINVALID)
        return utl_connect_failure_reason(s, status);
    return reason_format("GetEndpoints of %s failed (%s)", reason_part(s.url, 80).c_str(),
                         UA_StatusCode_name(status));
}

}  // namespace

outcome utl_list_endpoints(const server &s, std::chrono::steady_clock::time_point deadline,
                           std::vector<listed_endpoint> &out)
{
    LOG_TRACE();
    endpoints_answer answer;
    first_cause stack_causes;
    const UA_StatusCode status = utl_endpoints_over_none(s.url, deadline, answer, stack_causes);
    if (status != UA_STATUSCODE_GOOD) {
        LOGX(3, "GetEndpoints fail (%s)", UA_StatusCode_name(status));
        // An exhausted memory budget goes before what the stack logged, since the stack's messages
        // would then describe only a consequence.
        const std::string budget = call_memory_budget_cause();
        return outcome::failure(failure_reason(s, status), status)
            .after(budget.empty() ? stack_causes.text() : budget);
    }
    const UA_GetEndpointsResponse &r = answer.response;
    LOGX(5, "%zu endpoints", r.endpointsSize);
    // Reached only after a good answer, so on a failed request out keeps its former content. An
    // answer with no endpoints is a success with an empty list.
    out.clear();
    for (std::size_t i = 0; i < r.endpointsSize; ++i) {
        listed_endpoint e = describe(r.endpoints[i]);
        // One unusable endpoint does not fail the call; the logged number is its position in the
        // server's answer, not in out.
        if (e.security_mode < 0) {
            LOGX(4, "endpoint %zu of an invalid security mode skipped", i);
            continue;
        }
        out.push_back(std::move(e));
    }
    return {};
}
