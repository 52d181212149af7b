// The stack's word on a client identity: whether its security policies take
// the certificate and key as they would for a session.
#pragma once

#include "base/bytes.h"

#include <optional>
#include <string>

// The certificate's SHA-1 thumbprint, 40 upper-case hex digits, read by a
// Basic256Sha256 policy made with the pair; nothing when the stack refuses them.
std::optional<std::string> utl_identity_thumbprint(const byte_string &certificate,
                                                   const byte_string &key);
