// Reading one value: its node's answers fetched, then the value step that a
// single value and each value of a group share (checks, JSON text, framing).
#pragma once

#include "base/outcome.h"
#include "cfg/model.h"
#include "session/session_set.h"
#include "read/node_attributes.h"
#include "base/vector.h"

// What a value's read came to: result 0 read, 1 not read (replacement
// appended), -1 critical (v as it was, after logging); why is good when it
// was read, else failed with its cause (empty when the log alone says why).
struct value_read {
    int result = -1;
    outcome why;
};

// The value step. answers: what the value's server answered for its node,
// or null when the server was not asked (it is disabled or was not reached;
// that has been logged); earlier: the cause of the fetch that gave them,
// which stands first. Checks the answers in order, logging the first check
// that fails, its cause under the node's label ("node ns=1;s=X: ..."); appends
// to v, when given, the value's prefix, JSON text and postfix, or its
// replacement alone; counts the read (and a failure) on the value. The
// node's value is moved out of answers. val must name a node with a server
// (utl_value_readable).
value_read utl_extract_answered_value(value &val, utl_v *v, node_attributes *answers,
                                      const std::string &earlier = {});

// One value on its own: fetches its node's answers in a read round of its
// own over the caller's sessions, then the value step. -1 also (after
// logging "invalid argument") for a value that names no node with a server.
// Returns value_read's result; the _outcome form gives the cause too.
int utl_extract_value(value *val, utl_v *v, session_set &sessions);
value_read utl_extract_value_outcome(value *val, utl_v *v, session_set &sessions);
// False (after logging and counting a failed read) for a value that names
// no node with a server.
bool utl_value_readable(value *val);
