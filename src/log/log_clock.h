// The real-time clock that the logger reads for its start and its stamps.
#pragma once

#include <ctime>

// 0 on success, as clock_gettime.
using log_clock_fn = int (*)(struct timespec *now);

// Replaces the clock (null: the system's real-time clock again) and returns
// the one in force before. Lets tests set the clock back or make it fail.
log_clock_fn log_set_clock(log_clock_fn clock);
