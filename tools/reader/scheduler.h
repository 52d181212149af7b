// Keeps a value group's reads on the grid of its period.
#pragma once

#include "cfg/model.h"

#include <cstdint>

// Seconds to wait before the next read (0: now); 1 for a null record or no clock.
int64_t utl_smart_sleep(schedule *s);
