/*
 * Parses a DER certificate with mbedTLS and copies what is wanted of it into plain strings, so
 * nothing returned depends on the parsed object. The digest works on the raw bytes instead and
 * needs no valid certificate. No state is kept between calls.
 */
#include "identity/certificate_facts.h"

#include "log/log.h"
#include "identity/mbedtls_owner.h"

#include <mbedtls/sha1.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cstdio>

namespace {

// X.509 validity times are in UTC, which is why the Z can be appended without converting anything.
std::string iso_time(const mbedtls_x509_time &t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.mon, t.day,
                  t.hour, t.min, t.sec);
    return text;
}

// A name too long for the buffer makes mbedTLS return a negative code, so the subject comes back
// empty, not cut short.
std::string subject_of(const mbedtls_x509_crt &crt)
{
    char text[512];
    const int n = mbedtls_x509_dn_gets(text, sizeof text, &crt.subject);
    return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

}  // namespace

std::optional<certificate_facts> utl_certificate_facts(const byte_string &der)
{
    x509_certificate parsed;
    if (der.empty() || mbedtls_x509_crt_parse_der(&parsed.value, der.data(), der.size()) != 0 ||
        parsed.value.next)
        return std::nullopt;
    certificate_facts facts;
    facts.subject = subject_of(parsed.value);
    facts.not_before = iso_time(parsed.value.valid_from);
    facts.not_after = iso_time(parsed.value.valid_to);
    const char *algorithm = mbedtls_pk_get_name(&parsed.value.pk);
    facts.key_algorithm = algorithm ? algorithm : "";
    facts.key_bits = mbedtls_pk_get_bitlen(&parsed.value.pk);
    return facts;
}

std::string utl_sha1_hex(const UA_ByteString &der)
{
    unsigned char sum[20];
    if (mbedtls_sha1(der.data, der.length, sum) != 0) {
        LOGX(2, "mbedtls_sha1() failure");
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // High half first: 0x3f becomes "3f".
    for (unsigned char b : sum) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

// Upper-case digits fail, so a thumbprint in the form client_identity holds does not pass unless
// it has no letters.
bool utl_is_thumbprint(const std::string &text)
{
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}
