/*
 * Turns a host name into text fit for a subject and a URN, and has the open62541 stack make an RSA
 * key and certificate for it. utl_create_identity_pair() lends its texts to the stack as views,
 * copies both results out and wipes the stack's buffers. It uses host as given, so the name should
 * have gone through utl_identity_host() first.
 */
#include "identity/identity_make.h"

#include "log/log.h"
#include "base/stack_log.h"

#include <open62541/plugin/create_certificate.h>

#include <cctype>
#include <vector>

namespace {

constexpr UA_UInt16 key_size_bits = 2048;
// Long enough never to need renewing in a router's life; the stack's
// default of one year would lock the router out of its servers.
constexpr UA_UInt16 expires_in_days = 3650;

// The stack reads each SAN entry with strlen from the view's data: the
// views point into texts that end in their NUL.
UA_String view(const std::string &text)
{
    // Borrows the text: the string must outlive the view and stay unchanged. The const_cast only
    // satisfies the type of UA_String, so nothing may write through or clear the view.
    UA_String s;
    s.length = text.size();
    s.data = reinterpret_cast<UA_Byte *>(const_cast<char *>(text.c_str()));
    return s;
}

struct key_value_map {
    UA_KeyValueMap map = UA_KEYVALUEMAP_NULL;
    key_value_map() = default;
    key_value_map(const key_value_map &) = delete;
    key_value_map &operator=(const key_value_map &) = delete;
    ~key_value_map() { UA_KeyValueMap_clear(&map); }

    bool set(const char *key, UA_UInt16 value)
    {
        return UA_KeyValueMap_setScalar(&map, UA_QUALIFIEDNAME(0, const_cast<char *>(key)), &value,
                                        &UA_TYPES[UA_TYPES_UINT16]) == UA_STATUSCODE_GOOD;
    }
};

// Copies the stack's buffer and wipes and frees it.
byte_string taken(UA_ByteString &bytes)
{
    // A buffer the stack never filled becomes an empty string of bytes, which the caller takes as
    // a failure.
    if (!bytes.data)
        return {};
    byte_string out(bytes.data, bytes.data + bytes.length);
    // Wiped before it is freed, as the buffer may hold the private key.
    UA_ByteString_memZero(&bytes);
    UA_ByteString_clear(&bytes);
    return out;
}

}  // namespace

std::string utl_identity_host(const char *host_name)
{
    std::string host;
    for (const char *c = host_name; c && *c; ++c) {
        // std::isalnum is undefined for negative values, which a plain char above 0x7f may have.
        const unsigned char u = static_cast<unsigned char>(*c);
        // Works byte by byte: "my_router" becomes "my-router".
        host += std::isalnum(u) || u == '.' || u == '-' ? static_cast<char>(u) : '-';
    }
    return host.empty() ? "localhost" : host;
}

std::string utl_identity_application_uri(const std::string &host)
{
    return "urn:opcua_client:" + host;
}

std::optional<identity_pair> utl_create_identity_pair(const std::string &host)
{
    LOG_TRACE();
    // Complete before the views are taken: adding an entry later could move the strings and leave
    // the views dangling.
    const std::vector<std::string> subject = {"C=DE", "O=opcua_client", "CN=opcua_client@" + host};
    const std::string alt_name = "URI:" + utl_identity_application_uri(host);
    std::vector<UA_String> subject_views;
    for (const std::string &part : subject)
        subject_views.push_back(view(part));
    const UA_String alt_name_view = view(alt_name);

    key_value_map params;
    if (!params.set("key-size-bits", key_size_bits) ||
        !params.set("expires-in-days", expires_in_days)) {
        LOGX(2, "out of memory");
        return std::nullopt;
    }
    UA_ByteString key = UA_BYTESTRING_NULL;
    UA_ByteString certificate = UA_BYTESTRING_NULL;
    UA_StatusCode status = UA_CreateCertificate(
        &stack_logger, subject_views.data(), subject_views.size(), &alt_name_view, 1,
        UA_CERTIFICATEFORMAT_DER, &params.map, &key, &certificate);
    // Taken before the status is looked at, so the stack's buffers are wiped and freed on failure
    // too.
    identity_pair pair{taken(certificate), taken(key)};
    if (status != UA_STATUSCODE_GOOD || pair.certificate.empty() || pair.key.empty()) {
        LOGX(2, "UA_CreateCertificate() fail (%s)", UA_StatusCode_name(status));
        return std::nullopt;
    }
    return pair;
}
