// A value's text once its node was read or not: prefix, the value as
// pretty-printed JSON, postfix; or the value's replacement alone.
#pragma once

#include "cfg/model.h"
#include "base/vector.h"

// read: 0 when the node was read (data holds its value), 1 when not. Appends
// the text to v (when given) and counts the read on the value. 0 read, 1 not
// read (the replacement appended), -1 critical (v as it was).
int utl_append_value_text(value &val, utl_v *v, int read, const UA_Variant &data);
