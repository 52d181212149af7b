// The top-level fields of a request of the methods that take a few plain
// options (the certificate and trust methods, check_config): each known
// field must have its type, and a timeout its range, before the call reads,
// writes or sends anything.
#pragma once

#include "base/outcome.h"

#include <cxx/blobmsg.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// Fills tb as blobmsg_parse does; failed with the cause when a field of the
// policy's names has another type ("option NAME must be a text").
outcome rpc_parse_fields(const blobmsg_policy *policy, size_t count, struct blob_attr *msg,
                      struct blob_attr **tb);

// The deadline of a timeout field (ms, 10 to 3600000 as a server's), counted
// from now; fallback_ms without the field. Failed with the cause when it is
// out of range.
outcome rpc_timeout_deadline(struct blob_attr *field, int32_t fallback_ms,
                          std::chrono::steady_clock::time_point &deadline);
