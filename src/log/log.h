// The system's one leveled logger: syslog, or standard error with stamps.
#pragma once

#include <cstdarg>
#include <ctime>

extern "C" {
int log_init(int target, int level);
int logx(const char *file, int line, const char *function, int level, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
int log_va(const char *file, int line, const char *function, int level, const char *format,
           va_list args) __attribute__((format(printf, 5, 0)));
int log_get_level(void);
}

// The logger's state, one per process; log_init writes it.
struct log_state {
    int target;  // 0 standard error, 1 syslog, else nothing is written
    int level;   // highest level that is written
    struct timespec start;
};
extern log_state logd;

// Whether a message of this level would pass the configured level; lets a
// caller skip building what would be dropped anyway. No trace lines: it is
// an accessor.
inline bool log_level_passes(int level) { return level <= logd.level; }

// Position of the calling source line; __FILE__ reads "src/..." thanks to
// -ffile-prefix-map.
#define LOGX(level, ...) logx(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)

// Writes "entered" when an operation starts and "left" when it returns.
class log_trace {
public:
    log_trace(const char *file, int line, const char *function)
        : file_(file), line_(line), function_(function)
    {
        if (log_level_passes(7))
            logx(file_, line_, function_, 7, "entered");
    }
    ~log_trace()
    {
        if (log_level_passes(7))
            logx(file_, line_, function_, 7, "left");
    }
    log_trace(const log_trace &) = delete;
    log_trace &operator=(const log_trace &) = delete;

private:
    const char *file_;
    int line_;
    const char *function_;
};

#define LOG_TRACE() log_trace log_trace_guard_(__FILE__, __LINE__, __func__)
