// The router's own client identity: the certificate and key that a session
// uses when a server takes a user name on its None endpoint (where the
// password travels encrypted with the server's certificate) and no
// certificate is configured. Both live in one folder: certificate.der
// (mode 0644) and key.der (mode 0600, RSA), DER both; the certificate is the
// one source of the application URI.
#pragma once

#include "base/bytes.h"

#include <chrono>
#include <optional>
#include <string>

struct client_identity {
    byte_string certificate;      // DER
    byte_string key;              // DER, RSA; never logged
    std::string application_uri;  // the certificate's URI alternative name
    std::string thumbprint;       // SHA-1 of the certificate, 40 upper-case hex digits
};

inline constexpr const char *IDENTITY_DIR_DEFAULT = "/etc/opcua_client";

// Option identity_dir of section main of the UCI package opcua_client, an
// absolute path; IDENTITY_DIR_DEFAULT when it is missing, empty or relative.
std::string utl_identity_dir();
// An option of section main that names a folder: its absolute path, or
// fallback when it is missing, empty or relative.
std::string utl_main_folder_option(const char *name, const std::string &fallback);

// How long a caller without a deadline of its own (the identity command)
// tries for the folder's lock.
inline constexpr std::chrono::seconds IDENTITY_LOCK_WAIT{30};

// The identity in dir. When it is missing (neither certificate nor key) and
// make_if_missing is set, it is made, with dir itself when need be: that
// takes seconds, once; other processes wait for it and then read the same
// files. An identity that is there in part (a key without its certificate,
// a certificate without its key) or broken (unreadable, a symbolic link,
// another user's or open to others, larger than 1 MiB, no DER RSA pair that
// belong together, refused by the stack), a folder that is not ours alone,
// and a lock not had by the deadline are logged and refused (refused is
// set), never replaced; *reason (when given) is then the reply's reason for
// the refusal, and empty otherwise. When nothing comes back, *why (when
// given) says why in a few words for a reply's own sentence; the log has
// the details.
std::optional<client_identity> utl_client_identity(const std::string &dir, bool make_if_missing,
                                                   std::chrono::steady_clock::time_point until,
                                                   bool &refused, std::string *why = nullptr,
                                                   std::string *reason = nullptr);
// The same, trying for the lock IDENTITY_LOCK_WAIT.
std::optional<client_identity> utl_client_identity(const std::string &dir, bool make_if_missing);

// Makes a new identity in dir in place of whatever is there.
std::optional<client_identity> utl_replace_client_identity(const std::string &dir);
