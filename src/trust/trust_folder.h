// The router's folder of trusted server certificates: option trust_dir of
// section main, one THUMBPRINT.der file per certificate, whose paths a
// server's tcl names. The folder and its files follow the identity folder's
// rules (ours alone, no symbolic links) and share its lock file's kind: a
// process that writes holds it exclusive, one that lists holds it shared.
#pragma once

#include "base/bytes.h"
#include "base/outcome.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The most certificates the folder holds, and the most bytes of one.
inline constexpr size_t TRUST_MAX_CERTIFICATES = 64;
inline constexpr size_t TRUST_MAX_CERTIFICATE_BYTES = 64 * 1024;

struct trusted_certificate {
    std::string thumbprint;  // SHA-1 of the DER, lower-case hex
    std::string subject;
    std::string not_after;   // ISO 8601 UTC
    std::string path;        // what tcl names
};

using trust_deadline = std::chrono::steady_clock::time_point;

// Option trust_dir of section main; without one, the folder beside
// identity_dir: its path with "_trust" appended.
std::string utl_trust_dir();

// Stores the certificate (DER, checked by the caller) as THUMBPRINT.der in
// out's path, written whole to a temporary file, flushed and renamed, so
// that a failure leaves no part of it and no other file changed. Trusting
// it again answers the same. Failed with the cause when the folder cannot
// be used, is full or the lock is not had by the deadline.
outcome utl_trust_certificate(const std::string &dir, const byte_string &der,
                              trust_deadline deadline, trusted_certificate &out);
// Every certificate of the folder, in thumbprint order; a missing folder
// holds none. Failed with the cause when it cannot be used.
outcome utl_trusted_certificates(const std::string &dir, trust_deadline deadline,
                                 std::vector<trusted_certificate> &out);
// Removes the file of that thumbprint, which must be one as utl_sha1_hex
// writes it; failed with the cause when it is malformed, unknown or cannot
// be removed.
outcome utl_forget_certificate(const std::string &dir, const std::string &thumbprint,
                               trust_deadline deadline);
