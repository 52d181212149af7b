// The master loader (master_loader.cpp): a whole configuration of servers
// and value groups.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

// A new master owned by the caller (release it with cfg_free_master): every
// "server" section of the context that loads, then every "value_group"
// section that loads, its values linked to those servers' nodes. A section
// that does not load is left out (its loader logged and noted why); null
// only when ctx is null or memory runs out.
master *cfg_load_master(zonf_context *ctx);
// The same, the first cause of what did not load going into causes.
master *cfg_load_master(zonf_context *ctx, first_cause &causes);
// The same for the stored UCI package "opcua_client", its nodes and values
// linked to their parents by their section types; null also when the
// package cannot be opened (logged at level 1).
master *cfg_load_master_uci(void);
