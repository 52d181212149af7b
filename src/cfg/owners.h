// Owning handles for loaded records, so that every early return releases
// what was loaded with the record's own release operation.
#pragma once

#include "cfg/model.h"
#include "utl/c_owner.h"

#include <memory>

using server_owner = c_owner<server, cfg_free_server>;
using master_owner = c_owner<master, cfg_free_master>;
using value_owner = c_owner<value, cfg_free_value>;
