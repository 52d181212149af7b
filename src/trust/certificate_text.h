// A certificate as a request carries it: base64 of its DER or of its PEM
// file, or the PEM text itself.
#pragma once

#include "base/bytes.h"
#include "base/outcome.h"

#include <optional>
#include <string_view>

// The DER of the one certificate in text, into der; failed with the cause
// for option certificate when the text is no strict base64 (nor PEM), is
// larger than TRUST_MAX_CERTIFICATE_BYTES or holds no X.509 certificate.
outcome utl_certificate_from_text(std::string_view text, byte_string &der);
