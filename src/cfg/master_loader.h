// The master loader (master_loader.cpp): a whole configuration of servers
// and value groups.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

#include <functional>
#include <string>

// Told of each server and value-group section as it is loaded: whether it
// loaded, and the cause its loader gave when it did not.
using cfg_load_outcome =
    std::function<void(const zonf_section *section, bool loaded, const std::string &reason)>;

// A new master owned by the caller (release it with cfg_free_master): every
// "server" section of the context that loads, then every "value_group"
// section that loads, its values linked to those servers' nodes. A section
// that does not load is left out (its loader logged and noted why); null
// only when ctx is null or memory runs out.
master *cfg_load_master(zonf_context *ctx);
// The same, the first cause of what did not load going into causes.
master *cfg_load_master(zonf_context *ctx, first_cause &causes,
                        const cfg_load_outcome &outcome = {});
// The same for the stored UCI package "opcua_client", its nodes and values
// linked to their parents by their section types; null also when the
// package cannot be opened (logged at level 1).
master *cfg_load_master_uci(void);
// The stored package's sections with their nodes and values linked to their
// parents, as cfg_load_master_uci loads them; null (logged at level 1) when
// the package cannot be opened or is left unread. Release it with
// zonf_context_free.
zonf_context *cfg_open_stored_package(void);
