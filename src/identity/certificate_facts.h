// What a certificate tells of itself, as mbedTLS reads it, for the replies
// that show a certificate to the admin: its subject, validity, key and
// thumbprint.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <optional>
#include <string>

struct certificate_facts {
    std::string subject;      // "C=DE, O=..., CN=..." as mbedTLS writes a name
    std::string not_before;   // ISO 8601 UTC, "2025-01-17T10:00:00Z"
    std::string not_after;
    std::string key_algorithm;  // "RSA", "EC", ...
    size_t key_bits = 0;
};

// The facts of the one certificate in der; nothing when der holds no X.509
// certificate or more than one.
std::optional<certificate_facts> utl_certificate_facts(const byte_string &der);

// The SHA-1 of der in lower-case hex, as servers and list_endpoints name a
// certificate; empty when the digest cannot be made.
std::string utl_sha1_hex(const UA_ByteString &der);

// Whether text is a thumbprint as utl_sha1_hex writes it: 40 lower-case hex digits.
bool utl_is_thumbprint(const std::string &text);
