// Reading a value group and assembling its output under its fail mode.
#pragma once

#include "cfg/model.h"
#include "read/attribute_fetch.h"
#include "base/vector.h"

// Appends to v the group's prefix, the texts of its enabled values (each
// value's read as utl_extract_value reads it, its node's answers fetched
// once per server: the first enabled value of a server that is read fetches
// those of all that server's enabled values in the group) joined by the
// midfix, and its postfix; or, when the fail mode fails the group, the fail
// replacement alone. Counts the read (and a failure) on the group and each
// value read. Returns 0 (output appended), 1 (group failed, replacement
// appended) or -1 (critical, after logging: v as it was; also for a null
// argument). Each call is one read round of its own over the caller's sessions.
int utl_extract_values(value_group *g, utl_v *v, session_set &sessions);
// The same within a read round that several groups share: a server that
// could not be reached for one is not tried again for the next.
int utl_extract_values(value_group *g, utl_v *v, read_round &round);

// What a group's read came to: result as utl_extract_values returns it;
// first_failure: the first cause among its values' failures, in reading
// order (empty when none had one).
struct group_read {
    int result = -1;
    std::string first_failure;
};
group_read utl_extract_values_outcome(value_group *g, utl_v *v, session_set &sessions);
group_read utl_extract_values_outcome(value_group *g, utl_v *v, read_round &round);

// True when an enabled value follows position i (whether it will fail or
// not); false for a null group.
bool utl_enabled_values_ahead(const value_group *g, size_t i);
