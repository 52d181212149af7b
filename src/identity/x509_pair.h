// A certificate and its private key as mbedTLS reads them (the library the
// stack itself loads them with): whether they are what they claim, belong
// together, and what the client identity needs to know of them.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <string>

enum pair_fault {
    PAIR_OK,
    PAIR_NO_CERTIFICATE,  // no X.509 certificate of an RSA key (DER, or PEM text)
    PAIR_NO_KEY,          // no RSA private key, or one that needs a password
    PAIR_NOT_MATCHING,    // the key is not the certificate's
};

struct pair_facts {
    pair_fault fault = PAIR_NO_CERTIFICATE;
    std::string uri;       // the first URI of the subject alternative name, printable ASCII
    size_t key_bits = 0;   // the RSA modulus' length
    bool exact = false;    // the certificate fills its bytes, nothing after it
};

// Reads certificate (DER, or PEM text) and key (DER or PEM, no password) and
// compares them. Nothing of either is kept or logged.
pair_facts utl_check_pair(const UA_ByteString &certificate, const UA_ByteString &key);

// Whether bytes hold an X.509 certificate (DER, or PEM text), as for an
// entry of a trust list; with der, the first one's DER goes there.
bool utl_is_certificate(const UA_ByteString &bytes, byte_string *der = nullptr);
