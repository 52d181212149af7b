// Making the router's client identity with the stack: a new RSA key and a
// self-signed certificate for this host. Takes seconds on a router's CPU.
#pragma once

#include "base/bytes.h"

#include <optional>
#include <string>

struct identity_pair {
    byte_string certificate;  // DER
    byte_string key;          // DER, RSA
};

// The host name as it may stand in a subject name and a URN: letters,
// digits, '.' and '-', anything else as '-'; "localhost" when it has none.
std::string utl_identity_host(const char *host_name);

// "urn:opcua_client:HOST", the application URI of the identity of host.
std::string utl_identity_application_uri(const std::string &host);

// Subject "C=DE,O=opcua_client,CN=opcua_client@HOST", the application URI as
// URI alternative name, RSA 2048, valid for ten years from now.
std::optional<identity_pair> utl_create_identity_pair(const std::string &host);
