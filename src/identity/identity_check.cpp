/*
 * Builds a Basic256Sha256 policy from the certificate and key, which is the test of whether the
 * stack takes the pair, then has that same policy compute the thumbprint. The policy lives for one
 * call only. Failures are logged here and come back as nothing, which fault_of in
 * client_identity.cpp turns into a refusal.
 */
#include "identity/identity_check.h"

#include "log/log.h"
#include "base/stack_log.h"

#include <open62541/plugin/securitypolicy_default.h>

#include <cstring>

namespace {

constexpr size_t sha1_length = 20;

std::string hex(const UA_ByteString &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.length; ++i) {
        out += digits[bytes.data[i] >> 4];
        out += digits[bytes.data[i] & 0x0f];
    }
    return out;
}

std::optional<std::string> thumbprint_of(const UA_SecurityPolicy &policy,
                                         const byte_string &certificate)
{
    // The policy writes into a buffer the caller provides, so it must already have the length of a
    // SHA-1 digest.
    UA_ByteString thumbprint = UA_BYTESTRING_NULL;
    if (UA_ByteString_allocBuffer(&thumbprint, sha1_length) != UA_STATUSCODE_GOOD) {
        LOGX(2, "out of memory");
        return std::nullopt;
    }
    const UA_ByteString view = ua_view(certificate);
    UA_StatusCode status =
        policy.asymmetricModule.makeCertificateThumbprint(&policy, &view, &thumbprint);
    std::optional<std::string> out;
    if (status == UA_STATUSCODE_GOOD)
        out = hex(thumbprint);
    else
        LOGX(2, "makeCertificateThumbprint() fail (%s)", UA_StatusCode_name(status));
    // Reached on success and failure alike; out holds its own text by now, so the buffer can go.
    UA_ByteString_clear(&thumbprint);
    return out;
}

}  // namespace

std::optional<std::string> utl_identity_thumbprint(const byte_string &certificate,
                                                   const byte_string &key)
{
    LOG_TRACE();
    UA_SecurityPolicy policy;
    std::memset(&policy, 0, sizeof policy);
    UA_StatusCode status = UA_SecurityPolicy_Basic256Sha256(&policy, ua_view(certificate),
                                                            ua_view(key), &stack_logger);
    if (status != UA_STATUSCODE_GOOD) {
        LOGX(3, "the stack refuses the certificate or key (%s)", UA_StatusCode_name(status));
        return std::nullopt;
    }
    std::optional<std::string> out = thumbprint_of(policy, certificate);
    // Only after thumbprint_of, which still calls through the policy.
    policy.clear(&policy);
    return out;
}
