// The value and value-group loaders (value_loader.cpp).
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

// A new value owned by the caller (release it with cfg_free_value), from the
// section's name, framing texts and replacement. With a master, its
// "server_node" option is linked to that node among m's servers (a link, not
// owned); without one (m null), the caller links the node. Null when ctx or
// section is null, memory runs out, or the node is not named or not among
// m's: that is logged (level 3) and noted as the reason.
value *cfg_load_value(zonf_context *ctx, zonf_section *section, master *m);
// The same, the first cause of what did not load going into causes.
value *cfg_load_value(zonf_context *ctx, zonf_section *section, master *m, first_cause &causes);

// A new group owned by the caller (release it with cfg_free_value_group),
// with its scheduling, fail handling and framing texts, and one value per
// child section that loads (cfg_load_value with m). A value that does not
// load is left out, counted in values_left_out, the first one's cause kept
// in first_left_out (its noted reason, not the call's). Null when ctx or
// section is null, memory runs out, or a group option is out of range: the
// option is logged (level 3) and noted as the reason.
value_group *cfg_load_value_group(zonf_context *ctx, zonf_section *section, master *m);
// The same, the first cause of what did not load going into causes.
value_group *cfg_load_value_group(zonf_context *ctx, zonf_section *section, master *m,
                                  first_cause &causes);
