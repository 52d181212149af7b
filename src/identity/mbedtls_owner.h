// An mbedTLS context, initialised and freed with its owner.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

// Ties init and release to the owner's lifetime, so early returns free the context too. Copies are
// deleted, since two owners of the same inner pointers would free them twice.
template <typename T, void (*init)(T *), void (*release)(T *)>
struct mbedtls_owner {
    T value;
    mbedtls_owner() { init(&value); }
    ~mbedtls_owner() { release(&value); }
    mbedtls_owner(const mbedtls_owner &) = delete;
    mbedtls_owner &operator=(const mbedtls_owner &) = delete;
};
using x509_certificate = mbedtls_owner<mbedtls_x509_crt, mbedtls_x509_crt_init, mbedtls_x509_crt_free>;
using private_key = mbedtls_owner<mbedtls_pk_context, mbedtls_pk_init, mbedtls_pk_free>;
