// Section-store plumbing shared by the request bridges.
#pragma once

#include "base/outcome.h"

#include "cfg/owners.h"

#include "base/c_owner.h"

#include <zonf.h>

#include <memory>
#include <optional>
#include <string>

// A bridge's context lives only while the bridge runs.
using zonf_context_owner = c_owner<zonf_context, zonf_context_free>;

// False, after logging, for a missing message or one that is not well
// formed at every depth: a bridge walks and copies what it holds.
bool cfg_request_ok(const struct blob_attr *msg);

// The context of one bridge call, or null after logging failure_line.
zonf_context_owner cfg_open_request_context(const char *failure_line);

// Appends a section built from the fields of attr (null: an empty section) and
// gives it a fresh copy of type. Null after logging the failure.
zonf_section *cfg_append_typed_section(zonf_context *ctx, const struct blob_attr *attr,
                                       const char *type);

// Stores text in a record's section name. False after logging "strdup() failed".
bool cfg_set_section_name(std::optional<std::string> &field, const char *text);

// Appends the "server" section of a request and, under it, its "server_node"
// section. The server section, or null after logging the failure.
zonf_section *cfg_append_server_with_node(zonf_context *ctx, const struct blob_attr *server,
                                          const struct blob_attr *node);

// Loads the server of server_section, which must come with exactly one node;
// otherwise logs missing_line at missing_level. Null after any failure.
server_owner cfg_load_server_with_node(zonf_context *ctx, zonf_section *server_section,
                                       int missing_level, const char *missing_line,
                                       first_cause &causes);
