// The server node loader (server_node_loader.cpp): a node identifier from
// the options "ns", "type" and "id" of a section.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

// A new node owned by the caller (release it with cfg_free_server_node, or
// hand it to its server's server_nodes), whose back link is s (not owned;
// may be null). Null when ctx or section is null, memory runs out, or the
// identifier is invalid: that is logged (level 3) and noted as the reason
// with the three options' texts.
server_node *cfg_load_server_node(zonf_context *ctx, zonf_section *section, server *s);
// The same, the first cause of what did not load going into causes.
server_node *cfg_load_server_node(zonf_context *ctx, zonf_section *section, server *s,
                                  first_cause &causes);
