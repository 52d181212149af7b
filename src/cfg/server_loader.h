// The server loader (server_loader.cpp): a server from a section of the
// section store, with its security settings and its nodes.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

// A new server owned by the caller (release it with cfg_free_server), built
// from the section's options (url, timeout, identity, the security block
// through cfg_load_server_security) and with one node per child section that
// loads (cfg_load_server_node; a child that does not load is left out).
// Null when ctx or section is null, memory runs out, or an option is missing
// or out of range: the option is logged (level 3) and noted as the reason,
// and nothing is kept.
server *cfg_load_server(zonf_context *ctx, zonf_section *section);
// The same, the first cause of what did not load going into causes.
server *cfg_load_server(zonf_context *ctx, zonf_section *section, first_cause &causes);
