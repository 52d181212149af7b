#include "log/log.h"

#include "log/log_clock.h"

#include <cmath>
#include <cstdio>
#include <syslog.h>

namespace {

constexpr size_t line_size = 1024;

int system_clock(struct timespec *now)
{
    return clock_gettime(CLOCK_REALTIME, now);
}

log_clock_fn read_clock = system_clock;

// Seconds since the start; a clock set back restarts the count at 0. NaN when
// the clock cannot be read.
double elapsed()
{
    struct timespec now;
    if (read_clock(&now) != 0)
        return NAN;
    double dt = static_cast<double>(now.tv_sec - logd.start.tv_sec) +
                static_cast<double>(now.tv_nsec - logd.start.tv_nsec) / 1000000000.0;
    if (dt < 0) {
        logd.start = now;
        dt = 0;
    }
    return dt;
}

void make_stamp(char *stamp, size_t size)
{
    double dt = elapsed();
    if (std::isnan(dt) || dt < 0)
        snprintf(stamp, size, "[??????.??????] ");
    else
        snprintf(stamp, size, "[%12.6f] ", dt);
}

// Level 8, which only the stack's trace messages carry, has no syslog
// severity of its own: it goes out as debug. The mask keeps any other
// out-of-range level from spilling into the facility bits.
int syslog_priority(int level)
{
    int severity = level > LOG_DEBUG ? LOG_DEBUG : (level < 0 ? 0 : level);
    return LOG_DAEMON | LOG_PRI(severity);
}

int write_stderr(const char *line, size_t len)
{
    if (fwrite(line, 1, len, stderr) != len)
        return 1;
    return fputc('\n', stderr) == EOF ? 1 : 0;
}

size_t clipped(int written)
{
    if (written < 0)
        return 0;
    return static_cast<size_t>(written) < line_size ? static_cast<size_t>(written) : line_size - 1;
}

} // namespace

log_state logd = {0, 1, {0, 0}};

log_clock_fn log_set_clock(log_clock_fn clock)
{
    log_clock_fn before = read_clock;
    read_clock = clock ? clock : system_clock;
    return before;
}

int log_init(int target, int level)
{
    LOG_TRACE();
    logd.target = target;
    logd.level = level;
    if (read_clock(&logd.start) != 0) {
        LOGX(2, "clock_gettime() error");
        return 1;
    }
    if (target == 1)
        openlog("opcua_client", 0, LOG_DAEMON);
    return 0;
}

int logx(const char *file, int line, const char *function, int level, const char *format, ...)
{
    if (!file || line < 1 || !function || !format)
        return 1;
    va_list args;
    va_start(args, format);
    int result = log_va(file, line, function, level, format, args);
    va_end(args);
    return result == 0 ? 0 : 1;
}

// The caller's message is formatted on its own and then joined as plain text,
// so that nothing in the position (a function or file name) is ever taken as
// a conversion.
int log_va(const char *file, int line, const char *function, int level, const char *format,
           va_list args)
{
    if (!file || line < 1 || !function || !format)
        return 1;
    if (level > logd.level)
        return 0;

    char stamp[32] = "";
    if (logd.target != 1)
        make_stamp(stamp, sizeof stamp);
    char position[line_size] = {};
    snprintf(position, sizeof position, "%s:%d:%s():", file, line, function);
    char message[line_size] = {};
    vsnprintf(message, sizeof message, format, args);
    char text[line_size] = {};
    size_t len = clipped(snprintf(text, sizeof text, "%s%-50s %s", stamp, position, message));

    switch (logd.target) {
    case 0:
        return write_stderr(text, len);
    case 1:
        syslog(syslog_priority(level), "%s", text);
        return 0;
    default:
        return 0;
    }
}

int log_get_level(void)
{
    LOG_TRACE();
    return logd.level;
}
