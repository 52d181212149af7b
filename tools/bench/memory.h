// Resident memory of this process, from /proc/self/status.
#pragma once

#include <cstdint>

struct memory_figures {
    int64_t rss_kib = -1;  // VmRSS: resident now
    int64_t peak_kib = -1; // VmHWM: the highest resident size since start or the last reset
};

memory_figures memory_now();
// Starts a new peak at the current size (writes 5 to /proc/self/clear_refs);
// false when the kernel does not allow it.
bool reset_memory_peak();
