// A certificate as a request carries it: base64 of its DER or of its PEM
// file, or the PEM text itself.
#pragma once

#include "cfg/model.h"

#include <optional>
#include <string_view>

// The DER of the one certificate in text; nothing, with the reason noted
// for option certificate, when the text is no strict base64 (nor PEM), is
// larger than TRUST_MAX_CERTIFICATE_BYTES or holds no X.509 certificate.
std::optional<byte_string> utl_certificate_from_text(std::string_view text);
