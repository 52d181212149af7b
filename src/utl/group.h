// Reading a value group and assembling its output under its fail mode.
#pragma once

#include "cfg/model.h"
#include "utl/vector.h"

// 0 output appended, 1 group failed (fail replacement appended), -1 critical.
int utl_extract_values(value_group *g, utl_v *v);
int utl_extract_values_loop(value_group *g, utl_v *v);
bool utl_enabled_values_ahead(const value_group *g, size_t i);
