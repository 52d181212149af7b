// Test certificates, made with the openssl command into a temporary folder
// that is removed when the process ends. Never committed.
#pragma once

#include <string>

namespace test_certs {

inline constexpr const char *server_uri = "urn:opcua-client-test:server";
inline constexpr const char *client_uri = "urn:opcua-client-test:client";

// Paths of a DER certificate and its DER private key (RSA 2048, SHA-256).
struct cert_pair {
    std::string certificate;
    std::string key;
};

struct cert_set {
    // server_cert.der, server_key.der: self-signed, URI urn:opcua-client-test:server,
    // DNS localhost, IP 127.0.0.1.
    cert_pair server;
    // client_cert.der, client_key.der: self-signed, URI urn:opcua-client-test:client.
    cert_pair client;
};

// Made on the first call; later calls return the same files. Throws
// std::runtime_error when openssl fails.
const cert_set &certificates();

// Another self-signed certificate in the same folder: NAME_cert.der and
// NAME_key.der, with `uri` as URI alternative name (none when empty).
cert_pair make_certificate(const std::string &name, const std::string &uri);

}  // namespace test_certs
