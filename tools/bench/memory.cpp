/*
 * Reads and resets this process's memory figures through procfs.
 */
#include "memory.h"

#include <cstdio>
#include <cstring>

memory_figures memory_now()
{
    // A field stays -1 when the file cannot be opened or its line is missing.
    memory_figures m;
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long kib = 0;
        if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1)
            m.rss_kib = kib;
        else if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1)
            m.peak_kib = kib;
    }
    std::fclose(f);
    return m;
}

bool reset_memory_peak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    bool ok = std::fputs("5", f) >= 0;
    // The write is buffered, so a refusal by the kernel may show only when fclose flushes it.
    return std::fclose(f) == 0 && ok;
}
