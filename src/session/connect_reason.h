// Why a session could not be opened, in the admin's words, for the reply.
#pragma once

#include "cfg/model.h"
#include "session/endpoint_offers.h"
#include "identity/x509_pair.h"

#include <optional>
#include <vector>

#include <string>

// What a session went with beyond the server record, for its reasons.
struct connect_facts {
    bool own_identity = false;   // the router's client identity stood in for certificate and key
    std::string own_thumbprint;  // the SHA-1 of its certificate, as client_certificate gives it
    std::string identity_dir;    // where it was looked for; empty when it was not wanted
    std::string identity_fault;  // why it could not be used; empty when it could
    std::vector<std::string> client_policies;  // the security policies' URIs that the client has
    std::optional<endpoint_offers> offers;     // what the server offers, when it was asked
    bool login_answered = false;  // the status is the server's answer to the login itself
};

// Whether the reason for status depends on what the server offers.
bool utl_reason_needs_offers(const server &s, UA_StatusCode status, const connect_facts &facts);

// The reason for a failed connection to s with the stack's status.
std::string utl_connect_failure_reason(const server &s, UA_StatusCode status,
                                       const connect_facts &facts = {});
// The reason for a certificate or key that the stack refused.
std::string utl_encryption_failure_reason(UA_StatusCode status);
// Why the configured certificate and key cannot serve, found before
// connecting (empty for a pair that serves); status is what the attempt
// ends with.
std::string utl_pair_fault_reason(pair_fault fault, UA_StatusCode status);
// The reason for entry (from 0) of the trust list that holds no certificate.
std::string utl_trust_entry_reason(size_t entry, UA_StatusCode status);
