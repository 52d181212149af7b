// The wall clock behind utl_smart_sleep, replaceable so that tests can set the time.
#pragma once

#include <ctime>

using utl_clock_fn = time_t (*)(time_t *t);
extern utl_clock_fn utl_scheduler_time;  // the C library's time by default
