/*
 * Asks a server for its endpoints over a channel without security and condenses the answer into a
 * small summary: a bit set of security modes, a list of endpoints with their policy and token
 * types, and the distinct certificates. The summary copies everything it keeps, so it outlives the
 * answer. No answer and lack of memory both give nothing.
 */
#include "session/endpoint_offers.h"

#include "log/log.h"
#include "session/endpoint_fields.h"
#include "session/get_endpoints.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

// A server names only a few certificates; a bound keeps what a server can
// make us keep small whatever it sends.
constexpr size_t max_certificates = 8;
// Caps the endpoint list only; modes and certificates are still gathered from endpoints beyond the
// 32nd.
constexpr size_t max_endpoints = 32;
// In bytes; a longer URI is cut to its first 200.
constexpr size_t max_policy_length = 200;

// Token types without an option number add no bit, so an endpoint that takes only such tokens
// yields 0.
unsigned tokens_of(const UA_EndpointDescription &e)
{
    unsigned tokens = 0;
    for (size_t i = 0; i < e.userIdentityTokensSize; ++i) {
        const int identity = utl_option_identity(e.userIdentityTokens[i].tokenType);
        if (identity == IDENTITY_ANONYMOUS)
            tokens |= OFFER_ANONYMOUS;
        else if (identity == IDENTITY_CREDENTIALS)
            tokens |= OFFER_USER_NAME;
    }
    return tokens;
}

// Compares whole certificates byte by byte, since servers often repeat one certificate in each
// endpoint. Empty ones are ignored, as is anything new once 8 are held.
void add_certificate(endpoint_offers &offers, const UA_ByteString &certificate)
{
    if (certificate.length == 0 || offers.certificates.size() >= max_certificates)
        return;
    byte_string bytes(certificate.data, certificate.data + certificate.length);
    if (std::find(offers.certificates.begin(), offers.certificates.end(), bytes) ==
        offers.certificates.end())
        offers.certificates.push_back(std::move(bytes));
}

endpoint_offers summary(const UA_EndpointDescription *endpoints, size_t count)
{
    endpoint_offers offers;
    for (size_t i = 0; i < count; ++i) {
        const int mode = utl_option_security_mode(endpoints[i].securityMode);
        // A mode without an option number is left out entirely, which also keeps the shift below
        // from getting a negative count. Mode 2, for instance, sets the bit of value 4.
        if (mode < 0)
            continue;
        offers.modes |= 1u << mode;
        const UA_String &policy = endpoints[i].securityPolicyUri;
        if (offers.endpoints.size() < max_endpoints)
            offers.endpoints.push_back(
                {mode,
                 std::string(reinterpret_cast<const char *>(policy.data),
                             std::min(policy.length, max_policy_length)),
                 tokens_of(endpoints[i])});
        add_certificate(offers, endpoints[i].serverCertificate);
    }
    return offers;
}

}  // namespace

std::optional<endpoint_offers> utl_endpoint_offers(const server &s,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   first_cause &causes)
{
    LOG_TRACE();
    endpoints_answer answer;
    const UA_StatusCode status = utl_endpoints_over_none(s.url, deadline, answer, causes);
    if (status != UA_STATUSCODE_GOOD) {
        LOGX(4, "the server's endpoints are not known (%s)", UA_StatusCode_name(status));
        return std::nullopt;
    }
    // The summary allocates by the server's answer, so running out of memory is reported like a
    // missing answer and does not reach the caller as an exception.
    try {
        return summary(answer.response.endpoints, answer.response.endpointsSize);
    } catch (const std::bad_alloc &) {
        LOGX(2, "out of memory");
        return std::nullopt;
    }
}
