// The program's own syslog: a loaded plug-in's calls of openlog, syslog and
// the rest land in this program's definitions (exported through
// syslog.exports) and go to the sink that the program sets; records are
// dropped while none is set.
#pragma once

#include <cstdarg>

struct syslog_sink_ops {
    void (*open)(const char *ident, int facility);
    void (*close)();
    void (*record)(int priority, const char *format, va_list args);
};

void syslog_interpose_set(const syslog_sink_ops *ops);
